// `zelk mcp token create`: an API token for an AI agent, its abilities chosen by tool groups,
// permission keys, a preset or on the terminal, printed once with the agent's configuration.
#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "cli/command.hpp"
#include "cmd/agent_snippets/agent_snippets.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/helpers/printed_credential.hpp"
#include "cmd/mcp/mcp.hpp"
#include "cmd/mcp/token.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

using namespace std::chrono_literals;

// Creates an API token for an agent and prints it with the client's configuration. The flags or a
// terminal menu are first turned into an MCPAbilities, which holds either a list of permission
// keys or the mark for full access. The create handler then fixes name and expiry, tries out the
// snippets without a token, makes the token and prints it. This order matters: what can be refused
// beforehand is checked before the token exists, and failures after that point are reported
// together with the token's id.
const std::vector<std::string>& mcpTokenPresets() {
    static const std::vector<std::string> presets = {"read", "deploy", "full"};
    return presets;
}

// The deploy preset: the API's own deploy abilities plus logs.view and metrics.view, sorted and
// without duplicates. It is computed once and serves both the preset and the help text, so the
// help lists exactly what the token gets.
const std::vector<std::string>& mcpDeployAbilities() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = api::deployAbilities();
        all.push_back("logs.view");
        all.push_back("metrics.view");
        // If uniqSorted returns no value, the preset becomes empty, and mcpTokenAbilities refuses
        // it unless scopes or groups add keys.
        return uniqSorted(all).value_or(std::vector<std::string>{});
    }();
    return keys;
}

namespace {

const char* kNoCatalog = "this Zelk API has no MCP tool catalog: use --scope";
const char* kNoPermission = "the chosen tools need no permission; pick other groups or --scope";

// Turns a server without the catalog into a usage error that points to --scope. Other errors pass
// through unchanged.
api::MCPToolCatalog fetchCatalog(std::stop_token ctx, const api::Client& c) {
    try {
        return api::MCPTools(c, ctx);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw usageErrorf("{}", kNoCatalog);
        throw;
    }
}

struct MCPTokenCreateOptions {
    std::string preset;
    std::vector<std::string> groups;
    std::vector<std::string> scopes;
    std::string expires;
    std::string client;
};

// The expiry of the new token, none for a token valid until revoked.
std::optional<util::TimePoint> tokenExpiry(const std::string& flag, int64_t defaultDays) {
    // The lowered, trimmed copy is used for the keywords, so " Never " works. parseDays below gets
    // the flag as typed.
    std::string e = util::simpleLower(util::trimSpace(flag));
    if (e == "0" || e == "never") return std::nullopt;
    if (e.empty()) {
        // A server default of zero or less means no expiry, the same result as --expires never.
        if (defaultDays <= 0) return std::nullopt;
        // Far beyond any real lifetime, and still inside the clock's range.
        int64_t days = std::min<int64_t>(defaultDays, 100000);
        // The label keeps the uncapped number: a default of 250000 days is computed as 100000 but
        // named "250000d".
        return expiryAfter(days * 24h, "--expires", std::to_string(defaultDays) + "d");
    }
    Duration d;
    try {
        d = parseDays(flag);
    } catch (const std::exception& ex) {
        // The parser's message does not know the flag, so its name is put in front.
        throw usageErrorf("--expires: {}", ex.what());
    }
    return expiryAfter(d, "--expires", flag);
}

void runMCPTokenCreate(std::stop_token ctx, App& app, const MCPTokenCreateOptions& o,
                       const std::vector<std::string>& args) {
    auto c = app.Client();
    // A wrong client name is refused before the first request and before any menu is shown.
    if (!o.client.empty()) checkMCPClientName(o.client);
    MCPEndpoint ep = mcpEndpoint(ctx, *c);

    MCPAbilities chosen = mcpTokenAbilities(ctx, app, *c, o.preset, o.groups, o.scopes);
    // The menu can return an empty key list, for example if the chosen groups need no permission,
    // and mcpPickScopes does not check for it.
    if (!chosen.all && chosen.keys.empty()) throw usageErrorf("{}", kNoPermission);

    // The argument wins, then the client: --client cursor gives "mcp-cursor", neither gives
    // "mcp-agent". This uses the raw option, so the claude-code default below does not affect the
    // name.
    std::string name = !args.empty() ? args[0] : !o.client.empty() ? "mcp-" + o.client : "mcp-agent";
    // Without the server's document there is no default to read, and 30 days are used.
    std::optional<util::TimePoint> expiry = tokenExpiry(o.expires, ep.Info ? ep.Info->DefaultDays() : 30);

    api::CreateTokenInput in;
    in.Name = name;
    // For full access the abilities are left unset; an expiry is likewise sent only if there is
    // one.
    if (!chosen.all) in.Abilities = chosen.keys;
    if (expiry) in.ExpiresAt = util::formatRFC3339Local(*expiry);
    const std::string client = o.client.empty() ? "claude-code" : o.client;
    // The endpoint goes into the client's configuration: one it cannot carry is refused before
    // a token is made for it.
    mcpSnippets(client, "zelk", ep.URL, false, "");
    api::CreatedToken created = madeOnce(app, {"API token " + util::quote(in.Name), "created", {"zelk", "tokens", "ls"}},
                                         [&] { return api::CreateToken(*c, ctx, in); });

    // The value is shown once: should printing it fail (a token its configuration cannot carry
    // included), the error names the token to revoke.
    const api::Token& r = created.Token;
    // The whole output, its checks and the snippets included, runs inside this callback, so that
    // an exception from any step is reported with the token's name and id.
    printDone(app, fmt::format("token {} was created (id {})", util::quote(r.Name), r.ID.String()), [&] {
        // Checked before the value goes into a snippet or onto the terminal.
        checkPrintedCredential("an API token", created.PlainToken);
        std::vector<MCPSnippet> snippets = mcpSnippets(client, "zelk", ep.URL, false, created.PlainToken);
        Json value = Json::object();
        value["endpoint"] = ep.URL;
        value["record"] = created.Token;
        value["snippets"] = snippets;
        value["token"] = created.PlainToken;
        app.Printer().Print(value, [&](output::TableWriter& t) {
            t.Note(created.PlainToken);
            t.Note("");
            t.Note("Token {} created (id {}) with {}, valid {}. Store it now: it is not shown again.",
                   util::quote(r.Name), r.ID.String(),
                   chosen.all ? std::string("every permission you hold") : util::join(r.Abilities, ", "),
                   r.ExpiresAt.empty() ? std::string("until revoked") : "until " + r.ExpiresAt);
            noteSnippets(t, snippets);
        });
    });
}

// Put together at run time because the deploy line takes its keys from mcpDeployAbilities.
std::string tokenCreateLong() {
    return "Create an API token for an AI agent and print it with the configuration of its MCP client.\n\n"
           "An MCP client sends the token as a bearer token; the token decides what the agent may do.\n"
           "Pick tool groups (--group), permissions (--scope) or a preset:\n"
           "  read    the permissions of every read-only tool\n"
           "  deploy  " +
           util::join(mcpDeployAbilities(), ", ") +
           "\n"
           "  full    every permission you hold\n"
           "On a terminal without any of them the command asks. The token never exceeds your own\n"
           "permissions and expires after the server's default lifetime unless --expires says otherwise\n"
           "(--expires never: until revoked). Its value is printed once.";
}

}  // namespace

// Asks on the terminal what the agent may do. The menu is built from the server's catalog, so
// without one the command ends in the error from fetchCatalog and asks nothing.
MCPAbilities mcpPickScopes(std::stop_token ctx, App& app, const api::Client& c) {
    api::MCPToolCatalog cat = fetchCatalog(ctx, c);

    // Groups in the catalog's order; groups it does not list follow in order of appearance.
    std::vector<std::string> groups;
    // Counts the tools of each group. A count of zero before the increment marks the first sight:
    // tools of groups x, y, x give the list x, y with the counts 2 and 1.
    std::map<std::string, int64_t> counts;
    for (const auto& t : cat.Tools)
        if (counts[t.Group]++ == 0) groups.push_back(t.Group);
    // A listed group ranks by its index, an unlisted one at 1048576, behind any list of realistic
    // size. Unlisted groups tie, so the sort must be stable to keep their order of appearance.
    auto rank = [&](const std::string& g) -> size_t {
        auto it = std::find(cat.Groups.begin(), cat.Groups.end(), g);
        return it == cat.Groups.end() ? 1u << 20 : static_cast<size_t>(it - cat.Groups.begin());
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });

    std::vector<std::string> readKeys = api::ScopesFor(cat.ReadOnlyTools());
    app.writeErr("What may the agent do?\n");
    app.writeErr("  r   read only: every read-only tool (" + util::join(readKeys, ", ") + ")\n");
    app.writeErr("  a   full access: every permission you hold\n");
    // Shown from 1; the parser below subtracts the one again. The order of groups must not change
    // in between.
    for (size_t i = 0; i < groups.size(); i++)
        app.writeErr(fmt::format("  {:<3} {}: {} ({})\n", i + 1, groups[i], countLabel(counts[groups[i]], "tool"),
                                 util::join(api::ScopesFor(cat.InGroups({groups[i]})), ", ")));

    std::string answer = util::simpleLower(util::trimSpace(app.readLine("Numbers separated by commas, r or a: ")));
    // Just pressing Enter aborts and does not fall back to a default set of permissions.
    if (answer.empty()) throw SentinelError(errAborted);
    if (answer == "a") return {{}, true};
    if (answer == "r") return {readKeys, false};

    // Splits the answer at commas: "1, 3,1" picks the first and the third group, each once. The
    // letters r and a count only as the whole answer, so "r,1" is refused.
    std::vector<std::string> chosen;
    size_t start = 0;
    while (true) {
        size_t comma = answer.find(',', start);
        // For the last part comma is npos and the length is huge; substr cuts it at the end of the
        // text.
        std::string part(util::trimSpace(std::string_view(answer).substr(start, comma - start)));
        int64_t n = 0;
        // from_chars stops at the first character that is no digit, so the end pointer is checked
        // as well: "2x" is refused. So are an empty part, as in "1,,2", and 0 or a number above
        // the group count.
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || p != part.data() + part.size() || n < 1 ||
            n > static_cast<int64_t>(groups.size()))
            throw usageErrorf("{} is not one of the numbers 1-{}", util::quote(part), groups.size());
        if (std::find(chosen.begin(), chosen.end(), groups[n - 1]) == chosen.end()) chosen.push_back(groups[n - 1]);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {api::ScopesFor(cat.InGroups(chosen)), false};
}

// Turns the flags into permissions. Without a preset, group or scope it asks on a terminal and
// fails elsewhere, so a script never waits for an answer.
MCPAbilities mcpTokenAbilities(std::stop_token ctx, App& app, const api::Client& c, const std::string& preset,
                               const std::vector<std::string>& groups, const std::vector<std::string>& scopes) {
    const auto& presets = mcpTokenPresets();
    if (!preset.empty() && std::find(presets.begin(), presets.end(), preset) == presets.end())
        throw usageErrorf("--preset must be {}", util::join(presets, ", "));
    if (preset.empty() && groups.empty() && scopes.empty()) {
        if (app.interactive()) return mcpPickScopes(ctx, app, c);
        throw usageErrorf("choose what the agent may do: --preset {}, --group or --scope", util::join(presets, "|"));
    }
    // Returns before groups and scopes are looked at: full access already covers them, and no
    // catalog is needed.
    if (preset == "full") return {{}, true};

    std::optional<api::MCPToolCatalog> cat;
    // Fetched only for read and for groups, so --scope and --preset deploy also work on a server
    // without a catalog. The uses of cat below stand under these same conditions.
    if (preset == "read" || !groups.empty()) cat = fetchCatalog(ctx, c);

    std::vector<std::string> keys;
    if (preset == "read") keys = api::ScopesFor(cat->ReadOnlyTools());
    if (preset == "deploy") keys = mcpDeployAbilities();
    if (!groups.empty()) {
        // Names must match the catalog exactly; one unknown group refuses the whole command and
        // does not yield a token with fewer permissions.
        for (const auto& g : groups)
            if (std::find(cat->Groups.begin(), cat->Groups.end(), g) == cat->Groups.end())
                throw usageErrorf("unknown tool group {} (groups: {})", util::quote(g), util::join(cat->Groups, ", "));
        for (auto& k : api::ScopesFor(cat->InGroups(groups))) keys.push_back(std::move(k));
    }
    // Preset, groups and scopes add up: --preset read with --scope logs.view gives the read keys
    // and logs.view, once even if read already contains it.
    keys.insert(keys.end(), scopes.begin(), scopes.end());
    auto clean = uniqSorted(keys);
    if (!clean || clean->empty()) throw usageErrorf("{}", kNoPermission);
    return {*clean, false};
}

// The group has no Run of its own; the work is in its create subcommand.
std::unique_ptr<cli::Command> newMCPTokenCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "token";
    group->Short = "API tokens for MCP clients";

    auto o = std::make_shared<MCPTokenCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create [NAME]";
    create->Short = "Create an API token for an AI agent and print it with the client configuration";
    create->Long = tokenCreateLong();
    create->Example =
        "  zelk mcp token create --preset read\n"
        "  zelk mcp token create ci-agent --group deployments --group operations --client cursor\n"
        "  zelk mcp token create --scope projects.view,logs.view --expires 7d";
    create->Args = cli::MaximumNArgs(1);
    create->Flags().StringVar(&o->preset, "preset", "", "", "scope set: read, deploy or full");
    create->Flags().StringArrayVar(&o->groups, "group", "", {},
                                   "tool group the agent may use (repeatable): projects, deployments, operations, …");
    // Unlike --group, which takes one name per use, this flag also splits its value at commas:
    // "projects.view,logs.view" gives two keys.
    create->Flags().StringSliceVar(&o->scopes, "scope", "", {},
                                   "permission the token gets (repeatable or comma-separated)");
    create->Flags().StringVar(&o->expires, "expires", "", "",
                              "lifetime, e.g. 7d or 720h, or never (default: the server's default, 30 days)");
    create->Flags().StringVar(
        &o->client, "client", "", "",
        "print the configuration of this client: claude-code (default), claude-desktop, cursor or vscode");
    create->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runMCPTokenCreate(cmd.Context(), app, *o, args);
    };
    group->AddCommand(std::move(create));
    return group;
}

}  // namespace zelk::cmd
