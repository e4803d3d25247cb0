// The inbox list and the decisions of `zelk approvals`: the group alone and ls list, approve,
// reject and cancel decide.
#include <memory>
#include <utility>

#include "api/client.hpp"
#include "api/environments/promotions.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/approvals/approvals.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/promotions/promotions.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The client and the project a decision goes to: the project given (flag, variable or
// project file) without looking the promotion up, else the one the inbox names for the id.
std::pair<std::shared_ptr<api::Client>, std::string> promotionProject(std::stop_token ctx, App& app,
                                                                      const std::string& id) {
    bool named = false;
    // ProjectName throws when no project is given and also when the project file cannot be loaded.
    // Either way the inbox decides, so a decision needs only the id.
    try {
        named = !app.ProjectName().empty();
    } catch (const std::exception&) {
        named = false;
    }
    // Project resolves the name again and looks it up on the server; a failure there ends the
    // command instead of falling back to the inbox.
    if (named) {
        auto [c, p] = app.Project(ctx);
        return {c, p.ID};
    }
    auto c = app.Client();
    // Asks for "all" rather than the default status, so the search is not narrowed to one status
    // the caller did not choose.
    auto inbox = withEnvironmentsErr([&] { return api::ApprovalInbox(*c, ctx, "all"); });
    for (const auto& pr : inbox)
        if (pr.ID == id) return {c, pr.ProjectID};
    throw api::NotFoundError("promotion", id);
}

}  // namespace

void runApprovalsLs(std::stop_token ctx, App& app, const std::string& status) {
    auto c = app.Client();
    auto list = withEnvironmentsErr([&] { return api::ApprovalInbox(*c, ctx, status); });
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "PROJECT", "PROMOTION", "VERSION", "STATUS", "REQUESTED BY", "YOU MAY APPROVE");
        for (const auto& pr : list) {
            // The project's name may be absent or empty; the ID then fills the column.
            std::string project = pr.Project && !pr.Project->Name.empty() ? pr.Project->Name : pr.ProjectID;
            t.Row(pr.ID, project, pr.Source + kPromotionArrow + pr.Target, versionLabel(pr.Version), pr.Status,
                  output::Dash(pr.RequestedBy), pr.CanApprove ? "yes" : "");
        }
        if (list.empty()) t.Note("Nothing waits for approval.");
    });
}

void runDecide(std::stop_token ctx, App& app, const std::string& decision, const DecideOptions& o,
               const std::string& id) {
    auto [c, projectID] = promotionProject(ctx, app, id);
    // Cancel has its own call, which takes no comment, so o.comment is dropped for it.
    api::Promotion pr = decision == "cancel" ? api::CancelPromotion(*c, ctx, projectID, id)
                                             : api::decidePromotion(*c, ctx, projectID, id, decision, o.comment);
    Json out = Json::object();
    out["promotion"] = pr;
    // Holds a failed wait until the result is printed: the decision has already been made on the
    // server, and the user should see it before the error.
    std::exception_ptr err;
    bool waited = false;
    // Without a deployment ID there is nothing to wait for, so --wait has no effect then, nor on
    // reject or cancel.
    if (decision == "approve" && o.wait && !pr.DeploymentID.empty()) {
        err = waitPromoted(ctx, app, *c, projectID, pr.DeploymentID, o.timeout, out);
        waited = !err;
    }
    const std::string version = versionLabel(pr.Version);
    app.Printer().Print(out, [&](output::TableWriter& t) {
        // Only a wait that ended without error may say the version is live; otherwise the note
        // gives the status the decision call returned.
        if (waited) t.Note("Promotion {} approved: {} is live in {}.", pr.ID, version, pr.Target);
        else t.Note("Promotion {} of {} to {}: {}{}", pr.ID, version, pr.Target, pr.Status, promotionStatusSuffix(pr));
    });
    if (err) std::rethrow_exception(err);
}

}  // namespace zelk::cmd
