// `zelk environments update`: change an environment's settings and overrides.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"

namespace zelk::cmd {

namespace {

// Changes an environment in three steps: read its current state, build the input from the flags
// and the current overrides, then send it and print the answer. The flags live in a struct that
// the constructor below binds and the handler shares.
void runEnvironmentsUpdate(cli::Command& cmd, App& app, const environmentFlags& f, const std::string& name) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    // Read first because the current overrides are the base that the given ones are merged over.
    // An unknown name also ends the command here, before an update is sent.
    api::Environment current = resolveEnvironment(ctx, *c, p, name);
    api::EnvironmentInput in = environmentInputFrom(cmd, ctx, *c, f, &current.Overrides);
    auto e = withEnvironmentsErr([&] { return api::UpdateEnvironment(*c, ctx, p.ID, name, in); });
    printEnvironment(app, e);
}

const char* kUpdateLong =
    "Change an environment. The flags given change; overrides are merged over the current\n"
    "ones (--env KEY= removes the project's variable in the environment). Overrides reach the\n"
    "workload with the next deploy. The region changes only while nothing runs there.\n"
    "`zelk environments update production --requires-approval=false` lets promotions into\n"
    "production deploy without an approver.\n"
    "\n"
    "Timed warmer: an environment runs the project's schedule (zelk scale --warm) unless it has\n"
    "its own: --warm \"<cron>=<count>\" rows (in the organization's time zone) replace it there,\n"
    "--no-warm keeps no containers warm there, --project-warm follows the project's again. A\n"
    "warmer change reaches the running workload within a minute, without a deploy.";

// A --warm row is a cron expression, '=' and a count. "0 9 * * 1-5=2" asks for two containers from
// 09:00 Monday to Friday, and "0 18 * * 1-5=0" for none from 18:00.
const char* kUpdateExample =
    "  zelk environments update staging --min-scale 2 --env FEATURE_X=on\n"
    "  zelk environments update staging --warm \"0 9 * * 1-5=2\" --warm \"0 18 * * 1-5=0\"\n"
    "  zelk environments update staging --project-warm\n"
    "  zelk environments update production --requires-approval=false";

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsUpdateCmd(App& app) {
    // Shared because parsing writes into the struct after this function has returned; the
    // handler's copy of the pointer keeps it alive until then.
    auto uf = std::make_shared<environmentFlags>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update NAME";
    update->Short = "Change an environment's settings and overrides";
    update->Long = kUpdateLong;
    update->Example = kUpdateExample;
    update->Args = cli::ExactArgs(1);
    bindEnvironmentFlags(*update, *uf, false);
    update->Run = [&app, uf](cli::Command& c, const std::vector<std::string>& args) {
        runEnvironmentsUpdate(c, app, *uf, args[0]);
    };
    return update;
}

}  // namespace zelk::cmd
