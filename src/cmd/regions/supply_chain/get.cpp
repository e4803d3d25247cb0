// `zelk regions supply-chain get`: the supply-chain settings and state of a region.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Resolves the region from the optional argument, fetches its supply-chain record and hands it to
// the settings view that the set and signing-key commands also end in. The command object holds no
// state of its own: its handler captures App by reference, so App has to outlive the command.
void runSupplyChainGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printSupplyChain(app, api::GetRegionSupplyChain(*c, ctx, region.ID));
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSupplyChainGetCmd(App& app) {
    auto show = std::make_unique<cli::Command>();
    show->Use = "get [REGION]";
    show->Short = "Show the supply-chain settings and state of a region";
    show->Args = cli::MaximumNArgs(1);
    // The group command copies this handler for its bare form, so it should go on needing nothing
    // but the context, App and the arguments.
    show->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSupplyChainGet(c.Context(), app, args);
    };
    return show;
}

}  // namespace zelk::cmd
