// `zelk rollout abort`: stop an open rollout; the traffic stays on (or goes back to) the
// previous revision and --reason stays in the rollout's history.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/errors.hpp"
#include "cmd/rollout/rollout.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Builds the abort command, which checks the length of --reason and then leaves the rest to
// rolloutAction. That function finds the project and the deployment, calls the lambda with them
// and prints the rollout that comes back.
constexpr size_t kReasonLimit = 500;

}  // namespace

std::unique_ptr<cli::Command> newRolloutAbortCmd(App& app, const RolloutScope& scope) {
    auto reason = std::make_shared<std::string>();
    auto abort = std::make_unique<cli::Command>();
    abort->Use = "abort";
    abort->Short = "Stop an open rollout: the traffic stays on (or goes back to) the previous revision";
    abort->Args = cli::NoArgs();
    abort->Flags().StringVar(reason.get(), "reason", "", "", "why the rollout is stopped (up to 500 characters)");
    abort->Run = [&app, scope, reason](cli::Command& cmd, const std::vector<std::string>&) {
        // Counts characters and not bytes: 500 two-byte letters are 1000 bytes and still pass, 501
        // are refused. The check comes before rolloutAction, so a reason that is too long stops no
        // rollout.
        if (size_t n = util::runeCount(*reason); n > kReasonLimit)
            throw usageErrorf("--reason is {} characters long; the limit is {}", n, kReasonLimit);
        auto ctx = cmd.Context();
        // The {} stays in the message as it is; rolloutAction fills it with the project's label
        // once the abort has succeeded.
        rolloutAction(ctx, app, scope, "Rollout of {} aborted: the traffic stays on the previous revision.",
                      [ctx, reason](const api::Client& c, const api::Project& p, const std::string& dep) {
                          return api::AbortRollout(c, ctx, p.ID, dep, *reason);
                      });
    };
    return abort;
}

}  // namespace zelk::cmd
