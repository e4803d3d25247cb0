// The root command: global flags, the output-format check, flag and argument errors as usage
// errors, and the list of top-level commands.
#include <algorithm>

#include "cli/command.hpp"
#include "cmd/access/access.hpp"
#include "cmd/app/app.hpp"
#include "cmd/approvals/approvals.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/env/env.hpp"
#include "cmd/environments/environments.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/groups/groups.hpp"
#include "cmd/members/members.hpp"
#include "cmd/models/models.hpp"
#include "cmd/roles/roles.hpp"
#include "cmd/topics/topics.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "version/version.hpp"

namespace zelk::cmd {

// Starts empty: the table below holds the regular commands, and this list takes extra ones.
// NewRoot builds its entries at once, without a placeholder, and adds them after the table's, so
// an entry appended once the root exists does not appear in it.
std::vector<CommandCtor>& registeredCommands() {
    static std::vector<CommandCtor> list;
    return list;
}

// Joins program, version and platform into one product string: version 2.0.1 on darwin and arm64
// gives "zelk-cli/2.0.1 (darwin/arm64)".
std::string userAgent() {
    return "zelk-cli/" + version::Version() + " (" + version::OS() + "/" + version::Arch() + ")";
}

namespace {

// Takes the command at the time of the error, when it hangs in the tree and its path is complete.
// For `zelk topics` the text is a line break and "See 'zelk topics --help'."
std::string seeHelp(cli::Command& c) { return "\nSee '" + c.CommandPath() + " --help'."; }

// A top-level command as the root's help lists it; the constructor runs only when a command
// line, a help topic or a completion script reaches the command. Name, aliases and summary
// must be the command's own (the tests compare them).
struct TopLevelCommand {
    // A plain function pointer, which keeps the struct a literal type; the table below could not
    // be constexpr with a std::function here.
    std::unique_ptr<cli::Command> (*make)(App&);
    const char* name;
    // Empty when there are none, but not null: splitAliases reads the first character without a
    // check.
    const char* aliases;  // separated by blanks
    const char* summary;  // the command's Short
};

// In the order help and completion expect them to be added: the built-in commands, then the
// command groups of later subsystems (a new group adds its line at the end).
constexpr TopLevelCommand kTopLevelCommands[] = {
        {newLoginCmd, "login", "", "Log in to a Zelk API and save it as a context"},
        {newLogoutCmd, "logout", "",
         "Remove the current context (and revoke the token zelk login created)"},
        {newWhoamiCmd, "whoami", "", "Show the user and API of the current context"},
        {newContextCmd, "context", "contexts ctx", "List and switch between saved Zelk APIs"},
        {newInitCmd, "init", "", "Create a project directory with zelk.yaml and a starter handler"},
        {newDeployCmd, "deploy", "",
         "Upload the code as a new version, deploy it and wait until it is ready"},
        {newProjectsCmd, "projects", "project ps",
         "List, show and delete projects; size recommendations; the regions of global projects"},
        {newVersionsCmd, "versions", "version-list", "List a project's versions"},
        {newRollbackCmd, "rollback", "",
         "Deploy an earlier version again (v3, 3 or a version id), with the config it ran with"},
        {newLogsCmd, "logs", "", "Print the logs of the live deployment (-f to follow)"},
        {newEnvCmd, "env", "", "List and change environment variables and secrets"},
        {newDomainsCmd, "domains", "domain",
         "Manage custom domains of a project or of one of its environments"},
        {newNetworkCmd, "network", "", "Access mode and internal callers of a project"},
        {newScaleCmd, "scale", "", "Set the autoscaling range or the timed warmer"},
        {newOpenCmd, "open", "", "Open the project URL in the browser"},
        {newRegionsCmd, "regions", "region",
         "The clusters projects run in: create, inspect, configure and remove regions and their services"},
        {newStatusCmd, "status", "", "Show the project, its live deployment and URL"},
        {newDevCmd, "dev", "", "Run the project locally in Docker with hot reload"},
        {newTokensCmd, "tokens", "token",
         "Manage API tokens (for CI, the GitHub Action, Terraform)"},
        {newRuntimesCmd, "runtimes", "runtime",
         "List, inspect and register runtimes (built-in runtimes and runtime plugins)"},
        {newVersionCmd, "version", "", "Print the CLI and API versions"},
        {newImagesCmd, "images", "image",
         "Upload container images and WebAssembly modules into a region registry"},
        {newAuditCmd, "audit", "", "Read and export the audit log"},
        {newBindingsCmd, "bindings", "binding",
         "Manage data bindings: KV, object storage, Postgres and external credentials"},
        {newEnvironmentsCmd, "environments", "envs environment",
         "Manage a project's environments (dev, staging, …) and their secrets"},
        {newPromoteCmd, "promote", "",
         "Promote the version an environment runs to the next environment"},
        {newApprovalsCmd, "approvals", "approval",
         "Promotions waiting for approval: list, approve, reject, cancel"},
        {newGatewayCmd, "gateway", "gateways gw",
         "API gateways: route authentication, consumers, API keys, plans and usage"},
        {newGitCmd, "git", "",
         "Deploy from git: the project's Zelk remote, a connected repository, pull request previews"},
        {newPreviewsCmd, "previews", "preview", "Preview environments of pull and merge requests"},
        {newGlobalDNSCmd, "global-dns", "",
         "The global zone of global projects: its delegation records and DNS servers"},
        {newLoadTestCmd, "loadtest", "load-test",
         "Load tests of the project: run one, follow it, compare the last runs"},
        {newMCPCmd, "mcp", "",
         "Connect AI agents to the Zelk MCP server: client configuration, tokens, clients, tools"},
        {newMCPServerCmd, "mcp-server", "",
         "Serve a project as an MCP server behind Zelk's gateway (access, key, call log, inspector)"},
        {newMetricsCmd, "metrics", "",
         "Recorded metrics of the project: CPU, memory, requests, cold starts, sessions"},
        {newModelsCmd, "models", "model",
         "Hugging Face models, model services and the models a project uses"},
        {newTracesCmd, "traces", "trace",
         "Search and show the traces of a project; switch tracing and request replay"},
        {newUptimeCmd, "uptime", "",
         "Synthetic uptime checks of a project, their results and incidents"},
        {newAlertsCmd, "alerts", "alert",
         "Alert channels, rules, fired alerts and the delivery log"},
        {newStatusPageCmd, "status-page", "",
         "Show and change the organization's public status page"},
        {newOrgCmd, "org", "", "Export the organization to a package, import a package into it"},
        {newPrivateConnectionsCmd, "private-connections", "private-connection pconn",
         "Private connections to a managed PostgreSQL database (Skupper) of a project or an environment"},
        {newMembersCmd, "members", "member",
         "List the organization's members and change their roles"},
        {newRolesCmd, "roles", "role",
         "Built-in and custom roles, the default role and the permission catalog"},
        {newGroupsCmd, "groups", "group",
         "Groups (teams): members get the group's role and project access"},
        {newAccessCmd, "access", "", "Project access: a role for a user or group on one project"},
        {newRolloutCmd, "rollout", "rollouts",
         "Follow, promote, abort or roll back the blue-green or canary rollout of a deploy"},
        {newStrategyCmd, "strategy", "deploy-strategy",
         "How the project deploys: direct (default), blue-green or canary, with their options"},
        {newSandboxCmd, "sandbox", "sandboxes sbx", "Run commands and code in isolated sandboxes"},
        {newSecretStoresCmd, "secret-stores", "secret-store",
         "Secret stores of the organization (Vault / OpenBao, AWS, GCP, Azure)"},
        {newSecurityCmd, "security", "",
         "Supply-chain report of a project: SBOM, vulnerabilities, signature, deploy policy"},
        {newResidencyCmd, "residency", "",
         "Data residency: the regions your organization may deploy to"},
        {newShellCmd, "shell", "", "Open a shell in a pod of the project's live deployment"},
        {newTriggersCmd, "triggers", "trigger",
         "List and change what invokes the function: HTTP, schedule, queue, webhook, topic, …"},
        {newTopicsCmd, "topics", "topic",
         "Fan-out topics of the organization: list, create, delete, publish"},
        {newWorkflowsCmd, "workflows", "workflow wf",
         "Durable workflows: definitions, runs and events"},
};

// Cuts the text at each blank: "contexts ctx" gives {"contexts", "ctx"}, and "" gives an empty
// list because the loop ends at once on the terminator.
std::vector<std::string> splitAliases(const char* text) {
    std::vector<std::string> out;
    for (const char* p = text; *p;) {
        const char* end = p;
        while (*end && *end != ' ') end++;
        out.emplace_back(p, end);
        // Steps over the blank, or stays on the terminator so that the loop ends instead of
        // reading past the text. Exactly one blank may separate two names: a doubled or leading
        // one would add an empty alias.
        p = *end ? end + 1 : end;
    }
    return out;
}

}  // namespace

// Turns failed argument checks into usage errors for a whole subtree, by wrapping the check of
// this command and then descending into its children. NewRoot calls it for the tree it has built,
// and again for a lazy command once that is constructed. A command without a check of its own is
// left as it is, but its children are still visited.
void wrapArgs(cli::Command& cmd) {
    if (cmd.Args) {
        // The closure owns a copy of the former check, which it needs because the next statement
        // overwrites cmd.Args.
        cli::ArgsFunc inner = cmd.Args;
        cmd.Args = [inner](cli::Command& c, const std::vector<std::string>& args) {
            try {
                inner(c, args);
            } catch (const usageError&) {
                // A usage error already has its final text. Letting it through also makes a second
                // wrapping harmless: the outer layer finds the inner layer's usageError and adds
                // no further help line.
                throw;
            } catch (const std::exception& e) {
                // The line break from seeHelp survives printing, because reportError escapes
                // control characters but keeps line breaks and tabs. For a check failing with
                // "accepts 1 arg", the user sees that message and the hint on the next line.
                throw usageError(e.what() + seeHelp(c));
            }
        };
    }
    // Borrowed pointers; the command still owns its children, so they must stay in place until the
    // recursion is done.
    std::vector<cli::Command*> children;
    for (const auto& ch : cmd.Commands()) children.push_back(ch.get());
    std::sort(children.begin(), children.end(),
              [](cli::Command* a, cli::Command* b) { return a->Name() < b->Name(); });
    for (auto* ch : children) wrapArgs(*ch);
}

// Builds the tree in a set order: root texts and hooks, global flags, the table's commands as
// placeholders, registered commands in full, then the wrapping of argument checks. The hooks and
// the lazy constructors keep a reference to app, which therefore has to live as long as the
// returned root.
std::unique_ptr<cli::Command> NewRoot(App& app) {
    auto root = std::make_unique<cli::Command>();
    root->Use = "zelk";
    root->Short = "Deploy and run functions and containers on Zelk";
    root->Long =
        "zelk is the command line of the Zelk serverless platform, which runs functions and\n"
        "containers on Kubernetes and Knative.\n"
        "\n"
        "Log in with `zelk login`, scaffold a project with `zelk init`, run it locally with\n"
        "`zelk dev` and ship it with `zelk deploy`.";

    // The format is checked here and not while the flag is parsed, so a value the parser accepts
    // as plain text, such as `-o xml`, is still refused as a usage error with exit code 2.
    root->PersistentPreRun = [&app](cli::Command&, const std::vector<std::string>&) {
        const std::string& f = app.OutputFmt;
        if (f == "table" || f == "json" || f == "yaml") return;
        // `-o ""` parses as a valid string, so the flag's default does not apply; the field is set
        // to table here for the code that reads it later.
        if (f.empty()) {
            app.OutputFmt = "table";
            return;
        }
        throw usageErrorf("unknown output format {} (table, json or yaml)", util::quote(f));
    };
    // The parser hands over the command it was reading flags for, so the hint points to that
    // command's help rather than the root's. Throwing usageError gives exit code 2.
    root->OnFlagError = [](cli::Command& c, const std::string& msg) {
        throw usageError(msg + seeHelp(c));
    };

    // Parsing writes straight into app. A lazy command's constructor may run before or after that,
    // so code that needs these values should read them when the command runs.
    auto& pf = root->PersistentFlags();
    pf.StringVar(&app.ContextName, "context", "", "",
                 "context to use (default: the current context, or $ZELK_CONTEXT)");
    pf.StringVar(&app.OutputFmt, "output", "o", "table", "output format: table, json or yaml");
    pf.BoolVar(&app.Debug, "debug", "", false, "print the HTTP trace (token redacted) to stderr");
    pf.BoolVar(&app.Quiet, "quiet", "q", false, "print no progress messages");
    pf.StringVar(&app.ProjectRef, "project", "p", "",
                 "project name or id (default: $ZELK_PROJECT, or name in zelk.yaml)");
    // The value form is changed for this flag alone; the other text flags here keep the default
    // form.
    pf.StringVar(&app.Dir, "dir", "", "",
                 "project directory holding zelk.yaml (default: the working directory)").form = cli::ValueForm::Bytes;

    for (const auto& top : kTopLevelCommands) {
        // The placeholder carries just what finding and listing a command takes: name, other names
        // and summary. It has no flags, subcommands or run function, so those come from the
        // constructed command.
        auto placeholder = std::make_unique<cli::Command>();
        placeholder->Use = top.name;
        placeholder->Aliases = splitAliases(top.aliases);
        placeholder->Short = top.summary;
        // The function pointer is copied into the closure, while app is captured by reference. The
        // closure may run long after this loop, during parsing or help.
        root->AddLazyCommand(std::move(placeholder), [&app, make = top.make] {
            auto cmd = make(app);
            // The real command does not exist yet when the root is wrapped below, so it must be
            // wrapped here. Without this its failed argument checks would lack the help line, and
            // those whose text has none of the prefixes isParserUsageError knows would exit with 1
            // instead of 2.
            wrapArgs(*cmd);
            return cmd;
        });
    }
    // Built on the spot, so these constructors run on each start, even for a command line that
    // uses another command. Their checks are wrapped by the call below.
    for (const auto& ctor : registeredCommands()) root->AddCommand(ctor(app));

    // Comes last so that the registered commands are already attached; one added after this call
    // would keep its plain argument errors.
    wrapArgs(*root);
    return root;
}

}  // namespace zelk::cmd
