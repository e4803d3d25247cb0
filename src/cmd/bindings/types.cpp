// zelk bindings types: the catalogue of binding types.
#include <algorithm>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches the catalogue of binding types and prints one row for each type, followed by a note on
// retention. The whole answer is passed to the printer, while the callback builds the table from
// it, so the ordering and the replaced cells belong to the table alone.
void runBindingsTypes(std::stop_token ctx, App& app) {
    auto client = app.Client();
    api::BindingTypesInfo info = api::GetBindingTypes(*client, ctx);
    app.Printer().Print(info, [&](output::TableWriter& t) {
        std::vector<std::string> names;
        for (const auto& [name, _] : info.Types) names.push_back(name);
        // Orders by the rank from bindingTypeOrder, not by name; as the sort is stable, types of
        // equal rank stay in the order in which the map yielded them.
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return bindingTypeOrder(a) < bindingTypeOrder(b);
        });
        t.Header("TYPE", "PLANS", "VARIABLES", "DEFAULTS", "MAX");
        for (const auto& name : names) {
            // The lookup cannot miss, since the names were taken from the keys of this same map.
            const auto& ti = info.Types.at(name);
            t.Row(name, joinOrDash(ti.Plans),
                  name == "external" ? std::string("(the keys of its values)") : joinOrDash(ti.EnvKeys),
                  output::Dash(ti.Defaults.String()), output::Dash(ti.Max.String()));
        }
        // A retention of zero or less leaves the note out.
        if (info.RetentionDays > 0)
            t.Note("A deleted binding's data is kept {} days (zelk bindings restore).", info.RetentionDays);
    });
}

}  // namespace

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

}  // namespace zelk::cmd
