// Registry rows of the audit log: events, their export and the retention settings. Residency
// and the organisation's security policy are rows of the security family.
#include "api/audit/audit.hpp"
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Adds the audit log and its settings to the registry. The event list and the export take the same
// filter keys and differ in one added key: withPerPage() gives the list per_page, withFormat()
// gives the export format. Both helpers take their list by value, so the shared filter keys stay
// as they are.
Fields withPerPage(Fields keys) {
    keys.push_back("per_page");
    return keys;
}

Fields withFormat(Fields keys) {
    keys.push_back("format");
    return keys;
}

}  // namespace

void appendAuditContract(std::vector<Endpoint>& rows) {
    const Fields events = {"server/audit/events"};
    const Fields settings = {"server/audit/settings"};
    // Reading and changing the settings answer with the same shape, though only retention_days can
    // be sent.
    const Fields settingsAnswer = {"retention_days", "max_days", "forward_enabled", "can_update"};
    // The filter names come from the audit code, so a filter added there reaches both rows without
    // a change here.
    const Fields& keys = auditFilterKeys();
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/audit-events",
         .Query = withPerPage(keys),
         .Response = cat({prefix("data[].", auditEventFields()),
                          {"meta.current_page", "meta.last_page", "meta.per_page", "meta.total", "meta.can_export",
                           "meta.scope"}}),
         .Sources = events,
         .Permission = "audit.view"},
        {.Method = "GET",
         .Path = "/audit-events/{id}",
         .Response = prefix("data.", auditEventFields()),
         .Sources = events,
         .Permission = "audit.view"},
        {.Method = "GET",
         .Path = "/audit-events/export",
         .Query = withFormat(keys),
         .Sources = {"server/audit/export"},
         .Permission = "audit.export"},
        {.Method = "GET", .Path = "/audit-settings", .Response = settingsAnswer, .Permission = "audit.view"},
        {.Method = "PUT",
         .Path = "/audit-settings",
         .Request = {"retention_days"},
         .Response = settingsAnswer,
         .Sources = settings,
         .Permission = "settings.manage"},
    });
}

}  // namespace zelk::api
