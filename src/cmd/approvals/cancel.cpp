// `zelk approvals cancel`: withdraw a promotion you requested.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/approvals/approvals.hpp"

namespace zelk::cmd {

// Registers no flags of its own, so runDecide gets the verb "cancel", the ID and a DecideOptions
// left at its defaults.
std::unique_ptr<cli::Command> newApprovalsCancelCmd(App& app) {
    auto o = std::make_shared<DecideOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "cancel ID";
    cmd->Args = cli::ExactArgs(1);
    cmd->Short = "Withdraw a promotion you requested";
    // args[0] relies on the ExactArgs(1) rule set above.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDecide(c.Context(), app, "cancel", *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
