// zelk uptime rm: deleting a check with its results and incidents.
#include <fmt/format.h>
#include "api/client.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/uptime/uptime.hpp"

namespace zelk::cmd {

namespace {

// Deletes one uptime check after asking. The reference is resolved first so that the question can
// name the check, then the deletion is sent and reported.
void runUptimeRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    // No result is tested here, so only an exception from confirm keeps the deletion below from
    // running.
    app.confirm(fmt::format("Delete uptime check {} with its results and incidents", check.Name), yes);
    // Uses the id found above rather than ref, so the check deleted is the one named in the
    // question.
    api::DeleteUptimeCheck(*c, ctx, p.ID, check.ID);
    app.Progress("Deleted uptime check {}.", check.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeRmCmd(App& app) {
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm CHECK";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an uptime check with its results and incidents";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeRemove(cmd.Context(), app, *yes, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
