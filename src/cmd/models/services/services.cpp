// `zelk models services`: the group and its subcommands, in the order help lists them; the
// group alone lists the services (--region as `ls` takes it).
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newModelServicesCmd(App& app) {
    auto region = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "services";
    group->Aliases = {"service", "svc"};
    group->Short = "List and manage model services";
    group->Args = cli::NoArgs();
    auto list = [&app, region](cli::Command& c, const std::vector<std::string>&) {
        runModelServicesList(c.Context(), app, *region);
    };
    group->Run = list;

    auto ls = newModelServicesLsCmd(app, region);
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));
    group->AddCommand(newModelServicesGetCmd(app));
    group->AddCommand(newModelServicesStartCmd(app));
    group->AddCommand(newModelServicesStopCmd(app));
    group->AddCommand(newModelServicesUpdateCmd(app));
    group->AddCommand(newModelServicesLogsCmd(app));
    group->AddCommand(newModelServicesBindingsCmd(app));
    group->AddCommand(newModelServicesRmCmd(app));
    group->AddCommand(newModelServicesSecurityCmd(app));
    return group;
}

}  // namespace zelk::cmd
