// `zelk regions registry`: a region's image registry: its status, setting one up on an existing
// region, its removal, following the setup `regions create --registry` started, and the checks
// of storage or an external registry from a cluster.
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

namespace {

using namespace std::chrono_literals;

struct RegionRegistryRmOptions {
    bool yes = false;
};

// timeout matters only together with wait; without wait the state is read once.
struct RegionRegistrySetupStatusOptions {
    bool wait = false;
    Duration timeout = 20min;
};

// Holds the flags of all three kinds of test. kubeconfig and ns serve each kind; the rest belong
// to one kind, and runRegistryTest refuses those that do not fit the kind asked for.
struct RegionRegistryTestOptions {
    std::string kubeconfig;
    std::string storageClass;
    std::string size;
    std::string s3File;
    std::string address;
    std::string credFile;
    // Handed to the server as typed. An empty value is passed on too, so the default named in the
    // help text is not filled in here.
    std::string ns;
};

// The registry member is the same flag set `regions create` uses, which lets readRegistryConfig
// read both. timeout counts only with wait.
struct RegionRegistrySetOptions {
    registryFlags registry;
    bool wait = false;
    Duration timeout = 20min;
};

// Serves both `registry` and `registry status`. The region argument is optional for both, so the
// whole list goes to radmArg instead of args[0], which would not exist when it is left out.
void runRegistryStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionRegistryStatus s = api::RegionRegistry(*c, ctx, region.ID);
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Mode", output::Dash(s.Mode));
        t.KV("Status", rlcStatus(s.Status, s.StatusMessage));
        t.KV("Address", output::Dash(s.Address));
        // Tests HasRegistry and not the status text, so the note depends on the server's own
        // verdict.
        if (!s.HasRegistry)
            t.Note("Region {} has no registry ready: builds in the region (runtime plugins with a build step, "
                   "WebAssembly functions) need one.",
                   region.Name);
    });
}

// The region is looked up first so that the question can name it, and the question comes before
// the call that deletes the images. Keep that order.
void runRegistryRm(std::stop_token ctx, App& app, const RegionRegistryRmOptions& o,
                   const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    app.confirm("Remove the registry of " + region.Name + " (Zelk's registry is deleted with its images)", o.yes);
    // The removal answers with the updated region, so the view needs no second request.
    api::RegionDetail d = api::RemoveRegionRegistry(*c, ctx, region.ID);
    app.Progress("Removed the registry of {}.", region.Name);
    printRegionDetail(app, d);
}

// Works from the setup token, not from a region name, because the region may not exist until the
// setup is done.
void runRegistrySetupStatus(std::stop_token ctx, App& app, const RegionRegistrySetupStatusOptions& o,
                            const std::vector<std::string>& args) {
    auto c = app.Client();
    const std::string& token = args[0];
    if (o.wait) {
        // The empty name makes the labels and the restart hint fall back to the token and to a
        // NAME placeholder.
        regionSetupWait(ctx, app, *c, token, "", o.timeout);
        return;
    }
    api::RegistrySetupStatus s = api::RegistrySetupState(*c, ctx, token);
    // An ended setup is shown as it is, error included: following it is not failing.
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Status", s.Status);
        t.KV("Phase", output::Dash(s.Phase));
        t.KV("Message", output::Dash(s.Message));
        // Shows a dash when the ID has no text.
        t.KV("Region", output::Dash(s.RegionID.String()));
    });
}

// Checks the kind and its flags before it reads the kubeconfig or makes a client, so a mistyped
// command ends without any request. It takes the command, not just its context, since it has to
// ask which flags were given.
void runRegistryTest(cli::Command& cmd, App& app, const RegionRegistryTestOptions& o,
                     const std::vector<std::string>& args) {
    std::stop_token ctx = cmd.Context();
    // "PVC" and "pvc" are the same kind; the error below quotes the argument as the user typed it.
    const std::string kind = util::asciiLower(args[0]);
    // Each of these files may be given as "-", and standard input can be read just once. This has
    // to come before the first read.
    rlcOneStdin({{"kubeconfig", o.kubeconfig}, {"s3", o.s3File}, {"credentials", o.credFile}});
    // Flags that belong to the chosen kind. --kubeconfig and --namespace are absent from this list
    // and from the loop below, so they pass for every kind.
    std::vector<std::string> own;
    if (kind == "pvc") own = {"storage-class", "size"};
    else if (kind == "s3") own = {"s3"};
    else if (kind == "external") own = {"address", "credentials"};
    else throw usageErrorf("test pvc, s3 or external, not {}", util::quote(args[0]));
    // Takes each kind-specific flag that was given and looks for it in own. For `test s3 --size
    // 5Gi`, own holds only "s3", so "size" is not found and the command stops. A new kind-specific
    // flag has to be added both here and to the list of its kind.
    for (const char* flag : {"storage-class", "size", "s3", "address", "credentials"})
        if (cmd.Changed(flag) && std::find(own.begin(), own.end(), flag) == own.end())
            throw usageErrorf("--{} does not apply to a {} test", flag, kind);
    std::string kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig);
    auto c = app.Client();

    api::RegistryTest result;
    if (kind == "pvc") {
        // No fallback to the cluster's default class here, unlike `registry set`: a test has to
        // name the class it is about.
        if (o.storageClass.empty()) throw usageError("--storage-class is required");
        // The same 10Gi default as readRegistryConfig uses, so a test without --size asks for the
        // volume a setup would ask for. Change the two together.
        result = api::TestRegistryPVC(*c, ctx, kubeconfig, o.storageClass, o.size.empty() ? "10Gi" : o.size, o.ns);
    } else if (kind == "s3") {
        if (o.s3File.empty()) throw usageError("--s3 FILE is required");
        auto kv = rlcReadKeyValues(app, "s3", o.s3File, s3CredentialKeys);
        result = api::TestRegistryS3(*c, ctx, kubeconfig, o.ns,
                                     {.Endpoint = kv["endpoint"],
                                      .Bucket = kv["bucket"],
                                      .Region = kv["region"],
                                      .AccessKey = kv["access_key"],
                                      .SecretKey = kv["secret_key"]});
    } else {
        if (o.address.empty()) throw usageError("--address is required");
        // Starts empty, so without --credentials both lookups below yield empty strings and the
        // registry is tested without a login.
        std::map<std::string, std::string> cred;
        if (!o.credFile.empty()) cred = rlcReadKeyValues(app, "credentials", o.credFile, registryCredentialKeys);
        result = api::TestRegistryExternal(*c, ctx, kubeconfig, o.address, cred["username"], cred["password"], o.ns);
    }
    // Printed before the failure is thrown, so the user and any script get the result and its
    // message in either case.
    app.Printer().Print(result, [&](output::TableWriter& t) {
        t.KV("Test", kind);
        t.KV("Result", result.Success ? "passed" : "failed");
        t.KV("Message", output::Dash(result.Message));
    });
    // A failed check is a normal answer from the server, not an error of the call. Throwing here
    // is what makes the command itself fail, as its help text promises.
    if (!result.Success) throw api::FailedError("registry", kind + " test", "", result.Message);
}

// Reads the flags into a setup, sends it, and then either prints the answer at once or follows the
// setup to its end.
void runRegistrySet(cli::Command& cmd, App& app, const RegionRegistrySetOptions& o,
                    const std::vector<std::string>& args) {
    std::stop_token ctx = cmd.Context();
    const registryFlags& f = o.registry;
    // Must precede readRegistryConfig, which reads these files: "-" can be used for one of them at
    // most.
    rlcOneStdin({{"registry-s3", f.s3File}, {"registry-credentials", f.credFile}});
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Passed as a function so that the region's kubeconfig is fetched and its classes listed only
    // when pvc storage was chosen without --storage-class. With s3 or an external registry neither
    // request is made.
    api::RegistryConfig config = readRegistryConfig(cmd, app, [&, c = c, id = region.ID] {
        return clusterDefaultStorageClass(ctx, *c, api::RegionKubeconfig(*c, ctx, id));
    }, f);
    api::RegionOperation op = api::ConfigureRegionRegistry(*c, ctx, region.ID, config);
    app.Progress("{}", op.Message);
    // The setup goes on in the background, so the note gives the command to look at it later.
    if (!o.wait) {
        printRegionOperation(app, region, op, shellJoin({"zelk", "regions", "registry", outside(region.Name)}) + " shows the progress.");
        return;
    }
    // The wait stores each record it reads here, and waitThenShow runs the second function even
    // when the wait throws. A failed or timed-out setup therefore still shows the region, and the
    // wait's error is thrown again afterwards.
    std::optional<api::RegionDetail> last;
    waitThenShow(
        [&] {
            api::WaitRegionRegistry(*c, ctx, region.ID, region.Name,
                                    app.waitOptions(o.timeout, "Registry of " + region.Name), &last);
        },
        [&] {
            // Empty when the wait failed before its first record; then there is nothing to show.
            if (last) printRegionDetail(app, *last);
        });
}

// Adapts a function of context, app and arguments to the form a command runs. f is copied but app
// is held by reference, so the App has to outlive the command tree. Commands with options of their
// own use a lambda instead.
template <class F>
cli::RunFunc runRegistry(App& app, F f) {
    return [&app, f](cli::Command& c, const std::vector<std::string>& args) { f(c.Context(), app, args); };
}

}  // namespace

// Parsing writes the flags into *o and Run reads them later, after this function has returned. The
// shared pointer captured by Run keeps that storage alive; a local struct would leave the flags
// pointing at nothing.
std::unique_ptr<cli::Command> newRegionRegistryTestCmd(App& app) {
    auto o = std::make_shared<RegionRegistryTestOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "test pvc|s3|external --kubeconfig FILE";
    cmd->Short = "Check registry storage or an external registry from a cluster (registry.manage)";
    cmd->Long =
        "Checks from a pod in the cluster what a registry setup needs: that a StorageClass\n"
        "provisions a volume (pvc), that an S3 bucket is reachable (s3), or that an external\n"
        "registry answers (external). Exit code 6 when the check fails.";
    cmd->Args = cli::ExactArgs(1);
    // Passes the command itself, because runRegistryTest needs it for the context and to tell
    // which flags were given.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runRegistryTest(c, app, *o, args); };
    cmd->Flags().StringVar(&o->kubeconfig, "kubeconfig", "", "", "kubeconfig file of the cluster (- for stdin)")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().StringVar(&o->storageClass, "storage-class", "", "", "pvc: StorageClass to test");
    cmd->Flags().StringVar(&o->size, "size", "", "", "pvc: volume size (default 10Gi)");
    cmd->Flags().StringVar(&o->s3File, "s3", "", "",
                           "s3: file (or -) with ENDPOINT, BUCKET, REGION, ACCESS_KEY, SECRET_KEY lines")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().StringVar(&o->address, "address", "", "", "external: address of the registry");
    cmd->Flags().StringVar(&o->credFile, "credentials", "", "", "external: file (or -) with USERNAME and PASSWORD lines")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().StringVar(&o->ns, "namespace", "", "", "namespace the test pod runs in (default zelk-registry)");
    return cmd;
}

// Binds the shared registry flags inside the options that Run holds, so they live as long as the
// command. --wait and --timeout are added here because `regions create` does not get them from
// addRegistryFlags.
std::unique_ptr<cli::Command> newRegionRegistrySetCmd(App& app) {
    auto o = std::make_shared<RegionRegistrySetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set REGION --registry internal|external";
    cmd->Short = "Set up the image registry of an existing region (registry.manage)";
    cmd->Long =
        "Sets up the registry of a region created without one, or whose registry was removed,\n"
        "with the flags of `zelk regions create`: internal (Zot on a volume with --registry-storage\n"
        "pvc, --storage-class defaulting to the cluster's default class and --registry-size\n"
        "defaulting to 10Gi, or on S3 with --registry-storage s3 --registry-s3 FILE) or external\n"
        "(--registry-address and --registry-credentials FILE with USERNAME and PASSWORD lines).\n"
        "An external registry is replaced; an internal one must be removed first (zelk regions\n"
        "registry rm). The server tests the storage or the registry from the cluster before it\n"
        "sets anything up. The setup runs in the background; --wait waits for it.";
    cmd->Args = cli::ExactArgs(1);
    // ExactArgs(1) above is what lets runRegistrySet use args[0] without a check.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runRegistrySet(c, app, *o, args); };
    addRegistryFlags(*cmd, o->registry, "internal or external");
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the registry is set up (exit code 6 when it fails)");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 20min, "how long --wait waits");
    return cmd;
}

// Builds the `registry` group. The group can run on its own, so `registry eu` does the same as
// `registry status eu`.
std::unique_ptr<cli::Command> newRegionRegistryCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "registry [REGION]";
    group->Short = "The image registry of a region: status, setup, removal";
    group->Long =
        "Builds push their images to the region's registry: Zelk's Zot in the cluster (internal)\n"
        "or your organization's own (external). A region gets one when it is created with\n"
        "`zelk regions create --registry` (follow its setup with setup-status) or later with set;\n"
        "test checks a volume, an S3 bucket or an external registry from a cluster beforehand.\n"
        "\n"
        "Reading needs regions.view, the rest registry.manage.";
    group->Args = cli::MaximumNArgs(1);
    // The same function as the status subcommand below. Change both lines together, or the two
    // spellings drift apart.
    group->Run = runRegistry(app, runRegistryStatus);

    auto status = std::make_unique<cli::Command>();
    status->Use = "status [REGION]";
    status->Aliases = {"get"};
    status->Short = "Show the image registry of a region";
    status->Args = cli::MaximumNArgs(1);
    status->Run = runRegistry(app, runRegistryStatus);
    group->AddCommand(std::move(status));

    // One options object for each subcommand, shared between its flags and its Run, so that both
    // see the same values after this function ends.
    auto ro = std::make_shared<RegionRegistryRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "uninstall"};
    rm->Short = "Remove the image registry of a region (registry.manage)";
    rm->Args = cli::ExactArgs(1);
    // Written out because runRegistry has no place for options.
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runRegistryRm(c.Context(), app, *ro, args);
    };
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    // The move hands the command to the group; rm is empty afterwards, so its flags must be set
    // before this line.
    group->AddCommand(std::move(rm));

    auto so = std::make_shared<RegionRegistrySetupStatusOptions>();
    auto setup = std::make_unique<cli::Command>();
    setup->Use = "setup-status TOKEN";
    setup->Short = "Follow the setup of a region created with --registry";
    setup->Args = cli::ExactArgs(1);
    setup->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runRegistrySetupStatus(c.Context(), app, *so, args);
    };
    setup->Flags().BoolVar(&so->wait, "wait", "", false, "wait until the region exists (exit code 6 when the setup fails)");
    // The 20 minutes repeat the default in the options struct. Keep the two equal.
    setup->Flags().DurationVar(&so->timeout, "timeout", "", 20min, "how long --wait waits");
    group->AddCommand(std::move(setup));

    group->AddCommand(newRegionRegistryTestCmd(app));
    group->AddCommand(newRegionRegistrySetCmd(app));
    return group;
}

}  // namespace zelk::cmd
