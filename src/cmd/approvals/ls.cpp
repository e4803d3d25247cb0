// `zelk approvals ls`: the promotions that wait for approval, or those of another status.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/approvals/approvals.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newApprovalsLsCmd(App& app, std::shared_ptr<std::string> status) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List promotions waiting for approval (--status all: every promotion)";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(status.get(), "status", "", "",
                          "status to list: pending_approval (default), deployed, rejected, \u2026 or all");
    ls->Run = [&app, status](cli::Command& c, const std::vector<std::string>&) {
        runApprovalsLs(c.Context(), app, *status);
    };
    return ls;
}

}  // namespace zelk::cmd
