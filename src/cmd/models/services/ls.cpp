// `zelk models services ls`: the model services, of one region or all.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

// Lists model services, narrowed to one region when a reference is given, and prints them as a
// table or in the printer's other formats. Both `ls` and the bare `services` group run this
// function. They also share the region string, which the group's constructor creates and passes to
// the command built below.
void runModelServicesList(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto c = app.Client();
    std::string regionID;
    // Without --region no lookup is made and the ID stays empty; otherwise the reference is turned
    // into the ID that the list call takes.
    if (!regionRef.empty()) regionID = api::FindRegion(*c, ctx, regionRef).ID;
    auto list = api::ListModelServices(*c, ctx, regionID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "MODEL", "REGION", "ENGINE", "DEVICE", "MODE", "STATUS", "URL");
        for (const auto& s : list)
            t.Row(s.Name, Dash(s.ModelName()), Dash(s.RegionName), s.Engine, s.Device, s.Mode, s.Status, Dash(s.URL));
    });
}

std::unique_ptr<cli::Command> newModelServicesLsCmd(App& app, std::shared_ptr<std::string> region) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List model services";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(region.get(), "region", "", "", "only the services of this region");
    // The closure holds its own share of the region string, so the flag's target outlives this
    // function.
    ls->Run = [&app, region](cli::Command& c, const std::vector<std::string>&) {
        runModelServicesList(c.Context(), app, *region);
    };
    return ls;
}

}  // namespace zelk::cmd
