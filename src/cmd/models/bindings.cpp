// The model services a project binds (`models bind`, `unbind`, `bindings`) and the
// organization's GPU quota (`models gpu-quota`, `gpu-quota set`).
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups.hpp"
#include "api/models/bindings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

const char* const kBindLong =
    "On its next deploy the project's containers get ZELK_MODEL_<ALIAS>_URL, _MODEL, _API, _TASK\n"
    "and _OPENAI_BASE, and _PATH when the weights are mounted. The service must run in the\n"
    "project's region; --mount-weights needs a ready offline copy of the model there.";

const char* const kBindExample =
    "  zelk models bind minilm --alias embed -p shop\n"
    "  zelk models bind qwen --mount-weights";

const char* const kGPUQuotaLong =
    "GPU projects and model services count against the organization's quota on a region, each\n"
    "with its GPU count × max(1, min scale). Platform administrators of a multi-tenant\n"
    "installation change an organization's quota with `set`.";

const char* const kGPUQuotaExample =
    "  zelk models gpu-quota --region eu-1\n"
    "  zelk models gpu-quota set --tenant 01J0TENANT --region eu-1 --gpus 4";

std::string quotaText(const std::optional<int64_t>& q) { return q ? std::to_string(*q) : "unlimited"; }

struct ModelsBindOptions {
    std::string alias;
    bool mountWeights = false;
};

void runModelsBind(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelsBindOptions& o,
                   const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto s = api::FindModelService(*c, ctx, ref);
    std::optional<bool> mount;
    if (cmd.Changed("mount-weights")) mount = o.mountWeights;
    auto b = api::BindModel(*c, ctx, p.ID, s.ID, projectfile::toUpperASCII(o.alias), mount);
    app.Progress("Bound {} to {} as {}; the variables apply on the next deploy (zelk deploy).", s.Name, p.Name,
                 b.Alias);
    printModelBinding(app, b);
}

void runModelsUnbind(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto [bindings, available] = api::ProjectModels(*c, ctx, p.ID);
    auto b = api::FindModelBinding(bindings, ref);
    api::UnbindModel(*c, ctx, p.ID, b.ID);
    app.Progress("Removed the binding {} from {}; the variables go with the next deploy.", b.Alias, p.Name);
}

void runModelsBindings(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto [bindings, available] = api::ProjectModels(*c, ctx, p.ID);
    Json value = {{"bindings", bindings}, {"available", available}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ALIAS", "SERVICE", "STATUS", "MOUNT WEIGHTS", "URL");
        for (const auto& b : bindings) {
            const auto& s = b.Service;
            t.Row(b.Alias, s ? s->Name : b.AIModelServiceID, s ? s->Status : "-", yesNo(b.MountWeights),
                  s ? Dash(s->URL) : "-");
        }
        std::vector<std::string> free;
        for (const auto& a : available)
            if (std::none_of(bindings.begin(), bindings.end(),
                             [&](const api::ModelBinding& b) { return b.AIModelServiceID == a.ID; }))
                free.push_back(a.Name);
        if (!free.empty())
            t.Note("Model services of the region to bind: {} (zelk models bind SERVICE)", fmt::join(free, ", "));
    });
}

void runGPUQuota(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, regionRef);
    auto q = api::GPUQuota(*c, ctx, region.ID);
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Quota", quotaText(q.Quota));
        t.KV("In use", std::to_string(q.Used));
        t.KV("Remaining", quotaText(q.Remaining));
    });
}

struct GPUQuotaSetOptions {
    std::string tenant, region;
    int64_t gpus = 0;
    bool unlimited = false;
};

void runGPUQuotaSet(std::stop_token ctx, App& app, const cli::Command& cmd, const GPUQuotaSetOptions& o) {
    if (o.tenant.empty()) throw usageError("give --tenant (the organization's id)");
    const bool gpusGiven = cmd.Changed("gpus");
    if (gpusGiven == o.unlimited) throw usageError("give --gpus N or --unlimited");
    if (gpusGiven && o.gpus < 0) throw usageError("--gpus must be 0 or more (0 allows no GPUs)");
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, o.region);
    std::optional<int64_t> quota;
    if (!o.unlimited) quota = o.gpus;
    api::TenantGPUQuota q;
    try {
        q = api::SetTenantGPUQuota(*c, ctx, o.tenant, region.ID, quota);
    } catch (const std::exception& e) {
        const api::APIError* a = api::firstAPIError(e);
        if (!a || a->StatusCode != 404) throw;
        std::throw_with_nested(Error(fmt::format(
            "{} (the organization has no access to {}, or this installation is single-tenant)", e.what(), region.Name)));
    }
    app.Progress("GPU quota of {} on {}: {}.", q.TenantID, region.Name, quotaText(q.GPUQuota));
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.KV("Organization", q.TenantID);
        t.KV("Region", region.Name);
        t.KV("Quota", quotaText(q.GPUQuota));
    });
}

}  // namespace

void printModelBinding(App& app, const api::ModelBinding& b) {
    app.Printer().Print(b, [&](output::TableWriter& t) {
        t.KV("Alias", b.Alias);
        if (b.Service) t.KV("Service", b.Service->Name);
        t.KV("Mount weights", b.MountWeights ? "yes" : "no");
        if (b.Env.empty()) return;
        t.Header("VARIABLE", "VALUE");
        for (const auto& [k, v] : b.Env) t.Row(k, v);  // a map: sorted by name
    });
}

void addModelBindingCommands(App& app, cli::Command& group) {
    auto bo = std::make_shared<ModelsBindOptions>();
    auto bind = std::make_unique<cli::Command>();
    bind->Use = "bind SERVICE";
    bind->Short = "Bind a model service to the project (ZELK_MODEL_<ALIAS>_* on its next deploy)";
    bind->Long = kBindLong;
    bind->Example = kBindExample;
    bind->Args = cli::ExactArgs(1);
    bind->Flags().StringVar(&bo->alias, "alias", "", "", "alias of the variables (A-Z, 0-9, _; default: from the service name)");
    bind->Flags().BoolVar(&bo->mountWeights, "mount-weights", "", false,
                          "mount the model's offline copy read-only (ZELK_MODEL_<ALIAS>_PATH)");
    bind->Run = [&app, bo](cli::Command& c, const std::vector<std::string>& args) {
        runModelsBind(c.Context(), app, c, *bo, args[0]);
    };
    group.AddCommand(std::move(bind));

    auto unbind = std::make_unique<cli::Command>();
    unbind->Use = "unbind SERVICE|ALIAS";
    unbind->Short = "Remove a model binding from the project (the variables go with its next deploy)";
    unbind->Args = cli::ExactArgs(1);
    unbind->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runModelsUnbind(c.Context(), app, args[0]);
    };
    group.AddCommand(std::move(unbind));

    auto bindings = std::make_unique<cli::Command>();
    bindings->Use = "bindings";
    bindings->Short = "List the model services the project uses and those of its region it can bind";
    bindings->Args = cli::NoArgs();
    bindings->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runModelsBindings(c.Context(), app); };
    group.AddCommand(std::move(bindings));
}

std::unique_ptr<cli::Command> newGPUQuotaCmd(App& app) {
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
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
