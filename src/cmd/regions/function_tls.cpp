// `zelk regions function-tls`: the TLS certificate of a region's function domains (get, set, rm).
#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Shows, sets and removes the certificate of a region's function domains. Setting one checks the
// flag combination and reads the PEM files before it resolves the region, so a usage mistake ends
// the command before a change is sent. Set and rm finish alike: the operation's message goes out
// as progress, then printRegionOperation shows the result. Reading takes mode and expiry from the
// region's detail instead. The flag values live in shared option objects that the handlers hold.
struct RegionFunctionTLSSetOptions {
    // Stays empty when the flag is not given, which the set handler rejects like an unknown mode.
    std::string mode;
    // A file argument as typed, or - for standard input. The PEM text itself is held only in
    // locals of the set handler.
    std::string cert;
    std::string key;
    // Handed to the API as it is in both modes, with no local check.
    bool replaceExisting = false;
};

struct RegionYesOptions {
    bool yes = false;
};

// The JSON value carries the raw mode and expiry, so an empty mode stays "" there, while the table
// explains it as the region's default certificate. The wildcard domain appears in the table only,
// and only when the detail has a DNS instruction.
void runFunctionTLSGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionDetail d = api::GetRegionDetail(*c, ctx, region.ID);
    Json value = {{"region", region.Name}, {"mode", d.FunctionTLSMode}, {"expires_at", d.FunctionTLSExpiresAt}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Mode", d.FunctionTLSMode.empty() ? "not set (the region's default certificate)" : output::Dash(d.FunctionTLSMode));
        t.KV("Expires", output::Dash(d.FunctionTLSExpiresAt));
        if (d.DNSInstruction) t.KV("Domains", d.DNSInstruction->Wildcard);
    });
}

// Validates by mode, then sends. For example, --mode console with --key k.pem fails on the flag
// check, while --mode custom with only --cert fails before either file is opened.
void runFunctionTLSSet(std::stop_token ctx, App& app, const RegionFunctionTLSSetOptions& o, const std::string& ref) {
    // Both stay empty in console mode and are sent that way.
    std::string cert, key;
    if (o.mode == "custom") {
        if (o.cert.empty() || o.key.empty()) throw usageError("--mode custom needs --cert and --key");
        // Standard input can be consumed only once, so this check on both values has to come
        // before the first read.
        rlcOneStdin({{"cert", o.cert}, {"key", o.key}});
        cert = readFileArg(app, o.cert, "--cert");
        key = readFileArg(app, o.key, "--key");
        // A search for the PEM marker, not a parse, meant to catch a wrong file early. The error
        // names the argument, not the content.
        if (cert.find("BEGIN CERTIFICATE") == std::string::npos) throw usageErrorf("{} is not a PEM certificate", o.cert);
        // The shorter marker matches headers such as "BEGIN PRIVATE KEY", "BEGIN RSA PRIVATE KEY"
        // and "BEGIN EC PRIVATE KEY" alike. Here too the message carries the argument, so key text
        // does not reach the terminal.
        if (key.find("PRIVATE KEY") == std::string::npos) throw usageErrorf("{} is not a PEM private key", o.key);
    } else if (o.mode == "console") {
        // Rejected rather than ignored, so nobody believes their own certificate was installed
        // when console mode was chosen.
        if (!o.cert.empty() || !o.key.empty()) throw usageError("--cert and --key apply to --mode custom");
    } else {
        throw usageError("--mode must be console or custom");
    }
    auto [c, region] = radmRegion(ctx, app, ref);
    api::RegionOperation op = api::SetRegionFunctionTLS(*c, ctx, region.ID, o.mode, cert, key, o.replaceExisting);
    // The server's text is passed as an argument, not as the format string, so braces in it are
    // printed literally.
    app.Progress("{}", op.Message);
    printRegionOperation(app, region, op, "");
}

// Resolves the region before asking, so the question names the region that will be changed. The
// removal is sent only once confirm has returned.
void runFunctionTLSRm(std::stop_token ctx, App& app, const RegionYesOptions& o, const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    app.confirm("Remove the function-domain certificate of " + region.Name, o.yes);
    api::RegionOperation op = api::RemoveRegionFunctionTLS(*c, ctx, region.ID);
    app.Progress("{}", op.Message);
    printRegionOperation(app, region, op, "");
}

}  // namespace

// The bare group and its get subcommand run the same handler. app is captured by reference in the
// handlers below, so it has to outlive the returned command tree.
std::unique_ptr<cli::Command> newRegionFunctionTLSCmd(App& app) {
    auto group = regionArgCmd("function-tls [REGION]", {}, "The TLS certificate of a region's function domains",
                              regionArgRun(app, runFunctionTLSGet));
    group->Long =
        "The region's Traefik serves its function domains (the wildcard under the region's domain)\n"
        "with the console's certificate (console) or one of your own (custom: --cert and --key PEM\n"
        "files, - for standard input).\n"
        "\n"
        "Reading needs regions.view, changes regions.manage.";
    group->Example =
        "  zelk regions function-tls eu-1\n"
        "  zelk regions function-tls set eu-1 --mode custom --cert wildcard.crt --key wildcard.key\n"
        "  zelk regions function-tls set eu-1 --mode console";
    group->AddCommand(regionArgCmd("get [REGION]", {}, "Show the function-domain certificate of a region",
                                   regionArgRun(app, runFunctionTLSGet)));

    // Shared ownership keeps the fields alive for the flag pointers after this function returns.
    // The handler dereferences the object when it runs, so it sees the parsed values rather than
    // the defaults.
    auto so = std::make_shared<RegionFunctionTLSSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION --mode console|custom";
    set->Short = "Set the certificate of a region's function domains (regions.manage)";
    set->Long =
        "console: the console's certificate; custom: your own, --cert (the PEM certificate chain)\n"
        "and --key (the PEM private key), files or - for standard input. The key is never shown in\n"
        "zelk's output. --replace-existing replaces a default TLS store of the region's Traefik that\n"
        "Zelk did not create.";
    // Guarantees that args[0] exists in the handler, which does not check for it.
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runFunctionTLSSet(c.Context(), app, *so, args[0]);
    };
    set->Flags().StringVar(&so->mode, "mode", "", "", "console or custom");
    set->Flags().StringVar(&so->cert, "cert", "", "", "custom: PEM certificate (chain) file, - for stdin")
        .form = cli::ValueForm::Bytes;
    set->Flags().StringVar(&so->key, "key", "", "", "custom: PEM private key file, - for stdin")
        .form = cli::ValueForm::Bytes;
    set->Flags().BoolVar(&so->replaceExisting, "replace-existing", "", false,
                         "replace a default TLS store Zelk did not create");
    group->AddCommand(std::move(set));

    auto ro = std::make_shared<RegionYesOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "off"};
    rm->Short = "Switch function-domain TLS off: the region's Traefik default certificate (regions.manage)";
    rm->Long =
        "Removes the certificate Zelk set for the region's function domains (its Secret and default\n"
        "TLS store); Traefik then answers HTTPS with its own default certificate again.";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runFunctionTLSRm(c.Context(), app, *ro, args[0]);
    };
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
