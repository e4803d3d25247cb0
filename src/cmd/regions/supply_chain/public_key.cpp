// `zelk regions supply-chain public-key`: the PEM public key of the region's signing key.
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

// Streams the region's public signing key as raw PEM to standard output or to the file given by
// --file. The handler opens a DownloadOut, lets the API call write into it and commits once the
// call has returned.
void runPublicKey(std::stop_token ctx, App& app, const std::string& file, const std::vector<std::string>& args) {
    // Refused before the region lookup, so a wrong -o costs no request.
    if (app.Printer().Machine()) throw usageError("public-key prints the PEM; leave out -o");
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    DownloadOut out(ctx, app, file);
    api::Download d{.W = &out.w()};
    api::WriteRegionPublicKey(*c, ctx, region.ID, d);
    // An exception from the download skips this commit, so reaching it means the transfer returned
    // normally.
    out.commit();
    if (!file.empty() && file != "-")
        app.Progress("Public key of {} written to {} ({} bytes).", region.Name, file, d.Bytes);
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSupplyChainPublicKeyCmd(App& app) {
    // The flag writes through a raw pointer; the handler's copy of the shared_ptr keeps the string
    // alive after this function returns.
    auto keyFile = std::make_shared<std::string>();
    auto pub = std::make_unique<cli::Command>();
    pub->Use = "public-key [REGION]";
    pub->Short = "Print the public key of the region's signing key (PEM, for cosign verify --key)";
    pub->Args = cli::MaximumNArgs(1);
    pub->Run = [&app, keyFile](cli::Command& c, const std::vector<std::string>& args) {
        runPublicKey(c.Context(), app, *keyFile, args);
    };
    pub->Flags().StringVar(keyFile.get(), "file", "", "", "write the key to this file (default: stdout)")
        .form = cli::ValueForm::Bytes;
    return pub;
}

}  // namespace zelk::cmd
