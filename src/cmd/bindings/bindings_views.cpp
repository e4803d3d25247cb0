// `zelk bindings`: the group, listing, the catalogue of types and the detail of one binding,
// and what every binding command shares (kinds, type label, detail view, sizes).
#include "cmd/bindings/bindings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

const std::map<std::string, std::string>& kindAliases() {
    static const std::map<std::string, std::string> aliases = {
        {"kv", "kv"},         {"redis", "kv"},         {"object", "object"},
        {"s3", "object"},     {"objects", "object"},   {"postgres", "postgres"},
        {"postgresql", "postgres"}, {"pg", "postgres"}, {"external", "external"},
    };
    return aliases;
}

constexpr const char* kKindOrder[] = {"kv", "object", "postgres", "external"};

}  // namespace

std::string bindingType(const std::string& text) {
    std::string key(util::trimSpace(text));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    auto it = kindAliases().find(key);
    if (it == kindAliases().end())
        throw usageErrorf("unknown binding type {} (kv, s3/object, postgres or external)", util::quote(text));
    return it->second;
}

int bindingTypeOrder(const std::string& kind) {
    for (int i = 0; i < 4; i++)
        if (kind == kKindOrder[i]) return i;
    return 4;
}

std::string bindingTypeLabel(const api::Binding& b) {
    if (b.Type == "postgres" && b.Plan == "dedicated") return "postgres (dedicated)";
    return b.Type;
}

std::string bindingBytes(int64_t n) {
    constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (n >= kGiB) return fmt::format("{:.1f} GiB", static_cast<double>(n) / kGiB);
    if (n >= kMiB) return fmt::format("{:.1f} MiB", static_cast<double>(n) / kMiB);
    if (n < kKiB) return fmt::format("{} B", n);
    return fmt::format("{:.1f} KiB", static_cast<double>(n) / kKiB);
}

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
    if (auto r = b.RegionName(); !r.empty()) t.KV("Region", r);
    t.KV("Status", b.StatusMessage.empty() ? b.Status : b.Status + " (" + b.StatusMessage + ")");
    if (auto s = b.Settings.String(); !s.empty()) t.KV("Settings", s);
    if (auto d = b.Details.String(); !d.empty()) t.KV("Details", d);
    t.KV("Variables", joinOrDash(b.EnvKeys));
    if (!b.UsageMeasuredAt.empty())
        t.KV("Usage", bindingBytes(b.UsageBytes) + " (measured " + b.UsageMeasuredAt + ")");
    if (!b.RotatedAt.empty()) t.KV("Rotated", b.RotatedAt);
    if (!b.PurgeAt.empty())
        t.KV("Purged at", b.PurgeAt + " (zelk bindings restore " + b.Name + " until then)");
    if (!b.Attachments.empty()) {
        std::vector<std::string> projects;
        for (const auto& a : b.Attachments)
            projects.push_back(a.EnvPrefix.empty() ? a.ProjectName()
                                                   : a.ProjectName() + " (" + a.EnvPrefix + ")");
        t.KV("Projects", fmt::format("{}", fmt::join(projects, ", ")));
    }
    t.KV("Created", output::Dash(b.CreatedAt));
}

namespace {

struct BindingsLsOptions {
    std::string type, region;
    bool deleted = false;
};

std::string projectsCell(const api::Binding& b) {
    std::vector<std::string> cells;
    for (const auto& a : b.Attachments)
        cells.push_back(a.EnvironmentID.empty() ? a.ProjectName()
                                                : a.ProjectName() + " (" + a.EnvironmentName() + ")");
    return joinOrDash(cells);
}

void runBindingsLs(std::stop_token ctx, App& app, const BindingsLsOptions& o) {
    auto client = app.Client();
    api::BindingFilter f;
    if (!o.type.empty()) f.Type = bindingType(o.type);
    if (!o.region.empty()) f.RegionID = api::FindRegion(*client, ctx, o.region).ID;
    std::vector<api::Binding> list;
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

void runBindingsTypes(std::stop_token ctx, App& app) {
    auto client = app.Client();
    api::BindingTypesInfo info = api::GetBindingTypes(*client, ctx);
    app.Printer().Print(info, [&](output::TableWriter& t) {
        std::vector<std::string> names;
        for (const auto& [name, _] : info.Types) names.push_back(name);
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return bindingTypeOrder(a) < bindingTypeOrder(b);
        });
        t.Header("TYPE", "PLANS", "VARIABLES", "DEFAULTS", "MAX");
        for (const auto& name : names) {
            const auto& ti = info.Types.at(name);
            t.Row(name, joinOrDash(ti.Plans),
                  name == "external" ? std::string("(the keys of its values)") : joinOrDash(ti.EnvKeys),
                  output::Dash(ti.Defaults.String()), output::Dash(ti.Max.String()));
        }
        if (info.RetentionDays > 0)
            t.Note("A deleted binding's data is kept {} days (zelk bindings restore).", info.RetentionDays);
    });
}

struct BindingsGetOptions {
    bool usage = false;
    int days = 30;
};

struct BindingView {
    api::Binding Binding;
    api::BindingHealth Health;
    std::optional<std::vector<api::BindingUsageRecord>> Usage;
};
ZELK_RECORD(BindingView, F("binding", &BindingView::Binding), F("health", &BindingView::Health),
            F("usage", &BindingView::Usage, OmitEmpty))

void runBindingsGet(std::stop_token ctx, App& app, const BindingsGetOptions& o, const std::string& ref) {
    auto client = app.Client();
    api::Binding found = api::FindBinding(*client, ctx, ref);
    BindingView v;
    std::tie(v.Binding, v.Health) = api::BindingStatus(*client, ctx, found.ID);
    v.Binding.Attachments = found.Attachments;
    if (o.usage) v.Usage = api::BindingUsage(*client, ctx, found.ID, o.days);
    app.Printer().Print(v, [&](output::TableWriter& t) {
        bindingDetail(t, v.Binding);
        if (!v.Health.State.empty()) {
            t.KV("Health", v.Health.Message.empty() ? v.Health.State
                                                    : v.Health.State + " (" + v.Health.Message + ")");
            if (auto d = bindingHealthDetails(v.Health.Details); !d.empty()) t.KV("Health details", d);
        }
        if (v.Usage) {
            t.Header("DAY", "STORAGE GB-H", "INSTANCE H", "PEAK");
            for (const auto& u : *v.Usage)
                t.Row(u.RecordDate, fmt::format("{:.2f}", u.StorageGBHours),
                      fmt::format("{:.2f}", u.InstanceHours), bindingBytes(u.PeakBytes));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsLsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsLsOptions>();
    c->Use = "ls";
    c->Aliases = {"list"};
    c->Short = "List the organization's bindings and the projects they are attached to";
    c->Example =
        "  zelk bindings ls\n"
        "  zelk bindings ls --type postgres --region eu-1\n"
        "  zelk bindings ls --deleted        # deleted bindings that can still be restored";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->type, "type", "", "", "only bindings of this type: kv, s3 (object), postgres or external");
    f.StringVar(&o->region, "region", "", "", "only bindings of this region (and external ones)");
    f.BoolVar(&o->deleted, "deleted", "", false, "list the deleted bindings that can still be restored");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsLs(cmd.Context(), app, *o);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsTypesCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "types";
    c->Short = "List the binding types, their variables, plans, defaults and limits";
    c->Args = cli::NoArgs();
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsTypes(cmd.Context(), app);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsGetCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsGetOptions>();
    c->Use = "get BINDING";
    c->Aliases = {"show", "status"};
    c->Short = "Show a binding, its live health and the projects it is attached to";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(&o->usage, "usage", "", false, "also show the daily usage records");
    c->Flags().IntVar(&o->days, "days", "", 30, "days of usage records (1-366)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsGet(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> newBindingsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "bindings";
    c->Aliases = {"binding"};
    c->Short = "Manage data bindings: KV, object storage, Postgres and external credentials";
    c->Long =
        "A binding is a managed data service of the organization — a KV store on Redis, an object\n"
        "storage bucket, a Postgres database — or external credentials. Attached to a project, its\n"
        "connection details reach the functions as environment variables (with an optional prefix);\n"
        "attaching, detaching and rotating roll the running service, nothing needs a redeploy.";
    c->Args = cli::NoArgs();
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsLs(cmd.Context(), app, {});
    };
    c->AddCommand(newBindingsLsCmd(app));
    c->AddCommand(newBindingsTypesCmd(app));
    c->AddCommand(newBindingsQuotaCmd(app));
    c->AddCommand(newBindingsGetCmd(app));
    c->AddCommand(newBindingsCreateCmd(app));
    c->AddCommand(newBindingsUpdateCmd(app));
    c->AddCommand(newBindingsAttachCmd(app));
    c->AddCommand(newBindingsDetachCmd(app));
    c->AddCommand(newBindingsAttachmentsCmd(app));
    c->AddCommand(newBindingsRotateCmd(app));
    c->AddCommand(newBindingsRmCmd(app));
    c->AddCommand(newBindingsRestoreCmd(app));
    c->AddCommand(newBindingsCredentialsCmd(app));
    return c;
}

}  // namespace zelk::cmd
