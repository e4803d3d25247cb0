// What every binding command shares: kinds, type label, detail view, sizes, and the listing that
// the group and `bindings ls` run.
#include "cmd/bindings/bindings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Accepted spellings and the kind each stands for. Keys must be lower case, because bindingType
// lowers its input before the lookup; the four kinds also map to themselves.
const std::map<std::string, std::string>& kindAliases() {
    static const std::map<std::string, std::string> aliases = {
        {"kv", "kv"},         {"redis", "kv"},         {"object", "object"},
        {"s3", "object"},     {"objects", "object"},   {"postgres", "postgres"},
        {"postgresql", "postgres"}, {"pg", "postgres"}, {"external", "external"},
    };
    return aliases;
}

// The position is the rank bindingTypeOrder returns, so its loop bound and its fallback of 4 must
// change together with this array.
constexpr const char* kKindOrder[] = {"kv", "object", "postgres", "external"};

}  // namespace

// Trims and lowers the text before the lookup, so " PG " gives postgres. Text that is not in the
// table, the empty string included, is a usage error that quotes what was typed.
std::string bindingType(const std::string& text) {
    std::string key = util::asciiLower(util::trimmed(text));
    auto it = kindAliases().find(key);
    if (it == kindAliases().end())
        throw usageErrorf("unknown binding type {} (kv, s3/object, postgres or external)", util::quote(text));
    return it->second;
}

// Expects a kind as bindingType returns it: object ranks 1, but the alias s3 is not in the array
// and gets 4, the rank after external.
int bindingTypeOrder(const std::string& kind) {
    for (int i = 0; i < 4; i++)
        if (kind == kKindOrder[i]) return i;
    return 4;
}

std::string bindingTypeLabel(const api::Binding& b) {
    if (b.Type == "postgres" && b.Plan == "dedicated") return "postgres (dedicated)";
    return b.Type;
}

// Picks the largest binary unit that fits and shows one decimal: 1536 gives 1.5 KiB and 1048576
// gives 1.0 MiB. Below 1024, negative counts included, the number is printed as plain bytes.
std::string bindingBytes(int64_t n) {
    constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (n >= kGiB) return fmt::format("{:.1f} GiB", static_cast<double>(n) / kGiB);
    if (n >= kMiB) return fmt::format("{:.1f} MiB", static_cast<double>(n) / kMiB);
    if (n < kKiB) return fmt::format("{} B", n);
    return fmt::format("{:.1f} KiB", static_cast<double>(n) / kKiB);
}

// Missing details, or a JSON value that is not an object, give an empty string, which
// runBindingsGet takes as the sign to skip the row. The check comes first so that get_to is handed
// nothing but an object.
std::string bindingHealthDetails(const std::optional<Json>& details) {
    if (!details || !details->is_object()) return "";
    api::BindingValues v;
    details->get_to(v);
    return v.String();
}

void bindingDetail(output::TableWriter& t, const api::Binding& b) {
    t.KV("Name", b.Name);
    t.KV("ID", b.ID);
    t.KV("Type", bindingTypeLabel(b));
    // Rows with a condition vanish when their value is empty, while Variables and Created stay in
    // place and show a dash.
    if (auto r = b.RegionName(); !r.empty()) t.KV("Region", r);
    t.KV("Status", b.StatusMessage.empty() ? b.Status : b.Status + " (" + b.StatusMessage + ")");
    if (auto s = b.Settings.String(); !s.empty()) t.KV("Settings", s);
    if (auto d = b.Details.String(); !d.empty()) t.KV("Details", d);
    t.KV("Variables", joinOrDash(b.EnvKeys));
    if (!b.UsageMeasuredAt.empty())
        t.KV("Usage", bindingBytes(b.UsageBytes) + " (measured " + b.UsageMeasuredAt + ")");
    if (!b.RotatedAt.empty()) t.KV("Rotated", b.RotatedAt);
    if (!b.PurgeAt.empty())
        t.KV("Purged at", b.PurgeAt + " (" + shellJoin({"zelk", "bindings", "restore", outside(b.Name)}) + " until then)");
    if (!b.Attachments.empty()) {
        std::vector<std::string> projects;
        // The brackets hold the variable prefix here, e.g. shop (ORDERS_); projectsCell puts the
        // environment's name there instead.
        for (const auto& a : b.Attachments)
            projects.push_back(a.EnvPrefix.empty() ? a.ProjectName()
                                                   : a.ProjectName() + " (" + a.EnvPrefix + ")");
        t.KV("Projects", fmt::format("{}", fmt::join(projects, ", ")));
    }
    t.KV("Created", output::Dash(b.CreatedAt));
}

namespace {

std::string projectsCell(const api::Binding& b) {
    std::vector<std::string> cells;
    for (const auto& a : b.Attachments)
        cells.push_back(a.EnvironmentID.empty() ? a.ProjectName()
                                                : a.ProjectName() + " (" + a.EnvironmentName() + ")");
    return joinOrDash(cells);
}

}  // namespace

void runBindingsLs(std::stop_token ctx, App& app, const BindingsLsOptions& o) {
    auto client = app.Client();
    api::BindingFilter f;
    // Aliases are resolved before the filter is sent, and a wrong type is refused before the
    // region lookup makes a request.
    if (!o.type.empty()) f.Type = bindingType(o.type);
    if (!o.region.empty()) f.RegionID = api::FindRegion(*client, ctx, o.region).ID;
    std::vector<api::Binding> list;
    // Deletion is filtered here and not through the filter sent along: Deleted() must equal the
    // flag, so a listing holds either deleted bindings or live ones, never both.
    for (auto& b : api::ListBindings(*client, ctx, f))
        if (b.Deleted() == o.deleted) list.push_back(std::move(b));
    app.Printer().Print(list, [&](output::TableWriter& t) {
        if (o.deleted) {
            t.Header("NAME", "TYPE", "REGION", "STATUS", "PURGE AT");
            for (const auto& b : list)
                t.Row(b.Name, bindingTypeLabel(b), output::Dash(b.RegionName()), b.Status,
                      output::Dash(b.PurgeAt));
            if (!list.empty()) t.Note("Restore one with `zelk bindings restore NAME` before its purge date.");
            return;
        }
        t.Header("NAME", "TYPE", "REGION", "STATUS", "PROJECTS", "SETTINGS");
        for (const auto& b : list)
            t.Row(b.Name, bindingTypeLabel(b), output::Dash(b.RegionName()), b.Status, projectsCell(b),
                  output::Dash(b.Settings.String()));
    });
}

}  // namespace zelk::cmd
