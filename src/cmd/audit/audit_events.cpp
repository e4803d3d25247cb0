/*
 * Turns the filter flags into an API filter, lists one page of matching events and renders actors
 * and targets as text. registerOn ties the flags to the struct's own fields, so it has to run
 * before parsing and filter after it. runAuditLs calls filter, adds the page size and prints the
 * answer, with the two text functions filling its table rows.
 */
#include "cmd/audit/audit_events.hpp"

#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// The flags keep pointers to these members, so the object must stay at its address until the
// command has parsed and run.
void auditFlags::registerOn(cli::Command& cmd) {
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

api::AuditFilter auditFlags::filter(std::stop_token ctx, App& app) const {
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
    // Both times are converted before app.Project runs, so a fault in them is reported ahead of
    // one in the project lookup.
    f.From = auditTime("--since", since);
    f.To = auditTime("--until", until);
    if (project) {
        // The project fills in type and id itself, so either flag beside --this-project is refused
        // rather than silently overwritten. --target, a part of the name, may still be combined
        // with it.
        if (!targetType.empty() || !targetID.empty())
            throw usageErrorf("--this-project sets the target; leave out --target-type and --target-id");
        auto [client, p] = app.Project(ctx);
        f.TargetType = "project";
        f.TargetID = p.ID;
    }
    return f;
}

std::string auditActorText(const api::AuditActor& a) {
    // The name wins over the e-mail and the e-mail over the id. A name "ci" of type "token" gives
    // "ci (token)", while type "user" or an empty type gives just "ci".
    std::string who = !a.Name.empty() ? a.Name : !a.Email.empty() ? a.Email : a.ID.String();
    if (who.empty()) return a.Type;
    if (a.Type.empty() || a.Type == "user") return who;
    return who + " (" + a.Type + ")";
}

std::string auditTargetText(const std::optional<api::AuditTarget>& t) {
    if (!t) return "-";
    // Type "project" with the name "shop" reads "project shop". The id stands in for an empty
    // name, and with neither the type is returned alone.
    const std::string& what = !t->Name.empty() ? t->Name : t->ID.String();
    if (what.empty()) return t->Type;
    return t->Type + " " + what;
}

void runAuditLs(std::stop_token ctx, App& app, const AuditLsOptions& o) {
    // Checked first, so a bad limit is reported before filter can look up a project.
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
        // With 25 events on the page and a Total of 140, the note starts "25 of 140 events"; when
        // the page holds them all, there is no note.
        if (static_cast<int64_t>(page.Events.size()) < page.Page.Total)
            t.Note("{} of {} events; narrow the filters or use `zelk audit export`.", page.Events.size(),
                   page.Page.Total);
    });
}

}  // namespace zelk::cmd
