// zelk uptime create: a new check of the project.
#include "api/client.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"

namespace zelk::cmd {

namespace {

// Creates an uptime check from the command's flags and its single name argument. The flags are
// bound to a shared obsCheckFlags that the Run closure keeps alive; runUptimeCreate turns them
// into the API input, sends it and prints the check that came back.
void runUptimeCreate(cli::Command& cmd, App& app, const obsCheckFlags& f, const std::string& name) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto in = f.input(cmd, *c);
    // Set after input(), so the positional name is the one sent.
    in.Name = name;
    auto check = api::CreateUptimeCheck(*c, ctx, p.ID, in);
    // Name, target and interval are read from the returned check, not from the flags.
    app.Progress("Created uptime check {} ({} every {}).", check.Name, check.Target(),
                 uptimeSeconds(check.IntervalSeconds));
    printUptimeCheck(app, check);
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeCreateCmd(App& app) {
    auto cf = std::make_shared<obsCheckFlags>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create an uptime check";
    create->Args = cli::ExactArgs(1);
    cf->register_(*create);
    create->Run = [&app, cf](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeCreate(cmd, app, *cf, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
