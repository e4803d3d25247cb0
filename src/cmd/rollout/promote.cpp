// `zelk rollout promote`: give the new revision of the rollout all the traffic now.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/rollout/rollout.hpp"

namespace zelk::cmd {

// Builds the promote command around rolloutAction, which picks the deployment, runs the lambda and
// prints the answer. The command itself adds only the API call and the success message.
std::unique_ptr<cli::Command> newRolloutPromoteCmd(App& app, const RolloutScope& scope) {
    auto promote = std::make_unique<cli::Command>();
    promote->Use = "promote";
    promote->Short = "Give the new revision of the rollout all the traffic now";
    promote->Args = cli::NoArgs();
    // scope is captured by value: the copy shares the flag strings, so it sees what is parsed
    // later and outlives the group's local scope.
    promote->Run = [&app, scope](cli::Command& cmd, const std::vector<std::string>&) {
        auto ctx = cmd.Context();
        rolloutAction(ctx, app, scope, "Promoted: the new revision of {} has all the traffic.",
                      [ctx](const api::Client& c, const api::Project& p, const std::string& dep) {
                          return api::PromoteRollout(c, ctx, p.ID, dep);
                      });
    };
    return promote;
}

}  // namespace zelk::cmd
