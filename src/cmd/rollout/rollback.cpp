// `zelk rollout rollback`: give a promoted rollout's previous revision the traffic back while it
// is kept warm.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/rollout/rollout.hpp"

namespace zelk::cmd {

// Builds the rollback command of a rollout; rolloutAction does the selection, the error texts and
// the printing around the one API call given here. The command does not check whether the rollout
// can still go back, so a refusal reaches the user as the API's error.
std::unique_ptr<cli::Command> newRolloutRollbackCmd(App& app, const RolloutScope& scope) {
    auto rollback = std::make_unique<cli::Command>();
    rollback->Use = "rollback";
    rollback->Short = "Give a promoted rollout's previous revision the traffic back while it is kept warm";
    rollback->Args = cli::NoArgs();
    rollback->Run = [&app, scope](cli::Command& cmd, const std::vector<std::string>&) {
        auto ctx = cmd.Context();
        rolloutAction(ctx, app, scope, "Rolled back: the previous revision of {} has the traffic again.",
                      [ctx](const api::Client& c, const api::Project& p, const std::string& dep) {
                          // dep is the id from --deployment, or else that of the newest rollout in
                          // scope.
                          return api::RollbackRollout(c, ctx, p.ID, dep);
                      });
    };
    return rollback;
}

}  // namespace zelk::cmd
