// `zelk bindings update`: changing a binding's settings or an external binding's values.
#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Changes the settings of a binding, its values, or both in a single request, then prints the
// updated binding. The flags are first turned into two optionals, where an empty one means that
// nothing of that kind was given. These decide which checks apply and which parts of the request
// are filled.
void runBindingsUpdate(std::stop_token ctx, App& app, const bindingSettingsFlags& f, const std::string& ref) {
    auto settings = f.settings(app);
    auto values = f.valuesOf(app);
    // Stops a call that changes nothing before the client is created and the binding looked up.
    if (!settings && !values) throw usageError("give --set, --config, --value or --from-file");
    auto client = app.Client();
    api::Binding b = api::FindBinding(*client, ctx, ref);
    // This check needs the type and so has to wait for the lookup. Settings pass for every type
    // here, values only for an external binding.
    if (values && b.Type != "external")
        throw usageErrorf("{} is a {} binding: only external bindings have values", b.Name, b.Type);
    api::UpdateBindingInput in;
    // Only the parts that were given are set; the other keeps its default in the input. Moving is
    // fine because neither optional is read again.
    if (settings) in.Settings = std::move(*settings);
    if (values) in.Values = std::move(*values);
    api::Binding updated = api::UpdateBinding(*client, ctx, b.ID, in);
    app.Progress("Updated binding {}.", util::visible(updated.Name));
    app.Printer().Print(updated, [&](output::TableWriter& t) { bindingDetail(t, updated); });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsUpdateCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<bindingSettingsFlags>();
    c->Use = "update BINDING";
    c->Aliases = {"set"};
    c->Short = "Change a binding's limits, or the variables of an external binding";
    c->Example =
        "  zelk bindings update cache --set memory_mb=256\n"
        "  zelk bindings update payments --from-file payments.env   # replaces the values";
    c->Args = cli::ExactArgs(1);
    o->register_(*c);
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsUpdate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
