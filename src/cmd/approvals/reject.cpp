// `zelk approvals reject`: reject a promotion that waits for approval.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/approvals/approvals.hpp"

namespace zelk::cmd {

// Registers only --comment, so the wait and timeout in the DecideOptions that reach runDecide keep
// their defaults.
std::unique_ptr<cli::Command> newApprovalsRejectCmd(App& app) {
    auto o = std::make_shared<DecideOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "reject ID";
    cmd->Args = cli::ExactArgs(1);
    cmd->Short = "Reject a promotion that waits for approval";
    cmd->Flags().StringVar(&o->comment, "comment", "", "", "recorded with the decision");
    // Holding o by value keeps the string behind --comment alive after this function returns.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDecide(c.Context(), app, "reject", *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
