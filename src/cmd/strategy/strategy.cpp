// `zelk strategy`: show and change how a project (or one of its environments) deploys, direct,
// blue-green or canary with their options, and let an environment follow the project again.
// Without a subcommand it shows the settings, as `strategy show` does.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/strategy/strategy.hpp"

namespace zelk::cmd {

namespace {

const char* kStrategyLong =
    "How the project deploys:\n"
    "  direct      the new revision replaces the live one once it is ready (the default)\n"
    "  blue-green  the new revision starts next to the live one with a test URL and takes all the\n"
    "              traffic on promotion (manual, or automatic after health checks); the previous\n"
    "              revision stays warm for an instant rollback\n"
    "  canary      the traffic moves to the new revision step by step and rolls back when the new\n"
    "              revision's error rate or p95 latency exceeds its limit (its span metrics with\n"
    "              tracing, else Knative's request metrics of the revision; without either the\n"
    "              canary moves on time only)\n"
    "\n"
    "Strategies apply to http and workflow triggers. zelk.yaml sets the same in its deploy:\n"
    "section. Each environment deploys with the project's settings unless it sets its own: --env\n"
    "shows or changes those of one environment, and zelk strategy reset --env goes back to the\n"
    "project's.";

}  // namespace

std::unique_ptr<cli::Command> newStrategyCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "strategy";
    group->Aliases = {"deploy-strategy"};
    group->Short = "How the project deploys: direct (default), blue-green or canary, with their options";
    group->Long = kStrategyLong;
    group->Args = cli::NoArgs();

    auto show = newStrategyShowCmd(app);
    group->Run = show->Run;
    copyFlags(*group, *show);
    group->AddCommand(std::move(show));
    group->AddCommand(newStrategySetCmd(app));
    group->AddCommand(newStrategyResetCmd(app));
    return group;
}

}  // namespace zelk::cmd
