// Registry rows of the rightsizing recommendations: the organisation's list, one project's
// state, and applying or dismissing a recommendation.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Declares the rightsizing endpoints as data: each row names a method, a path, the keys of its
// answer and the permission it asks for. The recommendation keys are written once as bare dotted
// names, and the append function puts "data[]." before them for the organisation's list and
// "data." before them for a single project. A key added to the shared list therefore shows up in
// all four rows at once. No recommendation is computed here; the function only adds rows to the
// vector its caller passes in.
const Fields& rightsizingFields() {
    static const Fields f = {
        "id", "project_id", "project.id", "project.name", "project.slug", "project.service_type", "region_id",
        "status", "direction", "current.cpu_m", "current.memory_mb", "recommended.cpu_m", "recommended.memory_mb",
        "changes.cpu", "changes.memory", "reasons", "evidence.window_days", "evidence.from", "evidence.to",
        "evidence.days", "evidence.sessions", "evidence.always_on", "evidence.memory_max_mb",
        "evidence.memory_p95_mb", "evidence.memory_basis", "evidence.memory_margin", "evidence.memory_near_limit",
        "evidence.cpu_max_m", "evidence.cpu_p95_m", "evidence.cpu_basis", "evidence.cpu_margin",
        "evidence.oom_kills", "evidence.throttled_ratio", "freed.cpu_m", "freed.memory_mb", "freed.pods",
        "freed.always_on", "freed.peak_cpu_m", "freed.peak_memory_mb", "savings.basis", "savings.monthly",
        "savings.currency", "savings.allocation", "savings.freed_allocation", "blocked.code", "blocked.message",
        "computed_at", "snoozed_until", "decided_at", "applied_version_id",
    };
    return f;
}

}  // namespace

// Adds to the end and leaves rows already in the vector in place, so a second call on the same
// vector would register the four rows twice. Reading asks for metrics.view, applying and
// dismissing for projects.update.
void appendRightsizingContract(std::vector<Endpoint>& rows) {
    const Fields sources = {"server/rightsizing/recommendations", "server/rightsizing/recommender"};
    const Fields& fields = rightsizingFields();

    // In the project's GET row the bare "status" stands beside the prefixed keys, so that answer
    // has both a top-level "status" and the recommendation's own "data.status".
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/rightsizing",
         .Response = cat({prefix("data[].", fields),
                          prefix("summary.", {"count", "monthly_savings", "currency", "freed_memory_mb",
                                              "freed_cpu_m"})}),
         .Sources = sources,
         .Optional = true,
         .Permission = "metrics.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/rightsizing",
         .Response = cat({{"status", "reason", "pending_deploy"}, prefix("data.", fields),
                          prefix("collecting.", {"days", "required_days", "sessions", "required_sessions",
                                                 "window_days"})}),
         .Sources = sources,
         .Optional = true,
         .Permission = "metrics.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/rightsizing/apply",
         .Response = cat({prefix("data.", fields),
                          {"version.id", "version.number", "version.label", "deploy_required", "message"}}),
         .Sources = sources,
         .Optional = true,
         .Permission = "projects.update"},
        {.Method = "POST",
         .Path = "/projects/{project}/rightsizing/dismiss",
         .Request = {"snooze_days"},
         .Response = cat({prefix("data.", fields), {"message"}}),
         .Sources = sources,
         .Optional = true,
         .Permission = "projects.update"},
    });
}

}  // namespace zelk::api
