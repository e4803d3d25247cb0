// `zelk promote` and `zelk approvals`: moving the version one environment runs to another,
// previewing what would change, and deciding promotions that wait for an approver.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/deployments.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/environments/environments.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "output/yaml_writer.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "projectfile/text.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

constexpr const char* kArrow = " \u2192 ";


std::string sideText(const std::optional<Json>& v) {
    if (!v || v->is_null()) return "-";
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return util::shortestGeneral(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
    return util::encodeJSON(*v, {.sortKeys = true, .numbersAsDoubles = true});
}

std::string statusSuffix(const api::Promotion& p) {
    return p.StatusMessage.empty() ? "" : ": " + p.StatusMessage;
}

// Waits for the promoted deployment, adding it to `out` as `deployment` when the wait got one.
// Returns the wait's error, if any.
std::exception_ptr waitPromoted(std::stop_token ctx, App& app, const api::Client& c, const std::string& projectID,
                                const std::string& deploymentID, Duration timeout, Json& out) {
    std::optional<api::Deployment> last;
    std::exception_ptr err;
    try {
        api::WaitDeployment(c, ctx, projectID, deploymentID, app.waitOptions(timeout, "Deployment"), &last);
    } catch (...) {
        err = std::current_exception();
    }
    if (last) out["deployment"] = *last;
    return err;
}

void previewTable(output::TableWriter& t, const api::PromotionPreview& pv) {
    t.KV("From", pv.Source.Environment + " (" + versionLabel(pv.Code.To) + ")");
    t.KV("To", pv.Target.Environment + " (runs " + versionLabel(pv.Code.From) + ")");
    if (pv.Code.To && !pv.Code.To->Image.empty()) t.KV("Image", pv.Code.To->Image);
    t.KV("Approval", pv.RequiresApproval ? "required" : "not required");
    if (!pv.Problem.empty()) t.KV("Problem", pv.Problem);
    if (!pv.Code.Changes && pv.Config.empty()) {
        t.Note("Nothing changes in {}.", pv.Target.Environment);
        return;
    }
    t.Header("CHANGES IN " + projectfile::toUpperASCII(pv.Target.Environment), "");
    if (pv.Code.Changes) t.Row("code", versionLabel(pv.Code.From) + kArrow + versionLabel(pv.Code.To));
    for (const auto& ch : pv.Config) t.Row(ch.Field, configChangeLine(ch));
}

struct PromoteOptions {
    std::string to, message;
    bool dryRun = false, noWait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runPromote(std::stop_token ctx, App& app, const PromoteOptions& o, const std::string& from) {
    auto [c, p] = app.Project(ctx);
    if (o.dryRun) {
        auto pv = withEnvironmentsErr([&] { return api::PreviewPromotion(*c, ctx, p.ID, from, o.to); });
        app.Printer().Print(pv, [&](output::TableWriter& t) { previewTable(t, pv); });
        return;
    }
    auto pr = withEnvironmentsErr([&] { return api::Promote(*c, ctx, p.ID, from, o.to, o.message); });
    Json out = Json::object();
    out["promotion"] = pr;
    const std::string version = versionLabel(pr.Version);
    if (pr.Status == "pending_approval") {
        app.Printer().Print(out, [&](output::TableWriter& t) {
            t.Note("Promotion {} of {} to {} waits for approval: someone with environments.approve other than you",
                   pr.ID, version, pr.Target);
            t.Note("approves it with `zelk approvals approve {}` (or in the console).", pr.ID);
        });
        return;
    }
    if (pr.DeploymentID.empty() || o.noWait) {
        app.Printer().Print(out, [&](output::TableWriter& t) {
            t.Note("Promotion {}: {}{}", pr.ID, pr.Status, statusSuffix(pr));
        });
        return;
    }
    app.Progress("Promoting {} to {}", version, pr.Target);
    std::exception_ptr err = waitPromoted(ctx, app, *c, p.ID, pr.DeploymentID, o.timeout, out);
    app.Printer().Print(out, [&](output::TableWriter& t) {
        if (!err) t.Note("{} is live in {}.", version, pr.Target);
    });
    if (err) std::rethrow_exception(err);
}

// The client and the project a decision goes to: the project given (flag, variable or
// project file) without looking the promotion up, else the one the inbox names for the id.
std::pair<std::shared_ptr<api::Client>, std::string> promotionProject(std::stop_token ctx, App& app,
                                                                      const std::string& id) {
    bool named = false;
    try {
        named = !app.ProjectName().empty();
    } catch (const std::exception&) {
        named = false;
    }
    if (named) {
        auto [c, p] = app.Project(ctx);
        return {c, p.ID};
    }
    auto c = app.Client();
    auto inbox = withEnvironmentsErr([&] { return api::ApprovalInbox(*c, ctx, "all"); });
    for (const auto& pr : inbox)
        if (pr.ID == id) return {c, pr.ProjectID};
    throw api::NotFoundError("promotion", id);
}

void runApprovalsLs(std::stop_token ctx, App& app, const std::string& status) {
    auto c = app.Client();
    auto list = withEnvironmentsErr([&] { return api::ApprovalInbox(*c, ctx, status); });
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "PROJECT", "PROMOTION", "VERSION", "STATUS", "REQUESTED BY", "YOU MAY APPROVE");
        for (const auto& pr : list) {
            std::string project = pr.Project && !pr.Project->Name.empty() ? pr.Project->Name : pr.ProjectID;
            t.Row(pr.ID, project, pr.Source + kArrow + pr.Target, versionLabel(pr.Version), pr.Status,
                  output::Dash(pr.RequestedBy), pr.CanApprove ? "yes" : "");
        }
        if (list.empty()) t.Note("Nothing waits for approval.");
    });
}

struct DecideOptions {
    std::string comment;
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runDecide(std::stop_token ctx, App& app, const std::string& decision, const DecideOptions& o,
               const std::string& id) {
    auto [c, projectID] = promotionProject(ctx, app, id);
    api::Promotion pr = decision == "cancel" ? api::CancelPromotion(*c, ctx, projectID, id)
                                             : api::decidePromotion(*c, ctx, projectID, id, decision, o.comment);
    Json out = Json::object();
    out["promotion"] = pr;
    std::exception_ptr err;
    bool waited = false;
    if (decision == "approve" && o.wait && !pr.DeploymentID.empty()) {
        err = waitPromoted(ctx, app, *c, projectID, pr.DeploymentID, o.timeout, out);
        waited = !err;
    }
    const std::string version = versionLabel(pr.Version);
    app.Printer().Print(out, [&](output::TableWriter& t) {
        if (waited) t.Note("Promotion {} approved: {} is live in {}.", pr.ID, version, pr.Target);
        else t.Note("Promotion {} of {} to {}: {}{}", pr.ID, version, pr.Target, pr.Status, statusSuffix(pr));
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

const char* kApprovalsLong =
    "Promotions into an environment that requires approval (production by default) wait for\n"
    "someone with environments.approve on the project who did not request them. `zelk approvals`\n"
    "lists those of every project you may see; approve deploys the promotion.";

std::unique_ptr<cli::Command> newDecideCmd(App& app, const std::string& decision) {
    auto o = std::make_shared<DecideOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = decision + " ID";
    cmd->Args = cli::ExactArgs(1);
    if (decision == "approve") {
        cmd->Short = "Approve a promotion and deploy it (environments.approve; not your own)";
        cmd->Flags().StringVar(&o->comment, "comment", "", "", "recorded with the decision");
        cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the promoted deployment is live");
        cmd->Flags().DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait");
    } else if (decision == "reject") {
        cmd->Short = "Reject a promotion that waits for approval";
        cmd->Flags().StringVar(&o->comment, "comment", "", "", "recorded with the decision");
    } else {
        cmd->Short = "Withdraw a promotion you requested";
    }
    cmd->Run = [&app, o, decision](cli::Command& c, const std::vector<std::string>& args) {
        runDecide(c.Context(), app, decision, *o, args[0]);
    };
    return cmd;
}

}  // namespace

std::string versionLabel(const std::optional<api::PromotionVersion>& v) {
    if (!v) return "-";
    if (!v->Label.empty()) return v->Label;
    return fmt::format("v{}", v->Number);
}

std::string configChangeLine(const api::ConfigChange& c) {
    if (c.Added.empty() && c.Removed.empty() && c.Changed.empty()) return sideText(c.From) + kArrow + sideText(c.To);
    std::string out;
    auto part = [&](const char* mark, const std::vector<std::string>& names) {
        for (const auto& n : names) out += (out.empty() ? "" : " ") + std::string(mark) + n;
    };
    part("+", c.Added);
    part("-", c.Removed);
    part("~", c.Changed);
    return out;
}

std::unique_ptr<cli::Command> newPromoteCmd(App& app) {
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

std::unique_ptr<cli::Command> newApprovalsCmd(App& app) {
    auto status = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "approvals";
    group->Aliases = {"approval"};
    group->Short = "Promotions waiting for approval: list, approve, reject, cancel";
    group->Long = kApprovalsLong;
    group->Args = cli::NoArgs();
    group->Run = [&app, status](cli::Command& c, const std::vector<std::string>&) {
        runApprovalsLs(c.Context(), app, *status);
    };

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
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));
    for (const char* d : {"approve", "reject", "cancel"}) group->AddCommand(newDecideCmd(app, d));
    return group;
}

}  // namespace zelk::cmd
