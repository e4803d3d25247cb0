// `zelk approvals approve`: approve a promotion and deploy it, optionally waiting until it is live.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/approvals/approvals.hpp"

namespace zelk::cmd {

// Ties the flags to a shared DecideOptions, which the handler passes to runDecide with the verb
// "approve" and the promotion's ID.
std::unique_ptr<cli::Command> newApprovalsApproveCmd(App& app) {
    auto o = std::make_shared<DecideOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "approve ID";
    cmd->Args = cli::ExactArgs(1);
    cmd->Short = "Approve a promotion and deploy it (environments.approve; not your own)";
    cmd->Flags().StringVar(&o->comment, "comment", "", "", "recorded with the decision");
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the promoted deployment is live");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait");
    // The flags write through raw pointers into *o, so the handler's copy of the shared_ptr keeps
    // the options alive once this function has returned. app is held by reference and must outlive
    // the command.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDecide(c.Context(), app, "approve", *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
