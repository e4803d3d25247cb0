// Registry rows of a project's monthly cost limit.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Adds the read, the change and the removal of a project's cost limit, which share one path, one
// permission and one answer.
void appendBillingContract(std::vector<Endpoint>& rows) {
    // Change and removal answer with the whole state as well, so a caller sees the new limit,
    // percent and state without a second read. Only amount, action and currency can be sent.
    const Fields answer = prefix(
        "data.", {"available", "currency", "period", "limit.amount", "limit.action", "limit.updated_by.id",
                  "limit.updated_by.name", "limit.updated_at", "month_to_date", "forecast", "days_elapsed",
                  "days_in_month", "percent", "warning_percent", "state", "warned_at", "reached_at", "stopped",
                  "can_manage", "can_resume", "checked_at"});
    const std::string_view path = "/projects/{project}/billing/cost-limit";
    const std::string_view perm = "projects.view";
    rows.insert(rows.end(), {
        {.Method = "GET", .Path = path, .Response = answer, .Optional = true, .Permission = perm},
        {.Method = "PUT", .Path = path, .Request = {"amount", "action", "currency"}, .Response = answer,
         .Optional = true, .Permission = perm},
        {.Method = "DELETE", .Path = path, .Response = answer, .Optional = true, .Permission = perm},
    });
}

}  // namespace zelk::api
