// The root command: global flags, the output-format check, flag and argument errors as usage
// errors, and the list of top-level commands.
#include <algorithm>

#include "cli/command.hpp"
#include "cmd/access/access.hpp"
#include "cmd/app/app.hpp"
#include "cmd/approvals/approvals.hpp"
#include "cmd/commands.hpp"
#include "cmd/env/env.hpp"
#include "cmd/environments/environments.hpp"
#include "cmd/errors.hpp"
#include "cmd/groups/groups.hpp"
#include "cmd/members/members.hpp"
#include "cmd/models/models.hpp"
#include "cmd/roles/roles.hpp"
#include "cmd/security/security.hpp"
#include "cmd/topics/topics.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "version/version.hpp"

namespace zelk::cmd {

// The registered top-level commands, added after the built-in ones. The list is filled once,
// in a fixed order, on first use; a command group of a later subsystem adds its line here.
std::vector<CommandCtor>& registeredCommands() {
    // The caller gets a reference to this one list, so an entry appended to it stays for later
    // calls. It shows in the command tree only if it is there before NewRoot walks the list.
    static std::vector<CommandCtor> list = {
        newAuditCmd,
        newBindingsCmd,
        newEnvironmentsCmd,
        newPromoteCmd,
        newApprovalsCmd,
        newGatewayCmd,
        newGitCmd,
        newPreviewsCmd,
        newGlobalDNSCmd,
        newLoadTestCmd,
        newMCPCmd,
        newMCPServerCmd,
        newMetricsCmd,
        newModelsCmd,
        newTracesCmd,
        newUptimeCmd,
        newAlertsCmd,
        newStatusPageCmd,
        newOrgCmd,
        newPrivateConnectionsCmd,
        newMembersCmd,
        newRolesCmd,
        newGroupsCmd,
        newAccessCmd,
        newRolloutCmd,
        newStrategyCmd,
        newSandboxCmd,
        newSecretStoresCmd,
        newSecurityCmd,
        newResidencyCmd,
        newShellCmd,
        newTriggersCmd,
        newTopicsCmd,
        newWorkflowsCmd,
    };
    return list;
}

// Version 1.4.0 on linux and amd64 gives "zelk-cli/1.4.0 (linux/amd64)".
std::string userAgent() {
    return "zelk-cli/" + version::Version() + " (" + version::OS() + "/" + version::Arch() + ")";
}

namespace {

// The leading line break puts the hint on a line of its own below the message, and the full
// command path makes it name the subcommand that failed, such as `zelk rollout status`.
std::string seeHelp(cli::Command& c) { return "\nSee '" + c.CommandPath() + " --help'."; }

// The built-in top-level commands, in the order help and completion expect them to be added.
std::vector<CommandCtor> builtinCommands() {
    return {
        newLoginCmd,
        newLogoutCmd,
        newWhoamiCmd,
        newContextCmd,
        newInitCmd,
        newDeployCmd,
        newProjectsCmd,
        newVersionsCmd,
        newRollbackCmd,
        newLogsCmd,
        newEnvCmd,
        newDomainsCmd,
        newNetworkCmd,
        newScaleCmd,
        newOpenCmd,
        newRegionsCmd,
        newStatusCmd,
        newDevCmd,
        newTokensCmd,
        newRuntimesCmd,
        newVersionCmd,
        newImagesCmd,
    };
}

}  // namespace

// Replaces the argument check of this command and, by recursion, of its subcommands, so that a
// failed check ends as a usage error with exit code 2. Commands attached after the call are not
// covered.
void wrapArgs(cli::Command& cmd) {
    if (cmd.Args) {
        // The old check is copied before cmd.Args is overwritten; a closure that read cmd.Args
        // instead would call itself without end.
        cli::ArgsFunc inner = cmd.Args;
        cmd.Args = [inner](cli::Command& c, const std::vector<std::string>& args) {
            try {
                inner(c, args);
            } catch (const usageError&) {
                // Passed on unchanged, so its text gets no second help line. This handler must
                // stand before the general one, which would catch a usageError too.
                throw;
            } catch (const std::exception& e) {
                // Only the message survives: the original type is replaced, and with it any exit
                // code ExitCode would have chosen for it.
                throw usageError(e.what() + seeHelp(c));
            }
        };
    }
    std::vector<cli::Command*> children;
    for (const auto& ch : cmd.Commands()) children.push_back(ch.get());
    // Sorts the local pointers only; the command keeps its children in the order they were added.
    std::sort(children.begin(), children.end(),
              [](cli::Command* a, cli::Command* b) { return a->Name() < b->Name(); });
    for (auto* ch : children) wrapArgs(*ch);
}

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

    root->PersistentPreRun = [&app](cli::Command&, const std::vector<std::string>&) {
        const std::string& f = app.OutputFmt;
        if (f == "table" || f == "json" || f == "yaml") return;
        // An explicit empty value, as in `--output ""`, becomes table, so code that runs after
        // this check finds one of the three names. Something like `yml` is refused below.
        if (f.empty()) {
            app.OutputFmt = "table";
            return;
        }
        throw usageErrorf("unknown output format {} (table, json or yaml)", util::quote(f));
    };
    root->OnFlagError = [](cli::Command& c, const std::string& msg) {
        throw usageError(msg + seeHelp(c));
    };

    // The flags are bound to fields of app, so app must outlive the root. The constructors called
    // below run before parsing and would see only defaults there; values from the command line can
    // be read once a command runs.
    auto& pf = root->PersistentFlags();
    pf.StringVar(&app.ContextName, "context", "", "",
                 "context to use (default: the current context, or $ZELK_CONTEXT)");
    pf.StringVar(&app.OutputFmt, "output", "o", "table", "output format: table, json or yaml");
    pf.BoolVar(&app.Debug, "debug", "", false, "print the HTTP trace (token redacted) to stderr");
    pf.BoolVar(&app.Quiet, "quiet", "q", false, "print no progress messages");
    pf.StringVar(&app.ProjectRef, "project", "p", "",
                 "project name or id (default: $ZELK_PROJECT, or name in zelk.yaml)");
    pf.StringVar(&app.Dir, "dir", "", "",
                 "project directory holding zelk.yaml (default: the working directory)");

    for (const auto& ctor : builtinCommands()) root->AddCommand(ctor(app));
    for (const auto& ctor : registeredCommands()) root->AddCommand(ctor(app));

    // Has to come after both loops, since it walks the tree as it stands at that moment.
    wrapArgs(*root);
    return root;
}

}  // namespace zelk::cmd
