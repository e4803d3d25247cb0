// `zelk workflows app`: the function the engine drives (endpoint, signing key, sync state), with
// the redeploy that gives a running function a new signing key.
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects_types.hpp"
#include "api/versions/versions.hpp"
#include "api/workflows/workflow_app.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/dotenv/dotenv_line.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/printed_credential.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json_text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

const char* kAppLong =
    "The workflow app of a project: the URL the engine calls (the project's function, or an\n"
    "endpoint override for a function served outside Zelk), the fingerprint of the key every\n"
    "engine request is signed with, the last definition sync and the queue bridge. Reading needs\n"
    "workflows.view, the other commands workflows.manage.";

// A raw string: the line breaks and the two-space indent are part of the help text.
const char* kAppExample = R"(  zelk workflows app
  zelk workflows app set --endpoint https://orders.example.com/workflows
  zelk workflows app rotate-key
  zelk workflows app signing-key --dotenv >> .env)";

const char* kSetLong =
    "--endpoint URL makes the engine call that URL instead of the project's function (http or\n"
    "https, no credentials in the URL, no loopback or private address unless the installation\n"
    "allows them; redirects are not followed). The function there verifies the engine's\n"
    "signature with the project's key (zelk workflows app signing-key). --reset-endpoint goes\n"
    "back to the project's function URL.";

const char* kSetExample = R"(  zelk workflows app set --endpoint https://orders.example.com/workflows
  zelk workflows app set --reset-endpoint)";

// The grace period is described here but not set here: the rotation request carries no duration.
const char* kRotateLong =
    "Create a new signing key for the engine's requests. The previous key keeps signing (as a\n"
    "second signature) for the grace period (24 hours by default), so the running function keeps\n"
    "working until it has the new key. A workflow project on Zelk gets it with a deployment:\n"
    "zelk redeploys the live version unless --no-deploy is given. A function served at an\n"
    "endpoint override needs the new key from zelk workflows app signing-key.";

const char* kSigningKeyLong =
    "Print the key the engine signs its requests with: the function verifies them with it, read\n"
    "from ZELK_WORKFLOW_SIGNING_KEY. Functions on Zelk get it with their deployment; this is for a\n"
    "function served at an endpoint override. The key is secret; --dotenv prints it as\n"
    "ZELK_WORKFLOW_SIGNING_KEY=… for an env file. Every environment has a key of its own\n"
    "(--env).";

const char* kSigningKeyExample = R"(  zelk workflows app signing-key
  zelk workflows app signing-key --env staging --dotenv >> .env.staging)";

// Used when the server names no variable for the key.
constexpr const char* kSigningKeyVar = "ZELK_WORKFLOW_SIGNING_KEY";

// The variable the function reads the key from, as the server names it. Taken only in the form of
// a signing key's name: any other variable in a sourced .env (an API address, a proxy, a
// loader's or a shell's own) would steer what reads the file, whatever its value.
std::string signingKeyVar(const std::string& env) {
    if (env.empty()) return kSigningKeyVar;
    // Both tests are needed. "PATH" is a well-formed name but fails the suffix test, while the
    // suffix alone would let through a text with other characters before it. The refused name is
    // quoted in the message.
    if (!dotenvName(env) || !env.ends_with("SIGNING_KEY"))
        throw Error(fmt::format("the API named the variable {} for the signing key, which is no signing key's name "
                                "(letters, digits and \"_\", ending in SIGNING_KEY); no line written",
                                util::quote(env)));
    return env;
}

// An empty endpoint does not tell whether the flag was given, so runWfAppSet asks the command for
// that.
struct WfAppSetOptions {
    std::string endpoint;
    bool resetEndpoint = false;
};

// The timeout limits the wait for the redeploy, not the rotation. Its default is repeated where
// the flag is registered; change both together.
struct WfRotateKeyOptions {
    bool noDeploy = false;
    Duration timeout = std::chrono::minutes(10);
};

// Shared by get, set and rotate-key, so the three show the same rows. The project is passed along
// only for its name.
void wfAppDetail(output::TableWriter& w, const api::Project& p, const api::WorkflowApp& a) {
    w.KV("Project", p.Name);
    w.KV("Trigger", output::Dash(a.TriggerType));
    // The URL shown is EndpointURL; EndpointOverride only decides whether it is marked as an
    // override.
    w.KV("Endpoint", output::Dash(a.EndpointURL) + (a.EndpointOverride.empty() ? "" : " (override)"));
    w.KV("Signing key", output::Dash(a.KeyFingerprint));
    if (!a.PreviousKeyExpiresAt.empty()) w.KV("Previous key signs until", a.PreviousKeyExpiresAt);
    // Built from up to three parts: status "failed", a time T and the error "timeout" give
    // "failed, T (timeout)". An empty time or error drops out with its punctuation.
    std::string sync = output::Dash(a.SyncStatus);
    if (!a.LastSyncedAt.empty()) sync += ", " + a.LastSyncedAt;
    if (!a.SyncError.empty()) sync += " (" + a.SyncError + ")";
    w.KV("Last sync", sync);
    if (a.SDK) {
        // A value that cannot be encoded costs only this row; the rest of the detail still prints.
        try {
            w.KV("SDK", util::encodeJSON(*a.SDK, {.repair = true}));
        } catch (const std::exception&) {
        }
    }
    // A bridge that exists but is switched off gets no row.
    if (a.QueueBridge && a.QueueBridge->Enabled)
        w.KV("Queue bridge", "stream " + a.QueueBridge->Stream + " → event " + a.QueueBridge->Event);
}

void printApp(App& app, const api::Project& p, const api::WorkflowApp& a) {
    app.Printer().Print(a, [&](output::TableWriter& w) { wfAppDetail(w, p, a); });
}

// Serves both the bare group and its get subcommand. The project lookup takes only the stop token,
// while the workflow call receives the whole context, which also holds the environment.
void runWfAppGet(cli::Command& cmd, App& app) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    printApp(app, p, api::GetWorkflowApp(*c, ctx, p.ID));
}

void runWfAppSet(cli::Command& cmd, App& app, const WfAppSetOptions& o) {
    const bool given = cmd.Flags().Changed("endpoint");
    // True when both flags are given or neither is, so exactly one must be chosen.
    // --reset-endpoint=false alone counts as neither.
    if (given == o.resetEndpoint) throw usageError("give --endpoint URL or --reset-endpoint");
    // The request below uses an empty URL to mean a reset. Without this check, an empty shell
    // variable after --endpoint would silently drop the override.
    if (given && o.endpoint.empty())
        throw usageError("--endpoint needs a URL (--reset-endpoint goes back to the project's function)");
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto a = api::SetWorkflowEndpoint(*c, ctx, p.ID, given ? o.endpoint : "");
    // Reports the URL from the server's answer, so after a reset it names the endpoint now in
    // force and not the empty text that was sent.
    app.Progress("The engine calls {}.", a.EndpointURL);
    printApp(app, p, a);
}

// The key is rotated first, because a deployment made earlier could not carry the new one. Nothing
// here undoes the rotation: if the redeploy throws, the new key stays in place and the final
// result is not printed.
void runWfRotateKey(cli::Command& cmd, App& app, const WfRotateKeyOptions& o) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto rotated = api::RotateWorkflowKey(*c, ctx, p.ID);
    if (!rotated.Message.empty()) app.Progress("{}", rotated.Message);
    const api::WorkflowApp& a = rotated.App;
    Json result = Json::object();
    result["app"] = a;
    result["message"] = rotated.Message;
    // Starts as false, so the result has this key on every path; "deployment" is added only after
    // a redeploy.
    result["redeployed"] = false;
    // The order of the cases decides. An endpoint override comes first, since a redeploy would not
    // bring the key to a function served elsewhere; then a project without the workflow trigger.
    // Only after these does --no-deploy matter, and the redeploy is what remains.
    if (!a.EndpointOverride.empty()) {
        app.Progress("Give the function at {} the new key: zelk workflows app signing-key.", a.EndpointOverride);
    } else if (!a.IsWorkflowProject) {
        app.Progress("{} does not have the workflow trigger; no deployment carries the key.", p.Name);
    } else if (o.noDeploy) {
        app.Progress("Deploy {} before the previous key stops signing.", p.Name);
    } else if (auto d = redeployLive(ctx.Stop, app, *c, p, o.timeout,
                                     "the next `zelk deploy` gives the function the new key", ctx.Environment)) {
        // Reached only when redeployLive returned a deployment; with no live version it has
        // already printed the hint and the result keeps false.
        result["redeployed"] = true;
        result["deployment"] = *d;
    }
    app.Printer().Print(result, [&](output::TableWriter& w) { wfAppDetail(w, p, a); });
}

// Fetches the key, checks it, prints the notice and then writes the key in one of three forms: the
// whole record for machines, an env line, or the bare key.
void runWfSigningKey(cli::Command& cmd, App& app, bool dotenv) {
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    auto key = api::GetWorkflowSigningKey(*c, ctx, p.ID);
    // Comes before the notice and every form of output, so if the check throws, nothing of the key
    // has been written.
    checkPrintedCredential("a signing key", key.SigningKey);
    // Said also under --quiet: the key is about to be shown.
    app.writeErr(fmt::format("The signing key of {} is secret; keep it out of logs and shells' history.\n", p.Name));
    // Machine output takes precedence over --dotenv and prints the record as it is, without the
    // variable name check.
    if (app.Printer().Machine()) {
        app.Printer().Print(key);
        return;
    }
    if (dotenv) {
        // The name is checked while the arguments are built, before writeOut runs, so a refused
        // name adds nothing to the env file.
        writeOut(ctx.Stop, app, "", dotenvLine(signingKeyVar(key.Env), key.SigningKey));
        return;
    }
    writeOut(ctx.Stop, app, "", key.SigningKey + "\n");
}

}  // namespace

// Deploys the version that is already live once more, so that the function picks up changed
// settings such as a new signing key. Having nothing live is no error: the hint completes the
// progress line and the result is empty. An empty environment means the project's own live
// version.
std::optional<api::Deployment> redeployLive(std::stop_token ctx, App& app, const api::Client& c,
                                            const api::Project& project, Duration timeout, const std::string& hint,
                                            const std::string& environment) {
    std::optional<api::Version> live;
    DeployTarget target;
    if (environment.empty()) {
        live = liveVersion(ctx, c, project);
    } else {
        // The environment's own live deployment carries its key, not the project's workload.
        auto env = resolveEnvironment(ctx, c, project, environment);
        const auto& d = env.Deployment;
        // An environment may have no deployment at all, hence the test of d first. A status other
        // than these three counts as not live and leads to the hint, as does a deployment without
        // a version id.
        const bool running = d && (d->Status == "active" || d->Status == "pending" || d->Status == "running");
        if (running && d->Version && !d->Version->ID.empty()) live = api::GetVersion(c, ctx, project.ID, d->Version->ID);
        // Takes the name from the resolved environment, not the text the caller passed. Without an
        // environment the target keeps its defaults.
        target.Environment = env.Name;
    }
    if (!live) {
        app.Progress("No live deployment; {}.", hint);
        return std::nullopt;
    }
    // The result needs its project and version before finishDeployWith runs; the deployment is
    // read from it afterwards and returned.
    DeployResult res;
    res.Project = project;
    res.Version = *live;
    DeployWait wait;
    wait.Timeout = timeout;
    finishDeployWith(ctx, app, c, res, *live, target, wait);
    return res.Deployment;
}

// Builds the group and its four subcommands. Run without a subcommand, the group does the same as
// get.
std::unique_ptr<cli::Command> newWfAppCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "app";
    group->Short = "The function the engine drives: endpoint, signing key, sync state";
    group->Long = kAppLong;
    group->Example = kAppExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWfAppGet(c, app); };

    auto get = std::make_unique<cli::Command>();
    get->Use = "get";
    get->Short = "Show the workflow app of the project";
    get->Args = cli::NoArgs();
    get->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWfAppGet(c, app); };
    group->AddCommand(std::move(get));

    // The flags store raw pointers into these options, and the action holds a share of them.
    // Locals would be gone by the time the command is parsed and run; the rotate options below are
    // shared for the same reason.
    auto so = std::make_shared<WfAppSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Point the engine at a function served outside Zelk, or back at the project's function";
    set->Long = kSetLong;
    set->Example = kSetExample;
    set->Args = cli::NoArgs();
    set->Flags().StringVar(&so->endpoint, "endpoint", "", "", "URL the engine calls instead of the project's function");
    set->Flags().BoolVar(&so->resetEndpoint, "reset-endpoint", "", false, "call the project's function again");
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>&) { runWfAppSet(c, app, *so); };
    group->AddCommand(std::move(set));

    auto ro = std::make_shared<WfRotateKeyOptions>();
    auto rotate = std::make_unique<cli::Command>();
    rotate->Use = "rotate-key";
    rotate->Short = "Create a new signing key; the previous one keeps signing for a grace period";
    rotate->Long = kRotateLong;
    rotate->Args = cli::NoArgs();
    rotate->Flags().BoolVar(&ro->noDeploy, "no-deploy", "", false,
                            "only rotate; deploy before the previous key stops signing");
    rotate->Flags().DurationVar(&ro->timeout, "timeout", "", std::chrono::minutes(10),
                                "how long to wait for the redeploy");
    rotate->Run = [&app, ro](cli::Command& c, const std::vector<std::string>&) { runWfRotateKey(c, app, *ro); };
    group->AddCommand(std::move(rotate));

    // A single flag needs the same lifetime as the option structs, so the bool is shared too: the
    // flag writes through the raw pointer and the action reads the value when it runs.
    auto dotenv = std::make_shared<bool>(false);
    auto key = std::make_unique<cli::Command>();
    key->Use = "signing-key";
    key->Short = "Print the signing key, for a function served outside Zelk (workflows.manage)";
    key->Long = kSigningKeyLong;
    key->Example = kSigningKeyExample;
    key->Args = cli::NoArgs();
    key->Flags().BoolVar(dotenv.get(), "dotenv", "", false, "print ZELK_WORKFLOW_SIGNING_KEY=<key>");
    key->Run = [&app, dotenv](cli::Command& c, const std::vector<std::string>&) { runWfSigningKey(c, app, *dotenv); };
    group->AddCommand(std::move(key));
    return group;
}

}  // namespace zelk::cmd
