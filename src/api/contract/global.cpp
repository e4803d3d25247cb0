// Registry rows of global routing: a project's global placement, the platform's global DNS zone
// and the DNS servers of the regions.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Key list for the three rows that answer with a project's placement: read, update and failover.
// The inner prefix runs before the outer one, so a binding's per-region keys carry both array
// markers: "kind" becomes "regions[].kind" and then "bindings[].regions[].kind".
const Fields& globalPlacementFields() {
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned. The three parts give 7 + 17 + 14 = 38 names.
    static const Fields f = cat({
        {"mode", "failover", "failover_after_seconds", "moving_to", "hostname", "primary_region_id", "warnings"},
        prefix("regions[].", {"region_id", "region_name", "role", "position", "status", "status_message", "version",
                              "target_version", "healthy", "health_checked_at", "address", "in_dns",
                              "triggers_active", "data_status", "data_message", "unhealthy_since", "fenced_at"}),
        prefix("bindings[].",
               cat({{"binding_id", "name", "type", "plan", "home_region_id", "home_region_name", "access"},
                    prefix("regions[].", {"region_id", "region_name", "kind", "status", "status_message",
                                          "lag_seconds", "checked_at"})})),
    });
    return f;
}

// Shape of one DNS server, reused in three places: bare in the two geoip rows, under "servers[]."
// in the zone answer, and after two extra keys in the per-region answer. A name changed here
// therefore changes the declared answers of six routes.
const Fields& regionDNSServerFields() {
    static const Fields f = {
        "region_id",    "region_name",    "status",      "status_message", "address",
        "ns_name",      "reachable",      "sync_status", "sync_message",   "synced_at",
        "tls_status",   "tls_message",    "tls_expires_at", "geoip.source", "geoip.url",
        "geoip.effective_url", "geoip.status", "geoip.message", "geoip.checked_at",
    };
    return f;
}

// Zone-wide keys first, then the per-server shape nested as an array, so "geoip.status" appears as
// "servers[].geoip.status". That makes 10 + 19 = 29 names.
const Fields& globalZoneFields() {
    static const Fields f = cat({
        {"zone", "base_domain", "tls", "update_region_id", "last_sync_at", "delegation.status",
         "delegation.message", "delegation.records[].name", "delegation.records[].type",
         "delegation.records[].value"},
        prefix("servers[].", regionDNSServerFields()),
    });
    return f;
}

// Puts "eligible" and "reason" on the same level as the 19 server keys, without a prefix, so a new
// key on either side must not reuse a name from the other.
const Fields& regionGlobalDNSFields() {
    static const Fields f = cat({{"eligible", "reason"}, regionDNSServerFields()});
    return f;
}

}  // namespace

// Adds eleven rows: four for a project's placement and seven for the DNS zone and its regional
// servers. Each is marked Optional, and the two groups differ in the Sources list they share.
void appendGlobalContract(std::vector<Endpoint>& rows) {
    const Fields placement = {"server/global/placement", "server/global/failover", "server/global/sync"};
    const Fields zone = {"server/global/dns_zone", "server/global/region_dns", "server/global/geoip"};
    // Binds to the function's static list, so this reference stays valid after the call returns.
    const Fields& fields = globalPlacementFields();
    const Fields& region = regionGlobalDNSFields();

    // Designated initializers must follow the order in which Endpoint declares its members, so a
    // new row has to keep Path before Request, Response before Status, and Sources before
    // Optional. Rows that set 202 still declare a response body, including the DELETE. Rows
    // without a Status keep the member's default.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/global",
         .Response = fields,
         .Sources = placement,
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/global",
         .Request = {"mode", "failover", "primary_region_id", "region_ids"},
         .Response = fields,
         .Sources = placement,
         .Optional = true,
         .Permission = "projects.update"},
        {.Method = "POST",
         .Path = "/projects/{project}/global/failover",
         .Request = {"region_id"},
         .Response = fields,
         .Status = 202,
         .Sources = placement,
         .Optional = true,
         .Permission = "projects.update"},
        {.Method = "POST",
         .Path = "/projects/{project}/global/sync",
         .Response = {"queued"},
         .Status = 202,
         .Sources = placement,
         .Optional = true,
         .Permission = "projects.deploy"},
        {.Method = "GET",
         .Path = "/global-dns",
         .Response = globalZoneFields(),
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.view"},
        {.Method = "POST",
         .Path = "/global-dns/sync",
         .Response = {"queued"},
         .Status = 202,
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/global-dns",
         .Response = region,
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.view"},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/global-dns",
         .Response = region,
         .Status = 202,
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "DELETE",
         .Path = "/knative-regions/{knativeRegion}/global-dns",
         .Response = region,
         .Status = 202,
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "PUT",
         .Path = "/knative-regions/{knativeRegion}/global-dns/geoip",
         .Request = {"source", "url"},
         .Response = regionDNSServerFields(),
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/global-dns/geoip/reload",
         .Response = regionDNSServerFields(),
         .Status = 202,
         .Sources = zone,
         .Optional = true,
         .Permission = "regions.manage"},
    });
}

}  // namespace zelk::api
