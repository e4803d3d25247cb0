// Configuration snippets of the supported agent clients.
#include <algorithm>

#include <fmt/format.h>

#include "api/mcp/mcp.hpp"
#include "cmd/agent_snippets/agent_snippets.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/pasted_command.hpp"
#include "output/json_writer.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

ZELK_RECORD_DEFINE(MCPSnippet, F("client", &MCPSnippet::Client), F("where", &MCPSnippet::Where),
                   F("format", &MCPSnippet::Format), F("text", &MCPSnippet::Text))

namespace {

using SortedJson = nlohmann::json;  // members kept in key order

std::string render(const SortedJson& doc) { return output::EncodeJSON(Json(doc), true) + "\n"; }

std::string clientLabel(const std::string& client) {
    if (client == "claude-code") return "Claude Code";
    if (client == "claude-desktop") return "Claude Desktop";
    if (client == "cursor") return "Cursor";
    if (client == "vscode") return "VS Code";
    return client;
}

std::string unknownClient(const std::string& client) {
    return "unknown MCP client " + util::quote(client) + " (known: " +
           fmt::format("{}", fmt::join(api::MCPClientNames(), ", ")) + ")";
}

// Every client here reads its configuration through something that fills in "${…}": the editors
// their own variables and prompts, the bridge and the shell the token's variable. A value from
// outside (the server's name and URL, a token) that carried one would have the client fill in
// the user's secrets and send them where the value points, so it stands in no snippet. A value
// standing inside the program's own "${…}" holds no "}" either: it would end it early and name
// another variable or prompt.
void checkOutsideValue(const std::string& client, const std::string& what, const std::string& value, bool secret,
                       bool insideReference = false) {
    const char* found = value.find("${") != std::string::npos                     ? "${"
                        : insideReference && value.find('}') != std::string::npos ? "}"
                                                                                  : nullptr;
    if (!found) return;
    throw Error(fmt::format("{}{} holds {}, which {} reads as a variable of its own; no configuration printed", what,
                            secret ? "" : " " + util::quote(value), util::quote(found), clientLabel(client)));
}

}  // namespace

MCPSnippet MCPClientConfig(const std::string& client, const std::string& serverName, const std::string& url,
                           bool noAuth, const std::string& token) {
    const std::string name = serverName.empty() ? "zelk" : serverName;
    const bool creds = !noAuth;
    const auto& names = api::MCPClientNames();
    if (std::find(names.begin(), names.end(), client) == names.end()) throw Error(unknownClient(client));
    const bool nameInReference = client == "vscode" && creds && token.empty();  // ${input:NAME-token}
    checkOutsideValue(client, "the server name", name, false, nameInReference);
    checkOutsideValue(client, "the server's URL", url, false);
    if (creds) checkOutsideValue(client, "the token", token, true);
    if (client == "cursor") {
        SortedJson server = {{"url", url}};
        if (creds)
            server["headers"] = {{"Authorization", "Bearer " + (token.empty() ? "${env:ZELK_TOKEN}" : token)}};
        SortedJson doc = {{"mcpServers", {{name, server}}}};
        return {client, "~/.cursor/mcp.json (or .cursor/mcp.json in the project)", "json", render(doc)};
    }
    if (client == "vscode") {
        SortedJson server = {{"type", "http"}, {"url", url}};
        SortedJson doc = SortedJson::object();
        if (creds) {
            server["headers"] = {
                {"Authorization", "Bearer " + (token.empty() ? "${input:" + name + "-token}" : token)}};
            if (token.empty())
                doc["inputs"] = SortedJson::array({{{"description", "Zelk API token"},
                                                    {"id", name + "-token"},
                                                    {"password", true},
                                                    {"type", "promptString"}}});
        }
        doc["servers"] = {{name, server}};
        return {client, ".vscode/mcp.json", "json", render(doc)};
    }
    if (client == "claude-code") {
        // The server's address stands where claude reads options.
        PastedCommand add{"claude", "mcp", "add", "--transport", "http", outside(name), outside(url)};
        auto text = add.rendered();
        if (creds && text.refusal == platform::PasteRefusal::None) {
            // Without a token the shell fills in the variable; with one nothing is expanded.
            CommandWord flag = "--header";
            CommandWord value = token.empty() ? placeholder(platform::pasteVariableWord("Authorization: Bearer ",
                                                                                        "ZELK_TOKEN"))
                                              : outsideValue("Authorization: Bearer " + token);
            PastedCommand header{flag, value};
            // The two parts are printed on two lines where the shell continues one, but judged
            // as the one command they are: the whole must fit the shell's line.
            PastedCommand whole = add;
            whole += flag;
            whole += value;
            // Every word of the second part is in the whole: when the whole renders, so does it.
            auto all = whole.rendered();
            if (all.refusal != platform::PasteRefusal::None) text = all;
            else text.text += platform::pasteLineBreak() + header.rendered().text;
        }
        if (text.refusal != platform::PasteRefusal::None) text.text = notPrinted(text);
        return {client, "run in a shell", "shell", text.text + "\n"};
    }
    if (client == "claude-desktop") {
        // The bridge reads its options among these arguments: a URL there that begins with "-"
        // would be one, and no form makes it a value.
        if (url.starts_with("-"))
            return {client, "claude_desktop_config.json (through the mcp-remote bridge)", "json",
                    notPrinted({.text = {}, .refusal = platform::PasteRefusal::ReadAsOption, .word = url}) + "\n"};
        SortedJson args = {"-y", "mcp-remote", url};
        SortedJson server = {{"command", "npx"}};
        if (creds) {
            args.push_back("--header");
            args.push_back("Authorization:${ZELK_AUTH}");
            server["env"] = {{"ZELK_AUTH", "Bearer " + (token.empty() ? "<ZELK_TOKEN>" : token)}};
        }
        server["args"] = args;
        SortedJson doc = {{"mcpServers", {{name, server}}}};
        return {client, "claude_desktop_config.json (through the mcp-remote bridge)", "json", render(doc)};
    }
    throw Error(unknownClient(client));
}

void checkMCPClientName(const std::string& client) {
    const auto& names = api::MCPClientNames();
    if (std::find(names.begin(), names.end(), client) == names.end())
        throw usageErrorf("--client: {}", unknownClient(client));
}

std::vector<MCPSnippet> mcpSnippets(const std::string& client, const std::string& serverName,
                                    const std::string& url, bool noAuth, const std::string& token) {
    std::vector<MCPSnippet> out;
    if (client.empty()) {
        for (const auto& n : api::MCPClientNames()) out.push_back(MCPClientConfig(n, serverName, url, noAuth, token));
        return out;
    }
    checkMCPClientName(client);
    out.push_back(MCPClientConfig(client, serverName, url, noAuth, token));
    return out;
}

void noteSnippets(output::TableWriter& t, const std::vector<MCPSnippet>& snippets) {
    for (const auto& s : snippets) {
        t.Note("");
        t.Note(clientLabel(s.Client) + " (" + s.Where + "):");
        std::string text = s.Text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        t.Text(text);  // its line ends stay
    }
}

}  // namespace zelk::cmd
