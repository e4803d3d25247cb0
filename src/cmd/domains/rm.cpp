// `zelk domains rm`: remove a custom domain after a confirmation.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/project_scope.hpp"

namespace zelk::cmd {

namespace {

// Resolves the argument to a domain within the chosen scope, asks for confirmation and deletes by
// ID. The --yes flag lands in a shared options object that the run function owns along with the
// group's options.
struct DomainsRmOptions {
    bool yes = false;
};

void runDomainsRm(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsRmOptions& rm,
                  const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::FindEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, ref);
    // The prompt shows the host that was found, not the argument as typed. No result is checked
    // here, so only an exception from confirm keeps the deletion from running.
    app.confirm("Remove " + d.Host + " from " + s.label(), rm.yes);
    // This call takes no environment; the lookup above is what ties the ID to the chosen one.
    api::DeleteDomain(*s.client, ctx, s.project.ID, d.ID);
    app.Progress("Removed {}.", d.Host);
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsRmCmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    auto rmo = std::make_shared<DomainsRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm DOMAIN";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a custom domain";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(&rmo->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, o, rmo](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsRm(c.Context(), app, *o, *rmo, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
