// `zelk audit`: the organisation's audit log. Lists the newest events with filters, shows one
// event, streams every matching event as CSV or JSON, and shows or changes the retention.
#include <memory>
#include <string>

#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/replacing_file.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// The filter flags, which `ls` and `export` each register for themselves.
struct auditFlags {
    std::string actor, action, targetType, targetID, target, result, since, until, requestID, query, tenant;
    bool project = false;

    void registerOn(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&actor, "actor", "", "", "user id, or part of the name or e-mail");
        f.StringVar(&action, "action", "", "", "action (project.update), prefix (project.*) or comma-separated list");
        f.StringVar(&targetType, "target-type", "", "", "target type (project, binding, role, …)");
        f.StringVar(&targetID, "target-id", "", "", "target id");
        f.StringVar(&target, "target", "", "", "part of the target's name");
        f.StringVar(&result, "result", "", "", "success, denied or failure");
        f.StringVar(&since, "since", "", "", "events from this time on: RFC 3339 or a duration back from now (24h, 7d)");
        f.StringVar(&until, "until", "", "", "events up to this time: RFC 3339 or a duration back from now");
        f.StringVar(&requestID, "request-id", "", "", "the X-Request-ID of an API request");
        f.StringVar(&query, "query", "", "", "free text (action, actor, target, IP address)");
        f.StringVar(&tenant, "tenant", "", "", "tenant id, or platform (platform administrators outside a tenant)");
        f.BoolVar(&project, "this-project", "", false, "only events of the project (--project, $ZELK_PROJECT or zelk.yaml)");
    }

    // Checks in a fixed order, so the first fault found is the one reported.
    api::AuditFilter filter(std::stop_token ctx, App& app) const {
        api::AuditFilter f;
        f.Actor = actor;
        f.Action = action;
        f.TargetType = targetType;
        f.TargetID = targetID;
        f.Target = target;
        f.Result = result;
        f.RequestID = requestID;
        f.Query = query;
        f.TenantID = tenant;
        if (!result.empty() && result != "success" && result != "denied" && result != "failure")
            throw usageErrorf("--result must be success, denied or failure");
        f.From = auditTime("--since", since);
        f.To = auditTime("--until", until);
        if (project) {
            if (!targetType.empty() || !targetID.empty())
                throw usageErrorf("--this-project sets the target; leave out --target-type and --target-id");
            auto [client, p] = app.Project(ctx);
            f.TargetType = "project";
            f.TargetID = p.ID;
        }
        return f;
    }
};

struct AuditLsOptions {
    auditFlags filters;
    int limit = 25;
};

struct AuditExportOptions {
    auditFlags filters;
    std::string format = "csv";
    std::string file;
};

// The actor's name, e-mail or id, with its type unless it is a user.
std::string auditActorText(const api::AuditActor& a) {
    std::string who = !a.Name.empty() ? a.Name : !a.Email.empty() ? a.Email : a.ID.String();
    if (who.empty()) return a.Type;
    if (a.Type.empty() || a.Type == "user") return who;
    return who + " (" + a.Type + ")";
}

std::string auditTargetText(const std::optional<api::AuditTarget>& t) {
    if (!t) return "-";
    const std::string& what = !t->Name.empty() ? t->Name : t->ID.String();
    if (what.empty()) return t->Type;
    return t->Type + " " + what;
}

void runAuditLs(std::stop_token ctx, App& app, const AuditLsOptions& o) {
    if (o.limit < 1 || o.limit > 100)
        throw usageErrorf("--limit must be between 1 and 100 (zelk audit export writes more)");
    api::AuditFilter f = o.filters.filter(ctx, app);
    f.PerPage = o.limit;
    auto c = app.Client();
    api::AuditPage page = api::ListAuditEvents(*c, ctx, f);
    app.Printer().Print(page, [&](output::TableWriter& t) {
        t.Header("TIME", "ACTOR", "ACTION", "RESULT", "TARGET", "ID");
        for (const auto& e : page.Events)
            t.Row(e.OccurredAt, auditActorText(e.Actor), e.Action, e.Result, auditTargetText(e.Target), e.ID);
        if (static_cast<int64_t>(page.Events.size()) < page.Page.Total)
            t.Note("{} of {} events; narrow the filters or use `zelk audit export`.", page.Events.size(),
                   page.Page.Total);
    });
}

void runAuditGet(std::stop_token ctx, App& app, const std::string& id) {
    auto c = app.Client();
    api::AuditEvent e = api::GetAuditEvent(*c, ctx, id);
    app.Printer().Print(e, [&](output::TableWriter& t) {
        t.KV("ID", e.ID);
        t.KV("Time", e.OccurredAt);
        t.KV("Actor", auditActorText(e.Actor));
        if (!e.Actor.AuthMethod.empty()) t.KV("Auth", e.Actor.AuthMethod);
        if (e.Actor.Impersonator) t.KV("Impersonator", e.Actor.Impersonator->Name);
        t.KV("Action", e.Action);
        t.KV("Result", e.Result);
        t.KV("Target", auditTargetText(e.Target));
        if (!e.HTTPMethod.empty()) t.KV("Request", fmt::format("{} {} → {}", e.HTTPMethod, e.Route, e.StatusCode));
        if (!e.IPAddress.empty()) t.KV("IP address", e.IPAddress);
        if (!e.RequestID.empty()) t.KV("Request id", e.RequestID);
        std::string meta = util::trimmed(e.Metadata.bytes);
        if (!meta.empty() && meta != "{}" && meta != "[]" && meta != "null") t.KV("Metadata", meta);
    });
}

// The export goes to a temporary file beside the target, readable by the owner alone (it
// holds e-mail and IP addresses), and replaces the target only once the whole body arrived.
void runAuditExport(std::stop_token ctx, App& app, const AuditExportOptions& o) {
    if (o.format != "csv" && o.format != "json") throw usageErrorf("--format must be csv or json");
    api::AuditFilter f = o.filters.filter(ctx, app);
    auto c = app.Client();
    const bool toFile = !o.file.empty() && o.file != "-";
    api::Download d;
    if (!toFile) {
        d.W = app.Out;
        api::ExportAuditEvents(*c, ctx, f, o.format, d);
        app.Out->flush();
        return;
    }
    util::ReplacingFile out(o.file, true);
    d.W = &out.stream();
    api::ExportAuditEvents(*c, ctx, f, o.format, d);
    out.commit();
    app.Progress("Exported {} bytes ({}) to {}.", d.Bytes, o.format, o.file);
}

std::string retentionText(int64_t days) { return days == 0 ? "forever" : fmt::format("{} days", days); }

void printAuditSettings(App& app, const api::AuditSettings& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Retention", retentionText(s.RetentionDays));
        t.KV("Longest retention", retentionText(s.MaxDays));
        t.KV("Forwarded to an external sink", s.ForwardEnabled ? "yes" : "no");
        t.KV("You can change it", s.CanUpdate ? "yes" : "no");
    });
}

std::unique_ptr<cli::Command> newAuditSettingsCmd(App& app) {
    auto settings = std::make_unique<cli::Command>();
    settings->Use = "settings";
    settings->Short = "How long audit events are kept, and whether they are forwarded";
    settings->Long =
        "Show how long audit events are kept. The retention applies to the whole installation: a daily\n"
        "job deletes events older than it (0 keeps them forever). Reading needs audit.view; changing\n"
        "it needs settings.manage on a single-tenant installation, and a platform administrator\n"
        "outside any organization on one with several organizations.";
    settings->Example = "  zelk audit settings\n  zelk audit settings set --retention-days 730";
    settings->Args = cli::NoArgs();
    settings->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto c = app.Client();
        printAuditSettings(app, api::GetAuditSettings(*c, cmd.Context()));
    };

    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Change how many days audit events are kept (0 = forever)";
    set->Args = cli::NoArgs();
    auto days = std::make_shared<int64_t>(0);
    set->Flags().Int64Var(days.get(), "retention-days", "", 0, "days events are kept (0 = forever)");
    set->Run = [&app, days](cli::Command& cmd, const std::vector<std::string>&) {
        if (!cmd.Flags().Changed("retention-days"))
            throw usageErrorf("give --retention-days (0 keeps events forever)");
        if (*days < 0) throw usageErrorf("--retention-days must be 0 (forever) or more");
        auto c = app.Client();
        api::AuditSettings s = api::SetAuditRetention(*c, cmd.Context(), *days);
        app.Progress("Audit events are kept {}.", retentionText(s.RetentionDays));
        printAuditSettings(app, s);
    };
    settings->AddCommand(std::move(set));
    return settings;
}

}  // namespace

std::unique_ptr<cli::Command> newAuditCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "audit";
    group->Short = "Read and export the audit log";
    group->Long =
        "The audit log records who did what in the organization: sign-ins, project and secret changes\n"
        "(names only, never values), deployments, roles and access, and settings. It is append-only.\n"
        "Listing events needs audit.view; exporting them needs audit.export.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runAuditLs(cmd.Context(), app, AuditLsOptions{});
    };

    auto ls = std::make_unique<cli::Command>();
    auto lo = std::make_shared<AuditLsOptions>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the newest events";
    ls->Example =
        "  zelk audit ls\n"
        "  zelk audit ls --action 'project.*' --since 7d\n"
        "  zelk audit ls --this-project --limit 100 -o json\n"
        "  zelk audit ls --actor ada --result denied";
    ls->Args = cli::NoArgs();
    lo->filters.registerOn(*ls);
    ls->Flags().IntVar(&lo->limit, "limit", "", 25, "number of events (1-100)");
    ls->Run = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) { runAuditLs(cmd.Context(), app, *lo); };
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get ID";
    get->Short = "Show one event with its metadata";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runAuditGet(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(get));

    auto exp = std::make_unique<cli::Command>();
    auto eo = std::make_shared<AuditExportOptions>();
    exp->Use = "export";
    exp->Short = "Export the matching events as CSV or JSON";
    exp->Long =
        "Stream the events matching the filters, newest first and up to the API's export limit\n"
        "(100 000 by default), to --file or standard output. A file is replaced only once the whole\n"
        "export arrived, and is readable by you alone. Needs audit.export.";
    exp->Example =
        "  zelk audit export --since 30d --file audit.csv\n"
        "  zelk audit export --format json --action project.create,project.delete > audit.json";
    exp->Args = cli::NoArgs();
    eo->filters.registerOn(*exp);
    exp->Flags().StringVar(&eo->format, "format", "", "csv", "csv or json");
    exp->Flags().StringVar(&eo->file, "file", "", "", "write to this file (default: stdout)");
    exp->Run = [&app, eo](cli::Command& cmd, const std::vector<std::string>&) {
        runAuditExport(cmd.Context(), app, *eo);
    };
    group->AddCommand(std::move(exp));

    group->AddCommand(newAuditSettingsCmd(app));
    return group;
}

}  // namespace zelk::cmd
