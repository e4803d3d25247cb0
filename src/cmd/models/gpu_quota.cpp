// `zelk models gpu-quota`: the organization's GPU quota on a region, shown or set (`set`).
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/bindings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// By this rule a service with 2 GPUs and a min scale of 3 counts as 6, and with a min scale of 0
// it still counts as 2.
const char* const kGPUQuotaLong =
    "GPU projects and model services count against the organization's quota on a region, each\n"
    "with its GPU count × max(1, min scale). Platform administrators of a multi-tenant\n"
    "installation change an organization's quota with `set`.";

const char* const kGPUQuotaExample =
    "  zelk models gpu-quota --region eu-1\n"
    "  zelk models gpu-quota set --tenant 01J0TENANT --region eu-1 --gpus 4";

// An absent value means no limit, which is different from 0: that prints as "0" and allows no
// GPUs.
std::string quotaText(const std::optional<int64_t>& q) { return q ? std::to_string(*q) : "unlimited"; }

// Resolves the region first because the quota is asked for by region id; the region's name is kept
// for the table.
void runGPUQuota(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, regionRef);
    auto q = api::GPUQuota(*c, ctx, region.ID);
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Quota", quotaText(q.Quota));
        t.KV("In use", std::to_string(q.Used));
        // The remaining number is optional like the quota, so it can also read "unlimited".
        t.KV("Remaining", quotaText(q.Remaining));
    });
}

// gpus defaults to 0, which is also a valid quota, so its value alone does not show whether the
// flag was given.
struct GPUQuotaSetOptions {
    std::string tenant, region;
    int64_t gpus = 0;
    bool unlimited = false;
};

// Checks the flags, resolves the region, sets the quota and prints what the server returned. All
// the flag checks come before the client is made.
void runGPUQuotaSet(std::stop_token ctx, App& app, const cli::Command& cmd, const GPUQuotaSetOptions& o) {
    if (o.tenant.empty()) throw usageError("give --tenant (the organization's id)");
    // Asks the parser whether the flag was typed, since --gpus 0 is a real request and looks the
    // same as the default.
    const bool gpusGiven = cmd.Changed("gpus");
    // Equal values mean that both were given or neither was, and both cases are refused: with no
    // flags it compares false with false, with --gpus 4 --unlimited true with true. Past this line
    // exactly one of them holds.
    if (gpusGiven == o.unlimited) throw usageError("give --gpus N or --unlimited");
    if (gpusGiven && o.gpus < 0) throw usageError("--gpus must be 0 or more (0 allows no GPUs)");
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, o.region);
    // Left unset for --unlimited, in line with quotaText; otherwise it holds the number, 0
    // included.
    std::optional<int64_t> quota;
    if (!o.unlimited) quota = o.gpus;
    // Declared outside the try block because the reply is printed after it.
    api::TenantGPUQuota q;
    try {
        q = api::SetTenantGPUQuota(*c, ctx, o.tenant, region.ID, quota);
    } catch (const std::exception& e) {
        // Only an API error with status 404 gets the longer explanation. Other failures are
        // rethrown unchanged, with their own type.
        const api::APIError* a = api::firstAPIError(e);
        if (!a || a->StatusCode != 404) throw;
        // Nesting keeps the original exception reachable inside the new one, so code that looks
        // for the API error can still find it.
        std::throw_with_nested(Error(fmt::format(
            "{} (the organization has no access to {}, or this installation is single-tenant)", e.what(), region.Name)));
    }
    // Reports the quota from the reply, not the one typed.
    app.Progress("GPU quota of {} on {}: {}.", q.TenantID, region.Name, quotaText(q.GPUQuota));
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.KV("Organization", q.TenantID);
        t.KV("Region", region.Name);
        t.KV("Quota", quotaText(q.GPUQuota));
    });
}

}  // namespace

// Builds the group, which shows the quota when run without a subcommand, and its set subcommand.
// Each has its own --region flag with its own storage, so the two values do not mix.
std::unique_ptr<cli::Command> newModelsGPUQuotaCmd(App& app) {
    auto region = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "gpu-quota";
    group->Short = "The organization's GPU quota on a region and how many GPUs are in use";
    group->Long = kGPUQuotaLong;
    group->Example = kGPUQuotaExample;
    group->Args = cli::NoArgs();
    group->Flags().StringVar(region.get(), "region", "", "", "region name or id (default: the only active region)");
    group->Run = [&app, region](cli::Command& c, const std::vector<std::string>&) {
        runGPUQuota(c.Context(), app, *region);
    };

    // Separate options for set, kept alive by its Run in the same way as region is by the group's.
    auto so = std::make_shared<GPUQuotaSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set --tenant TENANT --region REGION (--gpus N | --unlimited)";
    set->Short = "Set an organization's GPU quota on a region (platform administrators)";
    set->Args = cli::NoArgs();
    auto& f = set->Flags();
    f.StringVar(&so->tenant, "tenant", "", "", "organization (tenant) id");
    f.StringVar(&so->region, "region", "", "", "region name or id (default: the only active region)");
    f.Int64Var(&so->gpus, "gpus", "", 0, "GPUs the organization may reserve (0: none)");
    f.BoolVar(&so->unlimited, "unlimited", "", false, "no GPU limit");
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>&) { runGPUQuotaSet(c.Context(), app, c, *so); };
    // The group takes ownership; set is null after this and must be fully configured before it.
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
