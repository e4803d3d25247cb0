// `zelk rollout`: show, follow, promote, abort or roll back the rollout that a blue-green or
// canary deploy opens. Without a subcommand it shows the rollout, as `rollout status` does.
#include "cmd/rollout/rollout.hpp"

#include "cli/command.hpp"
#include "cmd/commands.hpp"

namespace zelk::cmd {

namespace {

// Assembles the rollout command group and its help text. One RolloutScope holds the values of the
// two persistent flags; the group binds the flags to it and every subcommand gets a copy that
// points to the same strings. The group run alone borrows the callback of its status subcommand.
const char* kRolloutLong =
    "A deploy with the blue-green or canary strategy (zelk strategy) opens a rollout while a\n"
    "deployment serves the project: the new revision starts next to the live one with a test URL\n"
    "and takes the traffic on promotion (blue-green) or step by step (canary). These commands act\n"
    "on the project's newest rollout, or on the rollout of --deployment. Each environment rolls\n"
    "out on its own with its own strategy; --env acts on the newest rollout of that environment.\n"
    "\n"
    "promote promotes a blue-green rollout that waits for promotion or for its health checks, or a\n"
    "canary at any step; after a blue-green promotion the previous revision stays warm for\n"
    "keep_previous_minutes. abort keeps the traffic on the revision that served before (a canary's\n"
    "share goes back to it), shuts the new deployment down and keeps --reason in the rollout's\n"
    "history. rollback applies to a promoted blue-green rollout while the previous revision is kept\n"
    "warm (until keep_until): it gets all the traffic again and the new deployment shuts down; once\n"
    "the previous revision is released, deploy an earlier version with zelk rollback VERSION\n"
    "instead.";

}  // namespace

std::unique_ptr<cli::Command> newRolloutCmd(App& app) {
    // A local is enough: copying it copies shared pointers, so the strings live on in the commands
    // after this function returns. A subcommand that kept a reference to scope would be left with
    // a dangling one.
    RolloutScope scope;

    auto group = std::make_unique<cli::Command>();
    group->Use = "rollout";
    group->Aliases = {"rollouts"};
    group->Short = "Follow, promote, abort or roll back the blue-green or canary rollout of a deploy";
    group->Long = kRolloutLong;
    group->Args = cli::NoArgs();
    // Binds the flag to the shared string itself. Replacing the pointer in scope after this line
    // would cut the flag off from the commands that read it.
    group->PersistentFlags().StringVar(scope.deploymentID.get(), "deployment", "", "",
                                       "the rollout of this deployment id (default: the project's newest rollout)");
    group->PersistentFlags().StringVar(scope.env.get(), "env", "", "",
                                       "the newest rollout of this environment of the project (zelk environments) "
                                       "instead of its own workload's");

    // Alone, the group shows the rollout without following it: status's flags keep their defaults.
    auto status = newRolloutStatusCmd(app, scope);
    // Must be copied before the next line moves status into the group, which leaves the pointer
    // null. The copied callback still reaches the options that status set up.
    group->Run = status->Run;
    group->AddCommand(std::move(status));
    group->AddCommand(newRolloutPromoteCmd(app, scope));
    group->AddCommand(newRolloutAbortCmd(app, scope));
    group->AddCommand(newRolloutRollbackCmd(app, scope));
    return group;
}

}  // namespace zelk::cmd
