// `zelk regions supply-chain signing-key`: rotating the region's signing key (rotate) and
// removing retired keys (forget-retired).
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

// Generates or rotates a region's signing key and removes the keys that rotations have retired.
// Both handlers read the current record first, because it decides whether there is something to
// lose and so whether to ask. A rotation finishes in the background and goes through scResult,
// which can wait for it; a removal prints the record it gets back. The options live in shared
// objects captured by the handlers.
struct SigningKeyRotateOptions {
    bool wait = false;
    // Repeated as the default of --timeout below; keep the two equal.
    Duration timeout = 10min;
    bool yes = false;
};

void runSigningKeyRotate(std::stop_token ctx, App& app, const SigningKeyRotateOptions& o,
                         const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain now = api::GetRegionSupplyChain(*c, ctx, region.ID);
    // An empty fingerprint means there is no key yet, so the first generation runs without a
    // question. With a key present the user is asked, unless --yes was given.
    if (!now.SigningKeyFingerprint.empty())
        app.confirm("Rotate the signing key of " + region.Name + ": the current key is retired and its private key is gone",
                    o.yes);
    // confirm gives no result to test, so a refusal has to leave this function before the request
    // here.
    api::RegionSupplyChain s = api::RotateRegionSigningKey(*c, ctx, region.ID);
    app.Progress("Generating a signing key for {}.", region.Name);
    // "signing" names the part of the record that --wait follows; without --wait the answer is
    // printed as it is.
    scResult(ctx, app, *c, region, s, "signing", o.wait, o.timeout);
}

// Removes the whole set of retired keys in one request, after a question that states how many
// there are. There is no way to pick a single key.
void runForgetRetired(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain now = api::GetRegionSupplyChain(*c, ctx, region.ID);
    // An absent list counts as zero, the same as an empty one.
    size_t n = now.SigningRetiredKeys ? now.SigningRetiredKeys->size() : 0;
    // With nothing to remove the command ends normally: no question, no removal request, just the
    // record already fetched.
    if (n == 0) {
        app.Progress("{} has no retired signing keys.", region.Name);
        return printSupplyChain(app, now);
    }
    // The count comes from the record read above, so that read has to stay ahead of the question.
    app.confirm("Remove the " + countLabel(static_cast<int64_t>(n), "retired signing key") + " of " + region.Name +
                    ": images only they signed no longer verify",
                yes);
    api::RegionSupplyChain s = api::ForgetRetiredSigningKeys(*c, ctx, region.ID);
    app.Progress("Removed the retired signing keys of {}.", region.Name);
    printSupplyChain(app, s);
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSupplyChainSigningKeyCmd(App& app) {
    auto signing = std::make_unique<cli::Command>();
    signing->Use = "signing-key";
    signing->Short = "Generate or rotate the region's signing key, or remove retired keys";

    // rotate and forget-retired hold separate state, so a --yes given to one has no bearing on the
    // other.
    auto ro = std::make_shared<SigningKeyRotateOptions>();
    auto rotate = std::make_unique<cli::Command>();
    rotate->Use = "rotate REGION";
    rotate->Aliases = {"generate"};
    rotate->Short = "Generate the signing key, or a new one (the current key is retired)";
    rotate->Long =
        "Generates the region's cosign signing key in the cluster, or rotates it: the new key signs\n"
        "the versions built from then on, and the current one is retired. Images a retired key\n"
        "signed still verify while it is listed (forget-retired removes retired keys). Rotating\n"
        "asks first (--yes skips the question). The key is generated in the background; --wait\n"
        "waits for it (exit code 6 when it fails).";
    // Both subcommands insist on a named region, and their handlers index args[0] on the strength
    // of it.
    rotate->Args = cli::ExactArgs(1);
    rotate->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runSigningKeyRotate(c.Context(), app, *ro, args);
    };
    rotate->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the key is ready (exit code 6 when it fails)");
    rotate->Flags().DurationVar(&ro->timeout, "timeout", "", 10min, "how long --wait waits");
    rotate->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask before a rotation");
    signing->AddCommand(std::move(rotate));

    // A lone bool on the heap: the flag writes to it after this function has returned, and the
    // handler reads it at run time.
    auto forgetYes = std::make_shared<bool>(false);
    auto forget = std::make_unique<cli::Command>();
    forget->Use = "forget-retired REGION";
    forget->Short = "Remove the retired signing keys: images only they signed no longer verify";
    forget->Args = cli::ExactArgs(1);
    forget->Run = [&app, forgetYes](cli::Command& c, const std::vector<std::string>& args) {
        runForgetRetired(c.Context(), app, *forgetYes, args);
    };
    forget->Flags().BoolVar(forgetYes.get(), "yes", "y", false, "do not ask for confirmation");
    signing->AddCommand(std::move(forget));
    return signing;
}

}  // namespace zelk::cmd
