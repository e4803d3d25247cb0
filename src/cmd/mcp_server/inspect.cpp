// `zelk mcp-server inspect`: JSON-RPC messages to the project's hosted MCP server, each sent
// through the API's inspector endpoint as the user. A run opens a session (initialize and the
// initialized notification) unless told not to, then lists tools, calls one, sends another
// request, or sends one message exactly as given.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/mcp/servers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "version/version.hpp"

namespace zelk::cmd {

namespace {

// Builds JSON-RPC messages, sends them one at a time and prints the exchanges with the final
// result. runMCPServerInspect checks the flags, resolves the server and fills an mcpInspector,
// which carries the session id, protocol version and id counter from one message to the next. A
// --message goes straight to send; the other modes run initialize first, unless --no-init is
// given, and then make one request. mcpPrintExchanges reads the finished inspector, so it comes
// after the last message.
const char* const kInspectLong =
    "Without flags it initializes a session and lists the server's tools. --tool calls a tool\n"
    "with --args (a JSON object, @file or -), --method sends another request with --params, and\n"
    "--message sends one JSON-RPC message exactly as given. Requests go through the gateway as\n"
    "you (auth \"console\") and appear in the call log.";

const char* const kInspectExample =
    "  zelk mcp-server inspect -p weather\n"
    "  zelk mcp-server inspect --tool forecast --args '{\"city\":\"Oslo\"}'\n"
    "  zelk mcp-server inspect --method resources/list\n"
    "  zelk mcp-server inspect --message @ping.json --session 3f2a…";

// Offered in the initialize params only. What accompanies the messages is the inspector's
// protocolVersion, which comes from the flag or the server's answer.
const char* const kProtocolVersion = "2025-11-25";

struct mcpExchange {
    Json Request;
    api::MCPInspectorResult Answer;
};
// The JSON form is needed because the list of exchanges goes into the printed value; these two
// names are its keys there.
ZELK_RECORD_DEFINE(mcpExchange, F("request", &mcpExchange::Request), F("answer", &mcpExchange::Answer))

// The session of one run: ids count from 1, the newest session id and the agreed protocol
// version go with every message.
struct mcpInspector {
    std::shared_ptr<api::Client> client;
    std::string projectID;
    // Starts as the value of --session, possibly empty.
    std::string sessionID;
    std::string protocolVersion;
    int64_t lastID = 0;
    // In sending order; mcpPrintExchanges may read the last one, so at least one message must have
    // been sent before printing.
    std::vector<mcpExchange> exchanges;
    Json initResult;  // null until initialize answers with a result

    // Sends one message, request or notification, and records it with its answer. Throws
    // FailedError when the status is 400 or above, which ends the run, so callers handle only
    // accepted messages.
    api::MCPInspectorResult send(std::stop_token ctx, const Json& message) {
        auto answer = api::InspectMCPServer(*client, ctx, projectID, message, sessionID, protocolVersion);
        exchanges.push_back({message, answer});
        // An answer without a session id leaves the current one in place, so an id given once, at
        // initialize, stays with the later messages.
        if (!answer.SessionID.empty()) sessionID = answer.SessionID;
        if (answer.Status >= 400) {
            // The method names the failed step in the error. A message given by the user may lack
            // one, and null is then used instead.
            auto method = message.find("method");
            throw api::FailedError("MCP server request", api::mcpPlain(method == message.end() ? Json() : *method),
                                   std::to_string(answer.Status),
                                   fmt::format("the server answered {}: {}", answer.Status,
                                               output::Truncate(answer.Raw, 200)));
        }
        return answer;
    }

    // After initialize has taken id 1 the next request gets 2, since the notification carries no
    // id; with --no-init the first request gets 1. Without params the member is left out
    // altogether, not sent as null.
    Json request(std::stop_token ctx, const std::string& method, const std::optional<Json>& params) {
        Json id = ++lastID;
        Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (params) message["params"] = *params;
        return send(ctx, message).Result(id);
    }

    void initialize(std::stop_token ctx) {
        Json params = {{"protocolVersion", kProtocolVersion},
                       {"capabilities", Json::object()},
                       {"clientInfo", {{"name", "zelk-cli"}, {"version", version::Version()}}}};
        initResult = request(ctx, "initialize", params);
        if (initResult.is_object()) {
            auto v = initResult.find("protocolVersion");
            // A version given by --protocol-version wins over the server's. This runs before the
            // notification below, so that message already carries the agreed version.
            if (v != initResult.end() && v->is_string() && protocolVersion.empty()) protocolVersion = v->get<std::string>();
        }
        send(ctx, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
};

// Gives null both for a missing key and for a value that is not an object, so nested lookups can
// be chained without checks between them.
Json member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? Json() : *it;
}

// The text of a tool result: text items as they are, others as "[<type> content]".
std::string mcpToolText(const Json& result) {
    Json content = member(result, "content");
    if (!content.is_array()) return "";
    std::string out;
    // A flag and not a test for empty output, so that an empty first text item still gets its
    // newline. A text "a" followed by an image item gives "a", a newline and "[image content]".
    bool first = true;
    for (const auto& item : content) {
        if (!first) out += "\n";
        first = false;
        Json type = member(item, "type");
        if (type.is_string() && type.get<std::string>() == "text") out += api::mcpPlain(member(item, "text"));
        else out += "[" + api::mcpPlain(type) + " content]";
    }
    return out;
}

void mcpPrintExchanges(App& app, const api::HostedMCPServer& server, const mcpInspector& in, const Json& result) {
    Json value = {{"server", server.Handle},
                  {"session_id", in.sessionID},
                  {"protocol_version", in.protocolVersion},
                  {"exchanges", in.exchanges},
                  {"result", result}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        // Stays null after --message or --no-init, so the server and protocol lines are then left
        // out.
        if (!in.initResult.is_null()) {
            Json info = member(in.initResult, "serverInfo");
            t.KV("Server", std::string(util::trimSpace(api::mcpPlain(member(info, "name")) + " " +
                                                       api::mcpPlain(member(info, "version")))));
            t.KV("Protocol", output::Dash(in.protocolVersion));
        }
        if (!in.sessionID.empty()) t.KV("Session", in.sessionID);
        // The shape of the result picks the view, not the method that was sent: a tools array
        // becomes a table, a content member becomes text, and another object is shown as indented
        // JSON.
        if (result.is_object()) {
            Json tools = member(result, "tools");
            if (tools.is_array()) {
                t.Header("TOOL", "DESCRIPTION");
                for (const auto& tool : tools)
                    t.Row(api::mcpPlain(member(tool, "name")), output::Truncate(api::mcpPlain(member(tool, "description")), 80));
            } else if (result.contains("content")) {
                t.Text(mcpToolText(result));
            } else {
                t.Text(util::encodeJSON(result, {.indent = true, .repair = true}));
            }
            return;
        }
        // Reached when the result is not an object, as with --message, which passes null: the
        // status and the messages of the last answer are shown in its place.
        const auto& last = in.exchanges.back().Answer;
        t.KV("Status", std::to_string(last.Status));
        t.Text(util::encodeJSON(Json(last.Messages), {.indent = true, .repair = true}));
    });
}

// A JSON argument that must hold an object; the flag names it in the usage errors.
Json readObjectArg(App& app, const std::string& flag, const std::string& value) {
    Json v = api::parseUserJSON(readJSONArg(app, flag, value));
    if (!v.is_object()) throw usageErrorf("{} must be a JSON object: cannot unmarshal {} into an object", flag, util::jsonTypeName(v));
    return v;
}

struct MCPInspectOptions {
    std::string tool, args, method, params, message, session, protocolVersion;
    bool noInit = false;
};

void runMCPServerInspect(std::stop_token ctx, App& app, const MCPInspectOptions& o) {
    // Each test counts as 0 or 1, so --tool with --method adds up to 2 and is refused, while none
    // at all is allowed and lists the tools.
    if (!o.method.empty() + !o.tool.empty() + !o.message.empty() > 1)
        throw usageError("give one of --method, --tool and --message");
    if (!o.args.empty() && o.tool.empty()) throw usageError("--args goes with --tool");
    if (!o.params.empty() && o.method.empty()) throw usageError("--params goes with --method");
    auto ref = mcpServerOf(ctx, app);
    mcpInspector in{.client = ref.client,
                    .projectID = ref.project.ID,
                    .sessionID = o.session,
                    .protocolVersion = o.protocolVersion,
                    .lastID = 0,
                    .exchanges = {},
                    .initResult = nullptr};

    // No session is opened here, whatever --no-init says, and the id counter is not used: the
    // message keeps the id its author gave it, if any.
    if (!o.message.empty()) {
        Json message = readObjectArg(app, "--message", o.message);
        in.send(ctx, message);
        mcpPrintExchanges(app, ref.server, in, nullptr);
        return;
    }

    if (!o.noInit) in.initialize(ctx);
    std::string method = "tools/list";
    std::optional<Json> params;
    if (!o.tool.empty()) {
        // Without --args the call still carries an empty arguments object.
        Json args = o.args.empty() ? Json::object() : readObjectArg(app, "--args", o.args);
        method = "tools/call";
        params = Json{{"name", o.tool}, {"arguments", args}};
    } else if (!o.method.empty()) {
        method = o.method;
        if (!o.params.empty()) params = readObjectArg(app, "--params", o.params);
    }
    Json result = in.request(ctx, method, params);
    // A tool that fails reports it inside a normal result, so send does not throw. A result
    // without isError gives null here, which is not equal to true.
    if (method == "tools/call" && member(result, "isError") == Json(true)) {
        // A failure to print is dropped so that the tool's own failure is still the error the
        // command ends with.
        try {
            mcpPrintExchanges(app, ref.server, in, result);
        } catch (const std::exception&) {
        }
        throw api::FailedError("tool", o.tool, "", mcpToolText(result));
    }
    mcpPrintExchanges(app, ref.server, in, result);
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerInspectCmd(App& app) {
    auto o = std::make_shared<MCPInspectOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "inspect";
    cmd->Short = "Talk to the project's MCP server through the gateway: list tools, call one, send any message";
    cmd->Long = kInspectLong;
    cmd->Example = kInspectExample;
    cmd->Args = cli::NoArgs();
    auto& f = cmd->Flags();
    f.StringVar(&o->tool, "tool", "", "", "call this tool (tools/call)");
    f.StringVar(&o->args, "args", "", "", "the tool's arguments: a JSON object, @file or -")
        .form = cli::ValueForm::TextOrFile;
    f.StringVar(&o->method, "method", "", "", "send this JSON-RPC request (resources/list, prompts/list, …)");
    f.StringVar(&o->params, "params", "", "", "the request's params: a JSON object, @file or -")
        .form = cli::ValueForm::TextOrFile;
    f.StringVar(&o->message, "message", "", "", "send this JSON-RPC message as it is (JSON, @file or -)")
        .form = cli::ValueForm::TextOrFile;
    f.StringVar(&o->session, "session", "", "", "Mcp-Session-Id of an existing session");
    f.StringVar(&o->protocolVersion, "protocol-version", "", "",
                "MCP-Protocol-Version to send (default: the one initialize agrees on)");
    f.BoolVar(&o->noInit, "no-init", "", false, "do not initialize a session first");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runMCPServerInspect(c.Context(), app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
