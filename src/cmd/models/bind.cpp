// `zelk models bind`: a model service bound to the project (its variables on the next deploy).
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
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

const char* const kBindLong =
    "On its next deploy the project's containers get ZELK_MODEL_<ALIAS>_URL, _MODEL, _API, _TASK\n"
    "and _OPENAI_BASE, and _PATH when the weights are mounted. The service must run in the\n"
    "project's region; --mount-weights needs a ready offline copy of the model there.";

const char* const kBindExample =
    "  zelk models bind minilm --alias embed -p shop\n"
    "  zelk models bind qwen --mount-weights";

// Prints the binding from the server's reply, and as a table its variables below the key rows.
void printModelBinding(App& app, const api::ModelBinding& b) {
    app.Printer().Print(b, [&](output::TableWriter& t) {
        t.KV("Alias", b.Alias);
        // The reply may come without the service's details, in which case the row is skipped.
        if (b.Service) t.KV("Service", b.Service->Name);
        t.KV("Mount weights", b.MountWeights ? "yes" : "no");
        // Leaves only the table callback, so that a binding without variables does not end in a
        // header with no rows.
        if (b.Env.empty()) return;
        t.Header("VARIABLE", "VALUE");
        for (const auto& [k, v] : b.Env) t.Row(k, v);  // a map: sorted by name
    });
}

// mountWeights alone cannot show whether the flag was typed; runModelsBind asks the command for
// that.
struct ModelsBindOptions {
    std::string alias;
    bool mountWeights = false;
};

// Resolves the project, then the service from its reference, and binds them by their ids. It takes
// the command as well as the options because it has to know which flags were typed.
void runModelsBind(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelsBindOptions& o,
                   const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto s = api::FindModelService(*c, ctx, ref);
    // Keeps three cases apart: unset when the flag was not typed, true for --mount-weights and
    // false for --mount-weights=false. Sending a plain bool would turn a missing flag into an
    // explicit false.
    std::optional<bool> mount;
    if (cmd.Changed("mount-weights")) mount = o.mountWeights;
    // The alias becomes part of variable names, so it is put in upper case: "embed" gives EMBED,
    // as in ZELK_MODEL_EMBED_URL. An empty alias stays empty and is sent as such.
    auto b = api::BindModel(*c, ctx, p.ID, s.ID, util::asciiUpper(o.alias), mount);
    // Uses the alias of the reply, since o.alias is empty when the flag was left out and may
    // differ in case.
    app.Progress("Bound {} to {} as {}; the variables apply on the next deploy (zelk deploy).", s.Name, p.Name,
                 b.Alias);
    printModelBinding(app, b);
}

}  // namespace

// Builds the command; the options are shared with Run so that the flag targets outlive this
// function.
std::unique_ptr<cli::Command> newModelsBindCmd(App& app) {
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
    // Exactly one argument is enforced above, so args[0] exists.
    bind->Run = [&app, bo](cli::Command& c, const std::vector<std::string>& args) {
        runModelsBind(c.Context(), app, c, *bo, args[0]);
    };
    return bind;
}

}  // namespace zelk::cmd
