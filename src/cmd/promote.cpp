// `zelk promote`: moving the version one environment runs to another, or previewing what
// would change.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/environments/promotions.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/promotions/promotions.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Code describes the change as the target sees it: Code.From is the version the target runs now
// and Code.To the one it would receive. That is why the "From" row, which names the source
// environment, carries the label of Code.To.
void previewTable(output::TableWriter& t, const api::PromotionPreview& pv) {
    t.KV("From", pv.Source.Environment + " (" + versionLabel(pv.Code.To) + ")");
    t.KV("To", pv.Target.Environment + " (runs " + versionLabel(pv.Code.From) + ")");
    if (pv.Code.To && !pv.Code.To->Image.empty()) t.KV("Image", pv.Code.To->Image);
    t.KV("Approval", pv.RequiresApproval ? "required" : "not required");
    if (!pv.Problem.empty()) t.KV("Problem", pv.Problem);
    // Approval and problem rows are already written by now, so they show even when there is no
    // difference to list. Both the code and the configuration have to be unchanged to end here.
    if (!pv.Code.Changes && pv.Config.empty()) {
        t.Note("Nothing changes in {}.", pv.Target.Environment);
        return;
    }
    t.Header("CHANGES IN " + util::asciiUpper(pv.Target.Environment), "");
    if (pv.Code.Changes) t.Row("code", versionLabel(pv.Code.From) + kPromotionArrow + versionLabel(pv.Code.To));
    for (const auto& ch : pv.Config) t.Row(ch.Field, configChangeLine(ch));
}

// The values parsed from the flags. timeout bounds only the wait for the deployment, so a dry run,
// a pending approval and noWait never look at it.
struct PromoteOptions {
    std::string to, message;
    bool dryRun = false, noWait = false;
    Duration timeout = std::chrono::minutes(10);
};

// Runs one promotion to one of four ends: a preview, a promotion waiting for approval, one
// reported without waiting, or one followed until its deployment settles. Each of the first three
// returns early, so the order of the checks decides what is printed.
void runPromote(std::stop_token ctx, App& app, const PromoteOptions& o, const std::string& from) {
    auto [c, p] = app.Project(ctx);
    // The preview has to return before the Promote request below, since that request is what
    // starts the change.
    if (o.dryRun) {
        auto pv = withEnvironmentsErr([&] { return api::PreviewPromotion(*c, ctx, p.ID, from, o.to); });
        app.Printer().Print(pv, [&](output::TableWriter& t) { previewTable(t, pv); });
        return;
    }
    auto pr = withEnvironmentsErr([&] { return api::Promote(*c, ctx, p.ID, from, o.to, o.message); });
    // This object is the result handed to the printer on every path below. The promotion goes in
    // at once, and waitPromoted may add a deployment beside it.
    Json out = Json::object();
    out["promotion"] = pr;
    const std::string version = versionLabel(pr.Version);
    // Waiting for approval counts as success: the command prints what has to happen next and
    // returns without an error, whether or not noWait was given.
    if (pr.Status == "pending_approval") {
        app.Printer().Print(out, [&](output::TableWriter& t) {
            t.Note("Promotion {} of {} to {} waits for approval: someone with environments.approve other than you",
                   pr.ID, version, pr.Target);
            t.Note("approves it with {} (or in the console).", shellJoinQuoted({"zelk", "approvals", "approve", outside(pr.ID)}));
        });
        return;
    }
    // An empty DeploymentID leaves nothing to follow, so the status is reported as it stands, with
    // the server's message after it when there is one.
    if (pr.DeploymentID.empty() || o.noWait) {
        app.Printer().Print(out, [&](output::TableWriter& t) {
            t.Note("Promotion {}: {}{}", pr.ID, pr.Status, promotionStatusSuffix(pr));
        });
        return;
    }
    app.Progress("Promoting {} to {}", version, pr.Target);
    // The error is kept rather than thrown here so that the promotion and the last known
    // deployment are still printed. It is rethrown after the printing, which makes the command
    // fail.
    std::exception_ptr err = waitPromoted(ctx, app, *c, p.ID, pr.DeploymentID, o.timeout, out);
    app.Printer().Print(out, [&](output::TableWriter& t) {
        if (!err) t.Note("{} is live in {}.", version, pr.Target);
    });
    if (err) std::rethrow_exception(err);
}

const char* kPromoteLong =
    "Promote the version FROM runs \u2014 the same version and image, never built again \u2014 to the\n"
    "next environment of the pipeline (or --to), which runs it with its own configuration.\n"
    "--dry-run shows what would change: the code version and the config differences (env var\n"
    "names only). Into an environment that requires approval (production by default) the\n"
    "promotion waits for someone else with environments.approve (`zelk approvals`).";

const char* kPromoteExample =
    "  zelk promote staging --dry-run\n"
    "  zelk promote staging -m \"release 1.4\"\n"
    "  zelk promote dev --to staging";

}  // namespace

std::unique_ptr<cli::Command> newPromoteCmd(App& app) {
    // Flag parsing writes through pointers into this object and the Run callback reads it later,
    // both after this function has returned. The callback's shared pointer keeps it alive; app is
    // captured by reference and has to outlive the command.
    auto o = std::make_shared<PromoteOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "promote FROM";
    cmd->Short = "Promote the version an environment runs to the next environment";
    cmd->Long = kPromoteLong;
    cmd->Example = kPromoteExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->to, "to", "", "", "target environment (default: the next one in the pipeline)");
    f.StringVar(&o->message, "message", "m", "", "why (shown to the approver)");
    f.BoolVar(&o->dryRun, "dry-run", "", false, "only show what would change");
    f.BoolVar(&o->noWait, "no-wait", "", false, "return once the deployment started");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the deployment");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runPromote(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
