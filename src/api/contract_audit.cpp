// Registry rows of the audit log (events, their export and the retention settings), and of
// data residency with the organisation's security policy.
#include "api/audit/audit.hpp"
#include "api/contract.hpp"

namespace zelk::api {

namespace {

// Takes the list by value on purpose: the push changes a private copy, and the caller's list stays
// usable for other rows. With keys {a, b} the result is {a, b, per_page}. A reference parameter
// would let one row's extra key leak into the next.
Fields withPerPage(Fields keys) {
    keys.push_back("per_page");
    return keys;
}

// Same copy-then-append scheme for the export row. Because it starts from the untouched filter
// list, the export gets "format" but not "per_page".
Fields withFormat(Fields keys) {
    keys.push_back("format");
    return keys;
}

// Internal linkage through the unnamed namespace keeps this name from clashing with an equally
// named helper in another source. The list is built on the first call and then shared by
// reference, and the GET and PUT policy rows both prefix it with "data.".
const Fields& policyFields() {
    static const Fields fields = {"tenant_id", "residency_enforced", "allowed_region_ids", "allowed_locations",
                                  "default_region_id", "restricted", "gate_mode", "gate_max_critical",
                                  "gate_max_high", "gate_require_scan", "updated_by", "updated_at",
                                  "regions[].id", "regions[].name", "regions[].data_location",
                                  "regions[].region_mode", "locations", "abilities.residency", "abilities.gate"};
    return fields;
}

}  // namespace

void appendAuditContract(std::vector<Endpoint>& rows) {
    const Fields events = {"server/audit/events"};
    const Fields settings = {"server/audit/settings"};
    // Used unprefixed by both settings rows, so these names sit at the top level of the answer,
    // unlike the event rows with their "data." names. The PUT accepts only "retention_days"; the
    // other three are answer-only.
    const Fields settingsAnswer = {"retention_days", "max_days", "forward_enabled", "can_update"};
    // One filter list feeds both the event listing and the export, which keeps their filters the
    // same: a key added in auditFilterKeys() shows up in both queries.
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

    // Residency and the organisation's security policy.
    const std::string_view either = "tenants.residency.manage|regions.supply_chain.manage";
    // A second batch, appended behind the five audit rows. The residency row sets no Permission
    // and so keeps Endpoint's default, while both policy rows use the two-permission string above.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/tenants/{tenant}/security-policy",
         .Response = prefix("data.", policyFields()),
         .Optional = true,
         .Permission = either},
        {.Method = "PUT",
         .Path = "/tenants/{tenant}/security-policy",
         .Request = {"residency_enforced", "allowed_region_ids", "allowed_locations", "default_region_id",
                     "gate_mode", "gate_max_critical", "gate_max_high", "gate_require_scan"},
         .Response = prefix("data.", policyFields()),
         .Optional = true,
         .Permission = either},
        {.Method = "GET",
         .Path = "/residency",
         .Response = {"data.tenant_id", "data.restricted", "data.residency_enforced", "data.allowed_region_ids",
                      "data.allowed_locations", "data.default_region_id", "data.regions[].id",
                      "data.regions[].name", "data.regions[].data_location", "data.regions[].allowed"}},
    });
}

}  // namespace zelk::api
