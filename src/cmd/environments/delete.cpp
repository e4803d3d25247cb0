// `zelk environments delete`: remove an environment with its workload, deployments and secrets.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Deletes one environment of the project after a confirmation and reports whether the region was
// fully cleaned up. The project is resolved first because the question shows its name. The result
// is built once as JSON, and the table callback words the same two facts as notes.
void runEnvironmentsDelete(std::stop_token ctx, App& app, bool yes, const std::string& name) {
    auto [c, p] = app.Project(ctx);
    // Must stay ahead of the delete. No result is checked here, so the deletion goes ahead
    // whenever this call returns.
    app.confirm("Delete environment " + name + " of " + p.Name, yes);
    bool incomplete = withEnvironmentsErr([&] { return api::DeleteEnvironment(*c, ctx, p.ID, name); });
    Json out = Json::object();
    out["deleted"] = name;
    // An incomplete cleanup is not treated as a failure: the environment is still reported as
    // deleted, and this field and an extra note tell the user that resources remain.
    out["incomplete"] = incomplete;
    app.Printer().Print(out, [&](output::TableWriter& t) {
        t.Note("Environment {} deleted.", name);
        if (incomplete) t.Note("Some of its resources could not be removed from the region (see the API log).");
    });
}

const char* kDeleteLong =
    "Delete an environment: its workload leaves its region, its custom domains and bindings are\n"
    "detached (the bindings themselves stay), its deployments and secrets go. Usage records\n"
    "stay. The production environment is the project itself and cannot be deleted.";

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsDeleteCmd(App& app) {
    // The flag parser writes through the raw pointer taken below, so the bool needs a lifetime
    // beyond this function; the copy of the shared pointer in the run callback provides it.
    auto yes = std::make_shared<bool>(false);
    auto del = std::make_unique<cli::Command>();
    del->Use = "delete NAME";
    del->Aliases = {"rm"};
    del->Short = "Delete an environment with its workload, deployments and secrets";
    del->Long = kDeleteLong;
    del->Args = cli::ExactArgs(1);
    del->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    del->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runEnvironmentsDelete(c.Context(), app, *yes, args[0]);
    };
    return del;
}

}  // namespace zelk::cmd
