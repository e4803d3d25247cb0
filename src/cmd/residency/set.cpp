// `zelk residency set`: changes to an organisation's security policy (its residency and its own
// policy gate).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/residency/residency.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/residency/residency.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Turns command-line flags into a partial policy update, sends it and prints the policy that comes
// back. The flag parser fills the options struct, residencyChange checks it and builds a JSON map,
// and runResidencySet adds the parts that need the server: the tenant id and the ids of regions
// given by name. In the map a missing key leaves a setting as it is, null clears it, and an empty
// array lifts a restriction. The parsed flag set travels with the options, since the values alone
// do not show which flags were typed.
struct ResidencySetOptions {
    std::string tenant;
    bool enforce = false;
    std::vector<std::string> allowRegions;
    bool allRegions = false;
    std::vector<std::string> allowLocations;
    bool allLocations = false;
    std::string defaultRegion;
    bool noDefaultRegion = false;
    std::string gateMode;
    int64_t gateMaxCritical = 0;
    int64_t gateMaxHigh = 0;
    bool gateRequireScan = false;
    std::vector<std::string> unset;
};

// The change map of `residency set`; every check runs before any request.
Json residencyChange(const cli::FlagSet& flags, const ResidencySetOptions& o) {
    // Both flags end up in allowed_region_ids, and the ids resolved later in runResidencySet would
    // replace the empty array, so the pair is refused here.
    if (!o.allowRegions.empty() && o.allRegions) throw usageErrorf("give --allow-region or --all-regions, not both");
    if (!o.allowLocations.empty() && o.allLocations)
        throw usageErrorf("give --allow-location or --all-locations, not both");
    if (flags.Changed("default-region") && o.noDefaultRegion)
        throw usageErrorf("give --default-region or --no-default-region, not both");

    Json change = Json::object();
    // Without the flag and with --enforce=false the option is false either way; Changed separates
    // them, so that only the second sends a value.
    if (flags.Changed("enforce")) change["residency_enforced"] = o.enforce;
    // Only the empty list can be written at this point. Regions given with --allow-region still
    // have to be matched to ids, which takes a request.
    if (o.allRegions) change["allowed_region_ids"] = Json::array();
    if (!o.allowLocations.empty()) change["allowed_locations"] = o.allowLocations;
    if (o.allLocations) change["allowed_locations"] = Json::array();
    if (o.noDefaultRegion) change["default_region_id"] = nullptr;
    if (flags.Changed("gate-mode")) {
        // The comparison is exact, so "Enforce" with a capital is refused.
        if (o.gateMode != "off" && o.gateMode != "warn" && o.gateMode != "enforce")
            throw usageErrorf("--gate-mode must be off, warn or enforce");
        change["gate_mode"] = o.gateMode;
    }
    const std::pair<const char*, int64_t> limits[] = {{"gate-max-critical", o.gateMaxCritical},
                                                       {"gate-max-high", o.gateMaxHigh}};
    for (const auto& [name, value] : limits) {
        // The default 0 is also a valid limit, so the value cannot show whether the flag was
        // typed. Skipping on Changed keeps an untyped limit from being sent as 0.
        if (!flags.Changed(name)) continue;
        if (value < 0) throw usageErrorf("--{} must be 0 or more", name);
        std::string key = name;
        std::replace(key.begin(), key.end(), '-', '_');
        change[key] = value;
    }
    if (flags.Changed("gate-require-scan")) change["gate_require_scan"] = o.gateRequireScan;
    for (const auto& typed : o.unset) {
        // Accepts a setting with or without its dashes and in either case: "--Gate-Max-High" loses
        // the prefix, is lowered to "gate-max-high" and becomes the key gate_max_high.
        std::string key = util::asciiLower(typed.starts_with("--") ? typed.substr(2) : typed);
        std::replace(key.begin(), key.end(), '-', '_');
        if (key != "gate_mode" && key != "gate_max_critical" && key != "gate_max_high" && key != "gate_require_scan")
            throw usageErrorf("--unset takes gate-mode, gate-max-critical, gate-max-high or gate-require-scan, not {}",
                              util::quote(typed));
        // This has to come after the gate flags are stored above, because it finds a conflict by
        // looking for their keys: --gate-mode warn with --unset gate-mode stops here.
        if (change.contains(key)) throw usageErrorf("--unset {} and a new value for it cannot be combined", typed);
        // The null must be stored explicitly, as leaving the key out would keep the current
        // setting.
        change[key] = nullptr;
    }
    // Named regions are not in the map yet, so they are tested separately; otherwise
    // --allow-region ist-1 on its own would be refused as no change.
    if (change.empty() && o.allowRegions.empty() && !flags.Changed("default-region"))
        throw usageErrorf("give at least one setting to change");
    return change;
}

// The first policy region whose id is the reference, or whose name equals it ignoring case.
const api::PolicyRegion& pickPolicyRegion(const api::TenantSecurityPolicy& p, const std::string& ref) {
    // The result is a reference into the policy passed in, so that policy must outlive its use. Id
    // and name are tested in the same pass, so an earlier region matching by name wins over a
    // later one matching by id.
    for (const auto& r : p.Regions)
        if (r.ID == ref || api::EqualFold(r.Name, ref)) {
            api::requireID(r, "region");  // the policy names it by its id
            return r;
        }
    throw api::NotFoundError("region", ref);
}

void runResidencySet(std::stop_token ctx, App& app, const cli::FlagSet& flags, const ResidencySetOptions& o) {
    Json change = residencyChange(flags, o);
    auto c = app.Client();
    std::string tenant = residencyTenant(ctx, *c, o.tenant);
    // The policy is read only when regions were named, because its region list is what turns names
    // into ids. One read serves both flags.
    if (!o.allowRegions.empty() || flags.Changed("default-region")) {
        auto policy = residencyPolicyErr([&] { return api::GetTenantSecurityPolicy(*c, ctx, tenant); });
        if (!o.allowRegions.empty()) {
            Json ids = Json::array();
            // Every reference is resolved before the update is sent, so one unknown region ends
            // the command with nothing changed.
            for (const auto& ref : o.allowRegions) ids.push_back(pickPolicyRegion(policy, ref).ID);
            change["allowed_region_ids"] = std::move(ids);
        }
        if (flags.Changed("default-region")) change["default_region_id"] = pickPolicyRegion(policy, o.defaultRegion).ID;
    }
    auto updated = residencyPolicyErr([&] { return api::UpdateTenantSecurityPolicy(*c, ctx, tenant, change); });
    app.Progress("Updated the security policy of {}.", updated.TenantID);
    printTenantPolicy(app, updated);
}

}  // namespace

std::unique_ptr<cli::Command> newResidencySetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    // The flags below are bound to fields of this struct; the shared_ptr captured by Run keeps
    // those addresses valid after this function returns.
    auto o = std::make_shared<ResidencySetOptions>();
    cmd->Use = "set";
    cmd->Short = "Change an organization's residency or policy gate";
    cmd->Long =
        "Change an organization's security policy; settings left out stay as they are. The residency\n"
        "flags need tenants.residency.manage, the gate flags regions.supply_chain.manage. An empty list\n"
        "restricts nothing, and the default region must be one of the allowed regions (the server\n"
        "checks this). The organization's gate is stricter than the regions' where it is set;\n"
        "--unset with a gate setting leaves that setting to the regions.";
    cmd->Example =
        "  zelk residency set --allow-location TR --default-region ist-1\n"
        "  zelk residency set --tenant 01J0ABCDEF --allow-region ist-1 --allow-region ank-1 --enforce\n"
        "  zelk residency set --gate-mode enforce --gate-max-critical 0 --gate-require-scan\n"
        "  zelk residency set --unset gate-max-high --all-locations";
    cmd->Args = cli::NoArgs();
    auto& f = cmd->Flags();
    f.StringVar(&o->tenant, "tenant", "", "", "organization (tenant id; default: yours)");
    f.BoolVar(&o->enforce, "enforce", "", false,
              "enforce data residency (--enforce=false keeps the lists without applying them)");
    f.StringArrayVar(&o->allowRegions, "allow-region", "", {},
                     "an allowed region, name or id (repeatable; replaces the list)");
    f.BoolVar(&o->allRegions, "all-regions", "", false, "no region list");
    f.StringArrayVar(&o->allowLocations, "allow-location", "", {},
                     "an allowed data location such as TR or EU-DE (repeatable; replaces the list)");
    f.BoolVar(&o->allLocations, "all-locations", "", false, "no location list");
    f.StringVar(&o->defaultRegion, "default-region", "", "", "region preselected for new projects (name or id)");
    f.BoolVar(&o->noDefaultRegion, "no-default-region", "", false, "no default region");
    f.StringVar(&o->gateMode, "gate-mode", "", "", "the organization's policy gate: off, warn or enforce");
    f.Int64Var(&o->gateMaxCritical, "gate-max-critical", "", 0, "block a version with more CRITICAL findings");
    f.Int64Var(&o->gateMaxHigh, "gate-max-high", "", 0, "block a version with more HIGH findings");
    f.BoolVar(&o->gateRequireScan, "gate-require-scan", "", false, "no deploy without a finished scan");
    f.StringArrayVar(&o->unset, "unset", "", {}, "leave a gate setting to the regions (repeatable)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        runResidencySet(c.Context(), app, c.Flags(), *o);
    };
    return cmd;
}

}  // namespace zelk::cmd
