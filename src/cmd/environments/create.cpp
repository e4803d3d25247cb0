// `zelk environments create`: add an environment to the project.
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Creates one environment from a name and the given flags, then prints what the API returned with
// a hint on how to deploy to it. The shared flag code turns the flags into a request, and the name
// is added to that request afterwards. The whole command object is passed in, not just its
// context, because the flag code has to ask it which flags were given.
void runEnvironmentsCreate(cli::Command& cmd, App& app, const environmentFlags& f, const std::string& arg) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    // The null pointer means there are no current overrides to merge with, so the request starts
    // empty and carries just what the flags set.
    api::EnvironmentInput in = environmentInputFrom(cmd, ctx, *c, f, nullptr);
    // The name is trimmed and lowercased before it is sent: ` Staging ` becomes `staging`.
    in.Name = util::simpleLower(util::trimSpace(arg));
    auto e = withEnvironmentsErr([&] { return api::CreateEnvironment(*c, ctx, p.ID, in); });
    printEnvironment(app, e,
                     fmt::format("Deploy to it with {}, or promote a version with `zelk promote`.",
                                 shellJoinQuoted({"zelk", "deploy", "--env", outside(e.Name)})));
}

const char* kCreateLong =
    "Add an environment: a lowercase DNS label (dev, staging, qa-eu). It must fit its region's\n"
    "capacity and the organization quota with its size. Nothing runs in it until a version is\n"
    "deployed (`zelk deploy --env NAME`) or promoted (`zelk promote`) there.";

const char* kCreateExample =
    "  zelk environments create staging --branch develop --min-scale 1\n"
    "  zelk environments create qa --no-warm                            # no warm containers there\n"
    "  zelk environments create dev --env LOG_LEVEL=debug --env SENTRY_DSN= --scale-to-zero\n"
    "  zelk environments create eu --region eu-2 --requires-approval";

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsCreateCmd(App& app) {
    auto cf = std::make_shared<environmentFlags>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Add an environment to the project";
    create->Long = kCreateLong;
    create->Example = kCreateExample;
    create->Args = cli::ExactArgs(1);
    // `true` registers --no-inherit-secrets and leaves out --project-warm, --inherit-secrets and
    // --auto-deploy, which belong to a change.
    bindEnvironmentFlags(*create, *cf, true);
    create->Run = [&app, cf](cli::Command& c, const std::vector<std::string>& args) {
        runEnvironmentsCreate(c, app, *cf, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
