// `zelk regions supply-chain scanner-db refresh`: copying the vulnerability DB into the
// region's registry.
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

using namespace std::chrono_literals;

// Starts a copy of the scanner's vulnerability database into the region's registry and reports on
// it. The refresh request answers at once with the region's supply-chain record; scResult then
// either prints that answer or, with --wait, follows the copy until it ends or the timeout passes.
// The flags fill an options object that the handler shares.
struct ScannerDBRefreshOptions {
    bool wait = false;
    // Repeated as the default of --timeout below; keep the two equal.
    Duration timeout = 30min;
};

void runScannerDBRefresh(std::stop_token ctx, App& app, const ScannerDBRefreshOptions& o,
                         const std::vector<std::string>& args) {
    // Indexing args[0] relies on the ExactArgs(1) of the refresh command.
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain s = api::RefreshScannerDB(*c, ctx, region.ID);
    app.Progress("Refreshing the scanner DB of {}.", region.Name);
    // "scanner_db" selects the part of the record to follow, so it must be spelled as the wait
    // expects it; scResult derives the label "scanner db" from it. Without --wait the timeout goes
    // unused.
    scResult(ctx, app, *c, region, s, "scanner_db", o.wait, o.timeout);
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSupplyChainScannerDBCmd(App& app) {
    auto scanner = std::make_unique<cli::Command>();
    // This level gets no handler; the work is in its refresh subcommand.
    scanner->Use = "scanner-db";
    scanner->Short = "The scanner's vulnerability DB in the region's registry (mirror and offline modes)";
    auto fo = std::make_shared<ScannerDBRefreshOptions>();
    auto refresh = std::make_unique<cli::Command>();
    refresh->Use = "refresh REGION";
    refresh->Short = "Copy the vulnerability DB into the region's registry now";
    refresh->Long =
        "Copies the scanner's vulnerability database into the region's registry. It applies to the\n"
        "modes mirror and offline and needs a region with a registry. The copy runs in the\n"
        "background; --wait waits for it (exit code 6 when it fails).";
    refresh->Args = cli::ExactArgs(1);
    refresh->Run = [&app, fo](cli::Command& c, const std::vector<std::string>& args) {
        runScannerDBRefresh(c.Context(), app, *fo, args);
    };
    refresh->Flags().BoolVar(&fo->wait, "wait", "", false, "wait until the copy finished (exit code 6 when it fails)");
    refresh->Flags().DurationVar(&fo->timeout, "timeout", "", 30min, "how long --wait waits");
    scanner->AddCommand(std::move(refresh));
    return scanner;
}

}  // namespace zelk::cmd
