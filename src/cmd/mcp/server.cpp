// `zelk mcp-server`: a project served as an MCP server behind the gateway. Its detail view
// with a client snippet, the organization's servers, starters, the change of access mode, path
// and auditing, removal, the gateway key's rotation and the call log.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/mcp/servers.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/mcp/mcp.hpp"
#include "cmd/mcp/server.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Manages the hosted MCP server of a project: shows it, creates or changes it, removes it, rotates
// its gateway key and lists its calls. The handlers that need an existing server start with
// mcpServerOf, which resolves project and server together and fails if there is none; set does its
// own lookup because it may create one. Set and rotate-key both end in mcpServerResult, which
// redeploys if the key requires it and prints the final state. Flag values live in shared option
// structs that the Run lambdas keep alive.
const char* const kServerLong =
    "A project whose function has the http trigger can be served as an MCP server at the console\n"
    "address plus /mcp/servers/ and its handle. The gateway authenticates callers (public, a\n"
    "platform token or OAuth), signs every request it forwards and records the calls. Without a\n"
    "subcommand it shows the project's server (chosen by -p or the project file).";

const char* const kSetLong =
    "Access modes: public (anyone), token (a platform API token of a user who holds\n"
    "mcp.servers.call on the project) or oauth (a token, plus OAuth sign-in for clients that only\n"
    "have the URL). The gateway forwards to the function's URL plus --path (default /mcp).\n"
    "A new server's gateway key reaches the workload with a deploy, so the command redeploys the\n"
    "live version unless --no-deploy is given.";

const char* const kRotateLong =
    "The gateway signs every request to the server with its key; a new key reaches the workload\n"
    "with a deploy. For seven days after a rotation the gateway signs with both keys, so a\n"
    "deployment that still has the old key keeps working: deploy the project within that time.\n"
    "The command redeploys the live version unless --no-deploy is given. The key itself is never\n"
    "shown; the server reads it from ZELK_MCP_GATEWAY_KEY.";

// Handed to redeployIfLive for both set and rotate-key, so it must read correctly after either.
const char* const kRedeployPhrase = "the next `zelk deploy` gives the server its gateway key";

// The one list behind both the --outcome check and its error message. The flag's help text repeats
// the values by hand and must change with it. The static is built on the first call, and the
// returned reference stays valid until the program ends.
const std::vector<std::string>& callOutcomes() {
    static const std::vector<std::string> o = {"ok", "error", "denied", "unreachable"};
    return o;
}

// Writes the rows that get, set and rotate-key share. Project and function URL pass through Dash,
// whereas the resource metadata row is left out when empty. The redeploy note depends on the
// NeedsRedeploy of the record passed in, so callers should pass the newest one they have.
void mcpServerDetail(output::TableWriter& t, const api::HostedMCPServer& s) {
    t.KV("Project", Dash(s.ProjectName));
    t.KV("Handle", s.Handle);
    t.KV("URL", s.URL);
    t.KV("Access", s.AccessMode);
    t.KV("Path", s.Path);
    t.KV("Audit calls", s.AuditCalls ? "yes" : "no");
    t.KV("Function URL", Dash(s.FunctionURL));
    if (!s.ResourceMetadata.empty()) t.KV("Resource metadata", s.ResourceMetadata);
    t.KV("Key rotated", gitAge(s.KeyRotatedAt));
    if (s.NeedsRedeploy) t.Note("The running deployment has an older gateway key: deploy the project to give it the new one.");
}

// The redeploy a changed gateway key needs, then the result of set and rotate-key.
void mcpServerResult(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                     api::HostedMCPServer s, bool noDeploy, Duration timeout, Json extra) {
    // Stays empty when no redeploy is needed, when --no-deploy is given or when redeployIfLive
    // returns no deployment. In each of these cases the output says "redeployed": false and has no
    // "deployment" member.
    std::optional<api::Deployment> deployment;
    if (s.NeedsRedeploy && !noDeploy) {
        deployment = redeployIfLive(ctx, app, c, p, timeout, kRedeployPhrase);
        if (deployment) {
            try {
                // The record in s dates from before the redeploy, so its NeedsRedeploy could still
                // ask for the deploy that has just been made. If the lookup finds no server, s is
                // kept.
                if (auto fresh = api::GetHostedMCPServer(c, ctx, p.ID)) s = std::move(*fresh);
            } catch (const std::exception&) {
                // The change and the redeploy stand; the answer in hand is shown.
                if (ctx.stop_requested()) throw;
            }
        }
    }
    // Built after the second lookup, so the value and the table describe the same record.
    Json value = Json::object();
    value["server"] = s;
    value["redeployed"] = deployment.has_value();
    if (deployment) value["deployment"] = *deployment;
    // The caller's own members: "created" from set, "message" from rotate-key. They are written
    // last, so a key named like one of those above would replace it.
    for (auto& [k, v] : extra.items()) value[k] = v;
    app.Printer().Print(value, [&](output::TableWriter& t) { mcpServerDetail(t, s); });
}

// Prints the server with a snippet for one client, claude-code if none is named. The snippet takes
// the OAuth form for public and oauth access and the token form for token access; no token value
// is at hand, so an empty one is passed. The snippets appear only in the table, as the printed
// value is the server record itself.
void runMCPServerGet(std::stop_token ctx, App& app, const std::string& client) {
    auto ref = mcpServerOf(ctx, app);
    const auto& s = ref.server;
    auto snippets = mcpSnippets(client.empty() ? "claude-code" : client, s.Handle, s.URL, s.AccessMode != "token", "");
    app.Printer().Print(s, [&](output::TableWriter& t) {
        mcpServerDetail(t, s);
        noteSnippets(t, snippets);
    });
}

// Covers the whole organization, so it takes the plain client and never resolves a project; -p or
// a project file is not needed.
void runMCPServerList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::HostedMCPServers(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("HANDLE", "PROJECT", "ACCESS", "URL", "REDEPLOY");
        // The last column stays blank for a server that needs no redeploy, instead of saying "no".
        for (const auto& s : list) t.Row(s.Handle, Dash(s.ProjectName), s.AccessMode, s.URL, s.NeedsRedeploy ? "yes" : "");
    });
}

// Needs no project either. REGISTERED and AVAILABLE are separate answers about the runtime, each
// left blank when false.
void runMCPServerTemplates(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::MCPServerTemplates(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("TEMPLATE", "NAME", "TYPE", "RUNTIME", "REGISTERED", "AVAILABLE", "PATH");
        for (const auto& m : list)
            t.Row(m.ID, m.Name, m.ServiceType, Dash(m.Runtime), m.RuntimeRegistered ? "yes" : "",
                  m.RuntimeAvailable ? "yes" : "", m.Path);
        t.Note("Start from a template with `zelk init --runtime mcp-python` (or mcp-node) once its runtime is registered.");
    });
}

// The values alone cannot tell a flag left out from one set to its default: auditCalls is false
// both without the flag and with --audit-calls=false. That is why the handler also receives the
// command and asks Changed.
struct MCPServerSetOptions {
    std::string accessMode, path;
    bool auditCalls = false;
    bool noDeploy = false;
    Duration timeout{};
};

// Creates the server or changes an existing one through the same request. Flag values are checked
// first, then the project and its present server are looked up, because the default mode and the
// demand for at least one change depend on whether a server exists.
void runMCPServerSet(std::stop_token ctx, App& app, const cli::Command& cmd, const MCPServerSetOptions& o) {
    const bool modeGiven = cmd.Changed("access-mode");
    const bool pathGiven = cmd.Changed("path");
    const bool auditGiven = cmd.Changed("audit-calls");
    // An explicit empty mode is refused too, since the flag then counts as given and matches none
    // of the three.
    if (modeGiven && o.accessMode != "public" && o.accessMode != "token" && o.accessMode != "oauth")
        throw usageError("--access-mode must be public, token or oauth");
    // "mcp" and an empty path are refused, "/mcp" passes. Without the flag nothing is checked or
    // sent.
    if (pathGiven && !o.path.starts_with("/")) throw usageError("--path must start with /");
    auto [c, p] = app.Project(ctx);
    auto existing = api::GetHostedMCPServer(*c, ctx, p.ID);
    // Only given flags are filled in, so an update does not send the struct's defaults as if the
    // user had chosen them.
    api::MCPServerInput in;
    // A new server without --access-mode gets token. For an existing one the mode is left unset.
    if (modeGiven) in.AccessMode = o.accessMode;
    else if (!existing) in.AccessMode = "token";
    if (pathGiven) in.Path = o.path;
    if (auditGiven) in.AuditCalls = o.auditCalls;
    // Applies to updates only. On a project without a server, `set -p weather` sends the mode
    // token and creates one; the same command run again has nothing to change and ends here.
    if (existing && !in.AccessMode && !in.Path && !in.AuditCalls)
        throw usageError("give --access-mode, --path or --audit-calls");
    // Whether it was created is taken from the answer and not from the earlier lookup; it selects
    // the progress line and goes into the output.
    auto [s, created] = api::SetHostedMCPServer(*c, ctx, p.ID, in);
    if (created) app.Progress("{} is an MCP server at {}.", p.Name, s.URL);
    else app.Progress("MCP server {} updated.", s.Handle);
    mcpServerResult(ctx, app, *c, p, std::move(s), o.noDeploy, o.timeout, Json{{"created", created}});
}

// A project without a server fails in mcpServerOf, before the question is asked. The prompt names
// the URL that will stop working, and the deletion must stay behind it.
void runMCPServerRemove(std::stop_token ctx, App& app, bool yes) {
    auto ref = mcpServerOf(ctx, app);
    app.confirm("Stop serving " + ref.project.Name + " at " + ref.server.URL, yes);
    api::DeleteHostedMCPServer(*ref.client, ctx, ref.project.ID);
    app.Progress("{} is no longer an MCP server; its call log is removed.", ref.project.Name);
}

// The timeout starts at zero here; the ten minutes shown in the help come from the flag
// definition.
struct MCPServerRotateOptions {
    bool yes = false;
    bool noDeploy = false;
    Duration timeout{};
};

// The new key is made on the server first and reaches the workload through the redeploy in
// mcpServerResult. With --no-deploy the rotation still stands and only the redeploy is skipped.
void runMCPServerRotate(std::stop_token ctx, App& app, const MCPServerRotateOptions& o) {
    auto ref = mcpServerOf(ctx, app);
    app.confirm("Rotate the gateway key of " + ref.server.Handle, o.yes);
    auto [s, message] = api::RotateMCPServerKey(*ref.client, ctx, ref.project.ID);
    // The message goes in as an argument, not as the format string, so braces in it are not read
    // as placeholders. The output carries it under "message" even when it is empty.
    if (!message.empty()) app.Progress("{}", message);
    mcpServerResult(ctx, app, *ref.client, ref.project, std::move(s), o.noDeploy, o.timeout,
                    Json{{"message", message}});
}

// The limit of 50 is repeated as the flag's default; keep the two equal.
struct MCPServerCallsOptions {
    std::string outcome, method;
    int limit = 50;
};

void runMCPServerCalls(std::stop_token ctx, App& app, const MCPServerCallsOptions& o) {
    const auto& outcomes = callOutcomes();
    // An empty outcome means no filter. Anything else must match exactly: "failed" is refused with
    // the list "ok, error, denied, unreachable".
    if (!o.outcome.empty() && std::find(outcomes.begin(), outcomes.end(), o.outcome) == outcomes.end())
        throw usageErrorf("--outcome must be {}", fmt::join(outcomes, ", "));
    // 1 and 100 pass, 0 and 101 are refused before any request is made.
    if (o.limit < 1 || o.limit > 100) throw usageError("--limit must be between 1 and 100");
    auto ref = mcpServerOf(ctx, app);
    // The limit is sent as the page size and a single page is fetched, so older calls beyond it
    // are not loaded.
    auto [calls, page] = api::MCPServerCalls(*ref.client, ctx, ref.project.ID,
                                             {.Outcome = o.outcome, .Method = o.method, .PerPage = o.limit});
    Json value = {{"calls", calls}, {"meta", page}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("TIME", "METHOD", "NAME", "CALLER", "AUTH", "STATUS", "OUTCOME", "DURATION");
        for (const auto& call : calls) {
            std::string status = std::to_string(call.StatusCode);
            // The error text joins the status code in one cell, cut by Truncate with a limit of 40
            // to keep the table narrow: code 502 with the error "timeout" reads "502 timeout".
            if (!call.Error.empty()) status += " " + output::Truncate(call.Error, 40);
            t.Row(gitAge(call.OccurredAt), call.Method, Dash(call.Name), Dash(call.Actor.Name), call.Auth, status,
                  call.Outcome, std::to_string(call.DurationMs) + "ms");
        }
        // With 50 calls returned out of 120 the note appears; when the page holds all of them it
        // does not. The cast makes both sides of the comparison signed.
        if (static_cast<int64_t>(calls.size()) < page.Total)
            t.Note("{} of {} calls; --limit shows up to 100.", calls.size(), page.Total);
    });
}

}  // namespace

// The common start of get, rm, rotate-key and calls. The result carries the client as well, so a
// caller makes its next request with the one used for the lookup.
MCPServerRef mcpServerOf(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto s = api::GetHostedMCPServer(*c, ctx, p.ID);
    // Must come before the return, which dereferences s and moves p away; the error still needs
    // p.Name.
    if (!s) throw api::NotFoundError("MCP server of project", p.Name);
    return {c, std::move(p), std::move(*s)};
}

std::unique_ptr<cli::Command> newMCPServerCmd(App& app) {
    // One string for the bare group and for get. The show lambda holds a reference to it, which
    // keeps the flag's raw pointer valid.
    auto client = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "mcp-server";
    group->Short = "Serve a project as an MCP server behind Zelk's gateway (access, key, call log, inspector)";
    group->Long = kServerLong;
    group->Args = cli::NoArgs();
    auto show = [&app, client](cli::Command& c, const std::vector<std::string>&) {
        runMCPServerGet(c.Context(), app, *client);
    };
    group->Run = show;

    auto get = std::make_unique<cli::Command>();
    get->Use = "get";
    get->Short = "Show the project's MCP server and how a client connects to it";
    get->Args = cli::NoArgs();
    get->Flags().StringVar(client.get(), "client", "", "",
                           "client configuration to print: claude-code (default), claude-desktop, cursor or vscode");
    get->Run = show;
    // Copied after --client is defined, so that `mcp-server --client cursor` works like
    // `mcp-server get --client cursor`, and before the next line moves get away.
    copyFlags(*group, *get);
    group->AddCommand(std::move(get));

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the hosted MCP servers of the organization";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runMCPServerList(c.Context(), app); };
    group->AddCommand(std::move(ls));

    auto templates = std::make_unique<cli::Command>();
    templates->Use = "templates";
    templates->Short = "Starters of hosted MCP servers (Python, TypeScript, a container image)";
    templates->Args = cli::NoArgs();
    templates->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        runMCPServerTemplates(c.Context(), app);
    };
    group->AddCommand(std::move(templates));

    auto so = std::make_shared<MCPServerSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Serve the project as an MCP server, or change its access mode, path and call auditing";
    set->Long = kSetLong;
    set->Example = "  zelk mcp-server set -p weather\n  zelk mcp-server set --access-mode oauth --audit-calls";
    set->Args = cli::NoArgs();
    set->Flags().StringVar(&so->accessMode, "access-mode", "", "", "public, token or oauth (a new server: token)");
    set->Flags().StringVar(&so->path, "path", "", "", "path of the MCP endpoint in the function (default /mcp)");
    set->Flags().BoolVar(&so->auditCalls, "audit-calls", "", false, "record every call in the audit log as well");
    set->Flags().BoolVar(&so->noDeploy, "no-deploy", "", false, "do not redeploy the live version for the gateway key");
    // Ten minutes apply when the flag is left out. The value matters only if a redeploy takes
    // place.
    set->Flags().DurationVar(&so->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
    // The command is passed along with the options because runMCPServerSet asks it which flags
    // were given.
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>&) { runMCPServerSet(c.Context(), app, c, *so); };
    group->AddCommand(std::move(set));

    // Belongs to rm alone; rotate-key has its own yes in its options.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Stop serving the project as an MCP server (the project stays)";
    rm->Args = cli::NoArgs();
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& c, const std::vector<std::string>&) { runMCPServerRemove(c.Context(), app, *yes); };
    group->AddCommand(std::move(rm));

    auto ro = std::make_shared<MCPServerRotateOptions>();
    auto rotate = std::make_unique<cli::Command>();
    rotate->Use = "rotate-key";
    rotate->Short = "Create a new gateway key and redeploy so the server gets it";
    rotate->Long = kRotateLong;
    rotate->Args = cli::NoArgs();
    rotate->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    rotate->Flags().BoolVar(&ro->noDeploy, "no-deploy", "", false, "only rotate; the next deploy gives the server the key");
    rotate->Flags().DurationVar(&ro->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
    rotate->Run = [&app, ro](cli::Command& c, const std::vector<std::string>&) { runMCPServerRotate(c.Context(), app, *ro); };
    group->AddCommand(std::move(rotate));

    // Held by the lambda like the other option structs, since the flags below store raw pointers
    // to its fields.
    auto co = std::make_shared<MCPServerCallsOptions>();
    auto calls = std::make_unique<cli::Command>();
    calls->Use = "calls";
    calls->Short = "The newest calls through the gateway: method, tool, caller, outcome, duration";
    calls->Args = cli::NoArgs();
    calls->Flags().StringVar(&co->outcome, "outcome", "", "", "only calls with this outcome: ok, error, denied or unreachable");
    calls->Flags().StringVar(&co->method, "method", "", "", "only calls of this JSON-RPC method (tools/call, initialize, …)");
    calls->Flags().IntVar(&co->limit, "limit", "", 50, "how many calls (1-100)");
    calls->Run = [&app, co](cli::Command& c, const std::vector<std::string>&) { runMCPServerCalls(c.Context(), app, *co); };
    group->AddCommand(std::move(calls));

    group->AddCommand(newMCPServerInspectCmd(app));
    return group;
}

}  // namespace zelk::cmd
