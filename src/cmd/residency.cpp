// `zelk residency`: the regions the caller's organisation may create projects in, an
// organisation's security policy (its residency and its own policy gate), and changes to it.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/residency/residency.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Holds the parsed values but not whether a flag was typed. For the gate limits 0 is both the
// initial value and a real limit, so residencyChange asks the flag set which ones were given.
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

// An empty list gives an empty string, so the callers test for emptiness first and choose their
// own wording.
std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

// A given --tenant is returned as it is, with no request and no check; a wrong id shows up later
// as a 404 from the policy endpoints. Without it, the caller's own organisation is asked for,
// which costs one request.
std::string residencyTenant(std::stop_token ctx, const api::Client& c, const std::string& tenant) {
    if (!tenant.empty()) return tenant;
    std::string id = api::GetResidency(c, ctx).TenantID;
    if (id.empty())
        throw usageErrorf("give --tenant ID: you are not in an organization (a platform administrator), "
                          "or this installation has a single organization");
    return id;
}

// A 404 from the policy endpoints most likely names no organisation; say so, keeping the code.
template <class F>
auto residencyPolicyErr(F&& f) -> decltype(f()) {
    // Wraps just the policy requests. The call is passed in as a function so that it runs inside
    // this try block, and its result is returned unchanged.
    try {
        return f();
    } catch (const std::exception& e) {
        const auto* apiErr = find_in_chain<api::APIError>(e);
        // Rethrows the original exception untouched when it holds no API error or has another
        // status, so the hint is not attached to, say, a 403.
        if (!apiErr || apiErr->StatusCode != 404) throw;
        // Nesting keeps the original exception attached to the new one, so code that searches the
        // chain can still find the APIError and its status.
        std::throw_with_nested(Error(std::string(e.what()) +
                                     " (no such organization, or this installation is single-tenant)"));
    }
}

void printResidency(App& app, const api::Residency& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Projects", r.Restricted ? "restricted to the allowed regions" : "every region");
        t.KV("Enforced", r.ResidencyEnforced ? "yes" : "");
        // An absent list and an empty one are treated alike: neither restricts anything, so the
        // line is left out.
        if (r.AllowedLocations && !r.AllowedLocations->empty()) t.KV("Allowed locations", joined(*r.AllowedLocations));
        t.Header("REGION", "DATA LOCATION", "ALLOWED", "DEFAULT");
        // A region is marked as default only if a default is set. Without the emptiness test, a
        // region with an empty id would match an unset default.
        for (const auto& reg : r.Regions)
            t.Row(reg.Name, util::isBlank(reg.DataLocation) ? "-" : reg.DataLocation, reg.Allowed ? "yes" : "",
                  !r.DefaultRegionID.empty() && reg.ID == r.DefaultRegionID ? "yes" : "");
    });
}

// Falls back to the id when the policy's region list does not contain it, so an allowed region
// missing from that list is still shown.
std::string policyRegionName(const api::TenantSecurityPolicy& p, const std::string& id) {
    for (const auto& r : p.Regions)
        if (r.ID == id) return r.Name;
    return id;
}

// Also used for the answer to an update, so `policy` and `set` show a policy in the same form.
void printTenantPolicy(App& app, const api::TenantSecurityPolicy& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) {
        t.KV("Organization", p.TenantID);
        t.KV("Residency enforced", p.ResidencyEnforced ? "yes" : "no");
        std::vector<std::string> names;
        for (const auto& id : p.AllowedRegionIDs) names.push_back(policyRegionName(p, id));
        // An empty list means no restriction, hence "every region" and not a dash. The data
        // locations below follow the same rule.
        t.KV("Allowed regions", names.empty() ? "every region" : joined(names));
        t.KV("Allowed data locations", p.AllowedLocations.empty() ? "every location" : joined(p.AllowedLocations));
        t.KV("Default region", p.DefaultRegionID.empty() ? "-" : policyRegionName(p, p.DefaultRegionID));
        t.KV("Restricted", p.Restricted ? "yes" : "no");
        // Three cases: an empty mode means the organisation sets none and the regions' gate
        // applies, a mode of blanks alone shows a dash, and anything else is printed as it is.
        t.KV("Policy gate", p.GateMode.empty() ? "the regions' gate" : util::isBlank(p.GateMode) ? "-" : p.GateMode);
        // Keeps "not set" apart from zero: a missing limit prints a dash, while a limit of 0
        // prints "0".
        auto num = [](const std::optional<int64_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
        t.KV("Gate: max critical", num(p.GateMaxCritical));
        t.KV("Gate: max high", num(p.GateMaxHigh));
        // An optional bool with three outcomes: the first test asks whether it is set, the second
        // reads its value. Dropping the first would dereference an empty optional.
        t.KV("Gate: require a scan", !p.GateRequireScan ? "-" : *p.GateRequireScan ? "yes" : "no");
        if (!p.UpdatedAt.empty()) t.KV("Updated", util::trimmed(p.UpdatedAt + " by " + p.UpdatedBy));
        if (!p.Locations.empty()) t.Note("Data locations of the regions: {}", joined(p.Locations));
    });
}

// The change map of `residency set`; every check runs before any request.
Json residencyChange(const cli::FlagSet& flags, const ResidencySetOptions& o) {
    // The pairs refused here would set the same key to two different things, and the later write
    // would silently win.
    if (!o.allowRegions.empty() && o.allRegions) throw usageErrorf("give --allow-region or --all-regions, not both");
    if (!o.allowLocations.empty() && o.allLocations)
        throw usageErrorf("give --allow-location or --all-locations, not both");
    // Asks whether the flag was typed, not whether it has text, so an empty --default-region also
    // conflicts with --no-default-region.
    if (flags.Changed("default-region") && o.noDefaultRegion)
        throw usageErrorf("give --default-region or --no-default-region, not both");

    // A key left out keeps its setting, null clears it, and an empty array lifts a list's
    // restriction. Region names given by the user are not entered here: they need ids from the
    // policy, which runResidencySet fetches later.
    Json change = Json::object();
    // With --enforce=false the value equals the initial one, so testing the value instead of
    // Changed would lose the request to switch enforcement off.
    if (flags.Changed("enforce")) change["residency_enforced"] = o.enforce;
    if (o.allRegions) change["allowed_region_ids"] = Json::array();
    if (!o.allowLocations.empty()) change["allowed_locations"] = o.allowLocations;
    if (o.allLocations) change["allowed_locations"] = Json::array();
    if (o.noDefaultRegion) change["default_region_id"] = nullptr;
    // The mode is compared exactly, so "Enforce" is refused. An empty value is refused too;
    // clearing the mode is done with --unset gate-mode.
    if (flags.Changed("gate-mode")) {
        if (o.gateMode != "off" && o.gateMode != "warn" && o.gateMode != "enforce")
            throw usageErrorf("--gate-mode must be off, warn or enforce");
        change["gate_mode"] = o.gateMode;
    }
    // The flag name also yields the JSON key: gate-max-critical becomes gate_max_critical once the
    // dashes are replaced. A new limit in this table must follow that pattern.
    const std::pair<const char*, int64_t> limits[] = {{"gate-max-critical", o.gateMaxCritical},
                                                       {"gate-max-high", o.gateMaxHigh}};
    for (const auto& [name, value] : limits) {
        if (!flags.Changed(name)) continue;
        // Zero is allowed and is the strictest limit, as a version is blocked when it has more
        // findings than the number given. -1 is refused.
        if (value < 0) throw usageErrorf("--{} must be 0 or more", name);
        std::string key = name;
        std::replace(key.begin(), key.end(), '-', '_');
        change[key] = value;
    }
    if (flags.Changed("gate-require-scan")) change["gate_require_scan"] = o.gateRequireScan;
    // Runs after the gate values are entered, because the contains test below relies on them to
    // spot a setting that is both given and unset.
    for (const auto& typed : o.unset) {
        std::string key = typed.starts_with("--") ? typed.substr(2) : typed;
        // Accepts the flag's spelling as well as the key's: "--Gate-Max-High" loses its dashes in
        // front, then becomes gate_max_high. The cast to unsigned char matters because tolower is
        // undefined for negative char values.
        for (auto& ch : key) ch = ch == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (key != "gate_mode" && key != "gate_max_critical" && key != "gate_max_high" && key != "gate_require_scan")
            throw usageErrorf("--unset takes gate-mode, gate-max-critical, gate-max-high or gate-require-scan, not {}",
                              util::quote(typed));
        if (change.contains(key)) throw usageErrorf("--unset {} and a new value for it cannot be combined", typed);
        // Null is sent explicitly, since leaving the key out would keep the organisation's present
        // value.
        change[key] = nullptr;
    }
    // The two region flags are tested separately because they have not reached the map yet.
    // Without that, `set --default-region ist-1` alone would be refused as no change.
    if (change.empty() && o.allowRegions.empty() && !flags.Changed("default-region"))
        throw usageErrorf("give at least one setting to change");
    return change;
}

// The first policy region whose id is the reference, or whose name equals it ignoring case.
const api::PolicyRegion& pickPolicyRegion(const api::TenantSecurityPolicy& p, const std::string& ref) {
    // Id and name are tried together per region, so an earlier region matching by name wins over a
    // later one matching by id. The result refers into `p`, which must outlive its use. No match
    // throws instead of returning something empty.
    for (const auto& r : p.Regions)
        if (r.ID == ref || api::EqualFold(r.Name, ref)) return r;
    throw api::NotFoundError("region", ref);
}

// Flags are checked first, then the organisation is settled, region references are resolved, and
// one update is sent. An unknown region throws before that update, so none of the other settings
// are changed either.
void runResidencySet(std::stop_token ctx, App& app, const cli::FlagSet& flags, const ResidencySetOptions& o) {
    Json change = residencyChange(flags, o);
    auto c = app.Client();
    std::string tenant = residencyTenant(ctx, *c, o.tenant);
    // The current policy is read just to translate region references into ids. A change such as
    // --enforce alone skips this request.
    if (!o.allowRegions.empty() || flags.Changed("default-region")) {
        auto policy = residencyPolicyErr([&] { return api::GetTenantSecurityPolicy(*c, ctx, tenant); });
        if (!o.allowRegions.empty()) {
            Json ids = Json::array();
            for (const auto& ref : o.allowRegions) ids.push_back(pickPolicyRegion(policy, ref).ID);
            // Replaces the allowed list as a whole, with ids in the order typed. It cannot clash
            // with the empty array from --all-regions, as residencyChange refuses that
            // combination.
            change["allowed_region_ids"] = std::move(ids);
        }
        // Looked up among all regions in the policy, not just the allowed ones. Whether the
        // default is allowed is left to the server.
        if (flags.Changed("default-region")) change["default_region_id"] = pickPolicyRegion(policy, o.defaultRegion).ID;
    }
    // What is printed afterwards comes from the answer, not from the change map, so settings that
    // were left out appear with their stored values.
    auto updated = residencyPolicyErr([&] { return api::UpdateTenantSecurityPolicy(*c, ctx, tenant, change); });
    app.Progress("Updated the security policy of {}.", updated.TenantID);
    printTenantPolicy(app, updated);
}

// The flag writes through a raw pointer to the tenant string, and the Run closure's shared_ptr
// keeps that string alive for as long as the command exists.
std::unique_ptr<cli::Command> newResidencyPolicyCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    auto tenant = std::make_shared<std::string>();
    cmd->Use = "policy";
    cmd->Short = "An organization's security policy: residency and its own policy gate";
    cmd->Long =
        "Show an organization's security policy: whether residency is enforced, the allowed regions and\n"
        "data locations, the default region, and the organization's own policy gate, which is stricter\n"
        "than the regions' gate where it is set.\n\n"
        "Needs tenants.residency.manage or regions.supply_chain.manage, and a platform administrator\n"
        "for another organization's policy (--tenant).";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(tenant.get(), "tenant", "", "", "organization (tenant id; default: yours)");
    cmd->Run = [&app, tenant](cli::Command& c, const std::vector<std::string>&) {
        auto ctx = c.Context();
        auto client = app.Client();
        // Called outside residencyPolicyErr on purpose of scope: a 404 from this lookup is not
        // about the named organisation and should not get that hint.
        std::string id = residencyTenant(ctx, *client, *tenant);
        printTenantPolicy(app, residencyPolicyErr([&] { return api::GetTenantSecurityPolicy(*client, ctx, id); }));
    };
    return cmd;
}

std::unique_ptr<cli::Command> newResidencySetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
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
    // Both the absent flag and --enforce=false leave the field false; residencyChange tells them
    // apart through Changed.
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
    // The zero defaults here and on the next flag are never sent by themselves, because
    // residencyChange skips a limit that was not typed.
    f.Int64Var(&o->gateMaxCritical, "gate-max-critical", "", 0, "block a version with more CRITICAL findings");
    f.Int64Var(&o->gateMaxHigh, "gate-max-high", "", 0, "block a version with more HIGH findings");
    f.BoolVar(&o->gateRequireScan, "gate-require-scan", "", false, "no deploy without a finished scan");
    f.StringArrayVar(&o->unset, "unset", "", {}, "leave a gate setting to the regions (repeatable)");
    // Passes the command's flag set along with the options, since the values alone do not show
    // which settings the user typed.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        runResidencySet(c.Context(), app, c.Flags(), *o);
    };
    return cmd;
}

}  // namespace

// The group itself runs a command: with no subcommand it shows the caller's own view. It takes no
// --tenant, as that request carries no organisation id; looking at another organisation goes
// through the policy subcommand.
std::unique_ptr<cli::Command> newResidencyCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "residency";
    group->Short = "Data residency: the regions your organization may deploy to";
    group->Long =
        "Without a subcommand, show the regions your organization may create projects in. On an\n"
        "installation with several organizations, `residency policy` shows an organization's security\n"
        "policy (its residency and its own policy gate) and `residency set` changes it.";
    group->Example =
        "  zelk residency\n"
        "  zelk residency policy\n"
        "  zelk residency set --allow-location TR --default-region ist-1\n"
        "  zelk residency set --tenant 01J0ABCDEF --gate-mode enforce --gate-max-critical 0";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto c = app.Client();
        printResidency(app, api::GetResidency(*c, cmd.Context()));
    };
    group->AddCommand(newResidencyPolicyCmd(app));
    group->AddCommand(newResidencySetCmd(app));
    return group;
}

}  // namespace zelk::cmd
