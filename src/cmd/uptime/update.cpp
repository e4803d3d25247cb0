// zelk uptime update: changing a check, only the flags given.
#include "api/client.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Changes an existing uptime check, sending only what was asked for. The flags become a sparse
// input, and anySet tells whether it holds anything by counting the keys of its JSON form.
// runUptimeUpdate resolves the check, builds that input, refuses an empty one and prints the
// updated check.
bool anySet(const api::UptimeCheckInput& in) { return Json(in).size() > 0; }

void runUptimeUpdate(cli::Command& cmd, App& app, const obsCheckFlags& f, const std::string& newName,
                     const std::string& ref) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto in = f.input(cmd, *c);
    // Has to come before the anySet test, so that --name alone is enough of a change.
    if (cmd.Flags().Changed("name")) in.Name = newName;
    if (!anySet(in)) throw usageError("give at least one flag to change");
    printUptimeCheck(app, api::UpdateUptimeCheck(*c, ctx, p.ID, check.ID, in));
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeUpdateCmd(App& app) {
    auto uf = std::make_shared<obsCheckFlags>();
    auto newName = std::make_shared<std::string>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update CHECK";
    update->Short = "Change an uptime check (only the flags given)";
    update->Args = cli::ExactArgs(1);
    uf->register_(*update);
    update->Flags().StringVar(newName.get(), "name", "", "", "new name");
    // The closure shares ownership of both flag targets, which are written after this function
    // returns.
    update->Run = [&app, uf, newName](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeUpdate(cmd, app, *uf, *newName, args[0]);
    };
    return update;
}

}  // namespace zelk::cmd
