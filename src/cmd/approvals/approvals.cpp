// `zelk approvals`: promotions that wait for an approver; the group alone lists them like ls.
#include "cmd/approvals/approvals.hpp"

#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/helpers/helpers.hpp"

namespace zelk::cmd {

namespace {

const char* kApprovalsLong =
    "Promotions into an environment that requires approval (production by default) wait for\n"
    "someone with environments.approve on the project who did not request them. `zelk approvals`\n"
    "lists those of every project you may see; approve deploys the promotion.";

}  // namespace

std::unique_ptr<cli::Command> newApprovalsCmd(App& app) {
    // One string shared by the group and ls: --status given to either is stored here. The shared
    // pointer keeps it alive after this function returns, when the commands run.
    auto status = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "approvals";
    group->Aliases = {"approval"};
    group->Short = "Promotions waiting for approval: list, approve, reject, cancel";
    group->Long = kApprovalsLong;
    group->Args = cli::NoArgs();
    // app is held by reference and must outlive the command tree; status is copied as a pointer,
    // so the value is read when the command runs, after its flags are parsed.
    group->Run = [&app, status](cli::Command& c, const std::vector<std::string>&) {
        runApprovalsLs(c.Context(), app, *status);
    };

    auto ls = newApprovalsLsCmd(app, status);
    // Must come before the move below, which leaves ls null.
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));
    group->AddCommand(newApprovalsApproveCmd(app));
    group->AddCommand(newApprovalsRejectCmd(app));
    group->AddCommand(newApprovalsCancelCmd(app));
    return group;
}

}  // namespace zelk::cmd
