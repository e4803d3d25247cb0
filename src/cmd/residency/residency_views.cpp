// The views of `zelk residency`: the caller's regions and an organization's security policy.
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "api/residency/residency.hpp"
#include "cmd/app/app.hpp"
#include "cmd/residency/residency.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {


// Turns the two API answers into output. Both print functions give the printer the whole object
// together with a callback that fills a table from it. Regions are referred to by id in a policy,
// so the policy view looks up their names in the region list that came with the same answer.
std::string policyRegionName(const api::TenantSecurityPolicy& p, const std::string& id) {
    for (const auto& r : p.Regions)
        if (r.ID == id) return r.Name;
    // An id that is not in the region list is shown as it is. With a region r1 named ist-1, the
    // allowed ids r1 and r9 print as "ist-1, r9".
    return id;
}

}  // namespace

void printResidency(App& app, const api::Residency& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Projects", r.Restricted ? "restricted to the allowed regions" : "every region");
        t.KV("Enforced", r.ResidencyEnforced ? "yes" : "");
        // The list may be absent, so it is tested before it is dereferenced; an absent list and an
        // empty one both leave the line out.
        if (r.AllowedLocations && !r.AllowedLocations->empty()) t.KV("Allowed locations", util::join(*r.AllowedLocations, ", "));
        t.Header("REGION", "DATA LOCATION", "ALLOWED", "DEFAULT");
        // The default is checked for being empty first, or a region with an empty id would be
        // marked as the default when none is set.
        for (const auto& reg : r.Regions)
            t.Row(reg.Name, util::isBlank(reg.DataLocation) ? "-" : reg.DataLocation, reg.Allowed ? "yes" : "",
                  !r.DefaultRegionID.empty() && reg.ID == r.DefaultRegionID ? "yes" : "");
    });
}

void printTenantPolicy(App& app, const api::TenantSecurityPolicy& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) {
        t.KV("Organization", p.TenantID);
        t.KV("Residency enforced", p.ResidencyEnforced ? "yes" : "no");
        std::vector<std::string> names;
        for (const auto& id : p.AllowedRegionIDs) names.push_back(policyRegionName(p, id));
        t.KV("Allowed regions", names.empty() ? "every region" : util::join(names, ", "));
        t.KV("Allowed data locations", p.AllowedLocations.empty() ? "every location" : util::join(p.AllowedLocations, ", "));
        t.KV("Default region", p.DefaultRegionID.empty() ? "-" : policyRegionName(p, p.DefaultRegionID));
        t.KV("Restricted", p.Restricted ? "yes" : "no");
        // An empty mode means the organization has no gate of its own, which must be told apart
        // from a mode of blanks only, shown as a dash. That is why the empty test comes first.
        t.KV("Policy gate", p.GateMode.empty() ? "the regions' gate" : util::isBlank(p.GateMode) ? "-" : p.GateMode);
        // An unset limit prints as a dash, because 0 is a real limit that allows no findings.
        auto num = [](const std::optional<int64_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
        t.KV("Gate: max critical", num(p.GateMaxCritical));
        t.KV("Gate: max high", num(p.GateMaxHigh));
        t.KV("Gate: require a scan", !p.GateRequireScan ? "-" : *p.GateRequireScan ? "yes" : "no");
        if (!p.UpdatedAt.empty()) t.KV("Updated", util::trimmed(p.UpdatedAt + " by " + p.UpdatedBy));
        if (!p.Locations.empty()) t.Note("Data locations of the regions: {}", util::join(p.Locations, ", "));
    });
}

}  // namespace zelk::cmd
