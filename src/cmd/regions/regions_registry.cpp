// The registry settings `regions create` and `regions registry set` share: their flags, the
// reading of those flags into a registry setup, the cluster's default StorageClass, and the
// wait for a background registry setup.
#include <cctype>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/registry.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

// The seven registry flags of `registry set` and `regions create`.
void addRegistryFlags(cli::Command& cmd, registryFlags& f, const char* modeHelp) {
    cmd.Flags().StringVar(&f.registry, "registry", "", "", modeHelp);
    cmd.Flags().StringVar(&f.storage, "registry-storage", "", "", "internal registry storage: pvc (default) or s3");
    cmd.Flags().StringVar(&f.storageClass, "storage-class", "", "",
                          "pvc: StorageClass of the registry volume (default: the cluster's default)");
    cmd.Flags().StringVar(&f.size, "registry-size", "", "", "pvc: size of the registry volume (default 10Gi)");
    cmd.Flags().StringVar(&f.s3File, "registry-s3", "", "",
                          "s3: file (or -) with ENDPOINT, BUCKET, REGION, ACCESS_KEY, SECRET_KEY lines")
        .form = cli::ValueForm::Bytes;
    cmd.Flags().StringVar(&f.registryAddress, "registry-address", "", "",
                          "external: address of the registry (registry.example.com/team)");
    cmd.Flags().StringVar(&f.credFile, "registry-credentials", "", "",
                          "external: file (or -) with USERNAME and PASSWORD lines").form = cli::ValueForm::Bytes;
}

// Variant with a help text that presents --registry as optional; `registry set` calls
// addRegistryFlags itself with a shorter text. Both fill the same registryFlags, so
// readRegistryConfig can serve either command.
void bindRegistryFlags(cli::Command& cmd, registryFlags& f) {
    addRegistryFlags(cmd, f, "set up an image registry: internal or external");
}

// Returns the first class flagged as default, in the order the server lists them, and an empty
// string when none is. readRegistryConfig turns that empty string into a usage error, so keep it
// as the sign for "none".
std::string clusterDefaultStorageClass(std::stop_token ctx, const api::Client& c, const std::string& kubeconfig) {
    for (const auto& sc : api::PreviewStorageClasses(c, ctx, kubeconfig))
        if (sc.IsDefault) return sc.Name;
    return "";
}

// Turns the flags into one setup and throws a usage error on a combination that does not fit.
// defaultClass is a callback because finding the default class costs a look at the cluster: it
// runs only for pvc storage without --storage-class. Just the fields of the chosen mode and
// storage are filled in.
api::RegistryConfig readRegistryConfig(const cli::Command& cmd, App& app,
                                       const std::function<std::string()>& defaultClass,
                                       const registryFlags& f) {
    api::RegistryConfig out;
    if (f.registry == "external") {
        // Asks whether the flag was given, not whether its value is empty, so the internal-only
        // flags are refused here whatever they hold.
        for (const char* flag : {"registry-storage", "storage-class", "registry-size", "registry-s3"})
            if (cmd.Changed(flag)) throw usageErrorf("--{} applies to --registry internal", flag);
        if (f.registryAddress.empty()) throw usageError("--registry external needs --registry-address");
        out.RegistryMode = "external";
        out.ExternalAddress = f.registryAddress;
        // Credentials are optional for an external registry. Without a file both fields keep the
        // values a fresh RegistryConfig has.
        if (!f.credFile.empty()) {
            auto cred = rlcReadKeyValues(app, "registry-credentials", f.credFile, registryCredentialKeys);
            out.ExternalUsername = cred["username"];
            out.ExternalPassword = cred["password"];
        }
        return out;
    }
    if (f.registry != "internal") throw usageError("--registry must be internal or external");
    // The mirror of the check above: an internal registry has no address or login for the user to
    // give.
    if (!f.registryAddress.empty() || !f.credFile.empty())
        throw usageError("--registry-address and --registry-credentials apply to --registry external");
    out.RegistryMode = "internal";
    // No --registry-storage means pvc, so an empty value and "pvc" take the same path.
    if (f.storage.empty() || f.storage == "pvc") {
        if (!f.s3File.empty()) throw usageError("--registry-s3 applies to --registry-storage s3");
        api::RegistryPVC pvc{.StorageClass = f.storageClass, .Size = f.size.empty() ? "10Gi" : f.size};
        // Only a size the user typed is checked; the 10Gi filled in above needs no check.
        if (!f.size.empty() && !radmSize(f.size)) throw usageError("--registry-size is a size such as 10Gi or 1Ti");
        // The one place that calls defaultClass. The class found is announced, since the user did
        // not choose it and the volume will depend on it.
        if (pvc.StorageClass.empty()) {
            pvc.StorageClass = defaultClass();
            if (pvc.StorageClass.empty())
                throw usageError("the cluster has no default StorageClass: choose one with --storage-class");
            app.Progress("Registry volume: StorageClass {} (the cluster's default).", pvc.StorageClass);
        }
        out.StorageType = "pvc";
        out.PVCConfig = pvc;
        return out;
    }
    if (f.storage != "s3") throw usageError("--registry-storage must be pvc or s3");
    // Reached only for s3, where a volume class or size would otherwise be dropped without a word.
    if (!f.storageClass.empty() || !f.size.empty())
        throw usageError("--storage-class and --registry-size apply to --registry-storage pvc");
    if (f.s3File.empty()) throw usageError("--registry-storage s3 needs --registry-s3 FILE");
    auto kv = rlcReadKeyValues(app, "registry-s3", f.s3File, s3CredentialKeys);
    api::RegistryS3 s3{.Endpoint = kv["endpoint"],
                       .Bucket = kv["bucket"],
                       .Region = kv["region"],
                       .AccessKey = kv["access_key"],
                       .SecretKey = kv["secret_key"]};
    // Pairs each field with the key name as the user writes it in the file. The first empty value
    // in this order ends the command: with both region and secret_key empty, the error names
    // REGION.
    for (auto [key, value] : {std::pair{"ENDPOINT", &s3.Endpoint}, {"BUCKET", &s3.Bucket}, {"REGION", &s3.Region},
                              {"ACCESS_KEY", &s3.AccessKey}, {"SECRET_KEY", &s3.SecretKey}})
        if (value->empty()) throw usageErrorf("--registry-s3 has no {}", key);
    out.StorageType = "s3";
    out.S3Config = s3;
    return out;
}

// Waits for the setup behind token and then shows the region it made. name may be empty, as
// `setup-status` knows only the token. Whatever the wait throws is passed on after the extra
// output, so the caller still sees the original failure.
void regionSetupWait(std::stop_token ctx, App& app, const api::Client& c, const std::string& token,
                     const std::string& name, Duration limit) {
    // With name "eu" the wait is labelled "Registry setup of region eu"; with an empty name the
    // token takes that place.
    const std::string what = name.empty() ? token : "of region " + name;
    // Filled by the wait through the pointer. It stays empty when the wait fails before it has
    // read a status.
    std::optional<api::RegistrySetupStatus> last;
    api::RegistrySetupStatus s;
    try {
        s = api::WaitRegistrySetup(c, ctx, token, what, app.waitOptions(limit, "Registry setup " + what), &last);
    } catch (const std::exception& e) {
        // Searches the whole chain of nested exceptions, so a wrapped FailedError counts too. Only
        // that case gets the restart hint; a timeout does not, because it ends the wait and says
        // nothing about how the setup ended.
        bool failed = find_in_chain<api::FailedError>(e) != nullptr;
        if (failed)
            app.Warn("start the setup again with: {} and the same flags",
                     shellJoin({"zelk", "regions", "create", name.empty() ? own("NAME") : outside(name), "--retry", outside(token)}));
        // Gives formats other than table the last status even though the command fails. The table
        // callback is empty because a status has no table view here.
        if (last && (failed || find_in_chain<api::TimeoutError>(e)) && app.OutputFmt != "table")
            app.Printer().Print(*last, [](output::TableWriter&) {});
        throw;
    }
    app.Progress("{}", s.Message);
    // The region ID comes from the finished setup, so this fetch can only follow a successful
    // wait.
    printRegionDetail(app, api::GetRegionDetail(c, ctx, s.RegionID.String()));
}

}  // namespace zelk::cmd
