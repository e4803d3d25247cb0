// `zelk sandbox`: the group and its subcommands, in the order help lists them.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

// Builds the parent command and hangs the subcommands under it, setting no Run of its own here, so
// the work lies in the children. Each constructor gets the same App by reference, and the handlers
// of rm and run keep that reference until they are called, so the App must outlive the returned
// tree. The caller owns the tree through the returned pointer.
std::unique_ptr<cli::Command> newSandboxCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "sandbox";
    c->Aliases = {"sandboxes", "sbx"};
    c->Short = "Run commands and code in isolated sandboxes";
    c->Long =
        "Sandboxes are short-lived isolated pods (a Kata Containers micro-VM or gVisor) of your\n"
        "organization: create one, run commands and code in it with streamed output, copy files in\n"
        "and out, and remove it again. A sandbox ends at its TTL or after its idle timeout.";
    // The lines share one shell variable and depend on their order: create fills SBX, and rm comes
    // last as it ends the sandbox the others use. Its --yes skips the confirmation rm asks for
    // otherwise.
    c->Example =
        "  SBX=$(zelk sandbox create --runtime python --ttl 30m)\n"
        "  zelk sandbox exec $SBX -- python3 -c 'print(6*7)'\n"
        "  zelk sandbox cp ./data $SBX:/workspace/data\n"
        "  zelk sandbox run analysis.py --sandbox $SBX --outputs ./charts\n"
        "  zelk sandbox rm $SBX --yes";
    c->AddCommand(newSandboxCreateCmd(app));
    c->AddCommand(newSandboxLsCmd(app));
    c->AddCommand(newSandboxGetCmd(app));
    c->AddCommand(newSandboxRmCmd(app));
    c->AddCommand(newSandboxExecCmd(app));
    // Works without a prior create: with no --sandbox it makes its own sandbox, removed afterwards
    // unless --keep is given.
    c->AddCommand(newSandboxRunCmd(app));
    c->AddCommand(newSandboxFilesCmd(app));
    c->AddCommand(newSandboxCpCmd(app));
    c->AddCommand(newSandboxLogsCmd(app));
    c->AddCommand(newSandboxPsCmd(app));
    c->AddCommand(newSandboxStartCmd(app));
    c->AddCommand(newSandboxKillCmd(app));
    c->AddCommand(newSandboxPauseCmd(app));
    c->AddCommand(newSandboxResumeCmd(app));
    c->AddCommand(newSandboxExtendCmd(app));
    c->AddCommand(newSandboxKeepaliveCmd(app));
    c->AddCommand(newSandboxTerminalCmd(app));
    c->AddCommand(newSandboxNetworkCmd(app));
    c->AddCommand(newSandboxRegionsCmd(app));
    c->AddCommand(newSandboxPoolsCmd(app));
    c->AddCommand(newSandboxQuotasCmd(app));
    c->AddCommand(newSandboxUsageCmd(app));
    c->AddCommand(newSandboxMetricsCmd(app));
    return c;
}

}  // namespace zelk::cmd
