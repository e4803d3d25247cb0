// `zelk models unbind`: a model binding removed from the project.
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

// Removes one model binding of the current project. The project's bindings are read first and the
// typed service or alias is matched against them, because the removal goes by the binding's id.
// The list of available models that comes with the bindings is not used.
void runModelsUnbind(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto [bindings, available] = api::ProjectModels(*c, ctx, p.ID);
    auto b = api::FindModelBinding(bindings, ref);
    api::UnbindModel(*c, ctx, p.ID, b.ID);
    // Names the binding by its alias even when the service was typed. The alias comes from the
    // list read before the removal, so nothing has to be fetched again.
    app.Progress("Removed the binding {} from {}; the variables go with the next deploy.", b.Alias, p.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newModelsUnbindCmd(App& app) {
    auto unbind = std::make_unique<cli::Command>();
    unbind->Use = "unbind SERVICE|ALIAS";
    unbind->Short = "Remove a model binding from the project (the variables go with its next deploy)";
    unbind->Args = cli::ExactArgs(1);
    unbind->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runModelsUnbind(c.Context(), app, args[0]);
    };
    return unbind;
}

}  // namespace zelk::cmd
