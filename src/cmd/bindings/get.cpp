// zelk bindings get: one binding with its live health and, on request, its daily usage.
#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct BindingsGetOptions {
    bool usage = false;
    int days = 30;
};

// The record that get prints. Usage is optional so that "not asked for" differs from "asked for,
// but no records".
struct BindingView {
    api::Binding Binding;
    api::BindingHealth Health;
    std::optional<std::vector<api::BindingUsageRecord>> Usage;
};
ZELK_RECORD(BindingView, F("binding", &BindingView::Binding), F("health", &BindingView::Health),
            F("usage", &BindingView::Usage, OmitEmpty))

void runBindingsGet(std::stop_token ctx, App& app, const BindingsGetOptions& o, const std::string& ref) {
    auto client = app.Client();
    // Finds the binding by what the user typed; the calls that follow use its id.
    api::Binding found = api::FindBinding(*client, ctx, ref);
    BindingView v;
    std::tie(v.Binding, v.Health) = api::BindingStatus(*client, ctx, found.ID);
    // The status call has just replaced the whole binding, so the attachments are carried over
    // from the lookup. Without this line the Projects row would depend on what the status reply
    // holds.
    v.Binding.Attachments = found.Attachments;
    // Makes the extra request only with --usage; otherwise the field stays unset and no usage
    // table is drawn.
    if (o.usage) v.Usage = api::BindingUsage(*client, ctx, found.ID, o.days);
    app.Printer().Print(v, [&](output::TableWriter& t) {
        bindingDetail(t, v.Binding);
        // An empty state drops the health details as well, even if there are some.
        if (!v.Health.State.empty()) {
            t.KV("Health", v.Health.Message.empty() ? v.Health.State
                                                    : v.Health.State + " (" + v.Health.Message + ")");
            if (auto d = bindingHealthDetails(v.Health.Details); !d.empty()) t.KV("Health details", d);
        }
        // Tests whether usage was requested, not whether it has entries, so an empty answer still
        // prints the column headings.
        if (v.Usage) {
            t.Header("DAY", "STORAGE GB-H", "INSTANCE H", "PEAK");
            for (const auto& u : *v.Usage)
                t.Row(u.RecordDate, fmt::format("{:.2f}", u.StorageGBHours),
                      fmt::format("{:.2f}", u.InstanceHours), bindingBytes(u.PeakBytes));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsGetCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsGetOptions>();
    c->Use = "get BINDING";
    c->Aliases = {"show", "status"};
    c->Short = "Show a binding, its live health and the projects it is attached to";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(&o->usage, "usage", "", false, "also show the daily usage records");
    // Repeats the default of 30 from BindingsGetOptions, so keep the two equal. The number has no
    // effect without --usage.
    c->Flags().IntVar(&o->days, "days", "", 30, "days of usage records (1-366)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsGet(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
