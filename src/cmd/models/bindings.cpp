// `zelk models bindings`: the model services the project uses and those of its region it can bind.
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

using output::Dash;

namespace {

// One request returns both lists: the project's bindings and the services available to it. The
// bindings become table rows, and the available services not yet bound become a note below.
void runModelsBindings(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto [bindings, available] = api::ProjectModels(*c, ctx, p.ID);
    // Joins the two lists into one value under fixed keys, so the structured output carries both
    // in full, including the available services that are already bound.
    Json value = {{"bindings", bindings}, {"available", available}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ALIAS", "SERVICE", "STATUS", "MOUNT WEIGHTS", "URL");
        for (const auto& b : bindings) {
            // The service may be absent from a binding. The row then falls back to the service id
            // as its name and to "-" for status and URL, so the binding is still listed.
            const auto& s = b.Service;
            t.Row(b.Alias, s ? s->Name : b.AIModelServiceID, s ? s->Status : "-", yesOrBlank(b.MountWeights),
                  s ? Dash(s->URL) : "-");
        }
        // Keeps the available services that no binding refers to, compared by id. With a, b and c
        // available and b bound, the note names a and c.
        std::vector<std::string> free;
        for (const auto& a : available)
            if (std::none_of(bindings.begin(), bindings.end(),
                             [&](const api::ModelBinding& b) { return b.AIModelServiceID == a.ID; }))
                free.push_back(a.Name);
        // When everything available is bound, or nothing is available, there is no note.
        if (!free.empty())
            t.Note("Model services of the region to bind: {} (zelk models bind SERVICE)", fmt::join(free, ", "));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newModelsBindingsCmd(App& app) {
    auto bindings = std::make_unique<cli::Command>();
    bindings->Use = "bindings";
    bindings->Short = "List the model services the project uses and those of its region it can bind";
    bindings->Args = cli::NoArgs();
    bindings->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runModelsBindings(c.Context(), app); };
    return bindings;
}

}  // namespace zelk::cmd
