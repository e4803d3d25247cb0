// `zelk regions kubeconfig`: saving the kubeconfig of a region as a file only its owner may read.
#include <algorithm>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "platform/files.hpp"
#include "scaffold/scaffold.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// An empty file means the default name in the current folder, and giving both file and stdout_ is
// refused.
struct RegionKubeconfigOptions {
    std::string file;
    // The underscore keeps the name apart from stdout, which the C library defines as a macro.
    bool stdout_ = false;
    bool force = false;
};

// Checks flags and the target before it fetches anything secret: the kubeconfig is requested only
// once it is clear where it may go.
void runRegionKubeconfig(std::stop_token ctx, App& app, const RegionKubeconfigOptions& o, const std::string& ref) {
    if (o.stdout_ && !o.file.empty()) throw usageError("give -f FILE or --stdout, not both");
    // Any -o format would promise a structured answer, while --stdout writes the raw kubeconfig
    // and nothing else.
    if (o.stdout_ && app.OutputFmt != "table")
        throw usageError("--stdout prints the kubeconfig itself: leave out -o");
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string path = o.file;
    // For eu-1 the default is eu-1-kubeconfig.yaml. The check on the name applies to this default
    // alone; a path from -f is the user's own choice and is taken as given.
    if (!o.stdout_ && path.empty()) {
        // The name comes from the server: it may only ever name a file in this folder.
        if (!scaffold::plainFileName(region.Name))
            throw usageErrorf("region name {} cannot name a file here: give -f FILE", util::quote(region.Name));
        path = region.Name + "-kubeconfig.yaml";
    }
    // Whatever is at the name (a pipe too, which would take a secret, or a link to nothing)
    // stays unless --force; it is looked at without being opened.
    platform::PathInfo there;
    // A result of 0 means that something is at the path. Asking before the download avoids
    // fetching a credential that could not be saved.
    if (!o.stdout_ && !o.force && platform::lookAt(path, there) == 0)
        throw usageErrorf("{} exists: --force overwrites it", path);
    std::string bytes = api::RegionKubeconfig(*c, ctx, region.ID);
    if (o.stdout_) {
        // Bypasses the printer and returns at once, so a pipe receives the bytes of the kubeconfig
        // without a progress line or a result behind them.
        util::writeAll(*app.Out, bytes, "the kubeconfig to stdout");
        return;
    }
    // The flag force is passed on as well, so the write itself also knows whether it may replace a
    // file. The mode is mentioned only when the call returns true.
    if (writeSecretFile(ctx, path, bytes, o.force))
        app.Progress("Wrote the kubeconfig of {} to {} (mode 0600).", region.Name, path);
    else
        app.Progress("Wrote the kubeconfig of {} to {}.", region.Name, path);
    // Holds the path and the size but not the content, which keeps the credential out of the
    // printed result.
    Json result = {{"region", region.Name}, {"file", path}, {"bytes", bytes.size()}};
    app.Printer().Print(result, [](output::TableWriter&) {});
}

}  // namespace

// The flags write into the shared options, which the copy in Run keeps alive. ExactArgs(1) is what
// makes args[0] valid, so the region cannot be left out here.
std::unique_ptr<cli::Command> newRegionKubeconfigCmd(App& app) {
    auto o = std::make_shared<RegionKubeconfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "kubeconfig REGION";
    cmd->Short = "Save the kubeconfig Zelk uses for a region (mode 0600) (regions.manage)";
    cmd->Long =
        "The kubeconfig is a credential: it is written to a file only you can read (mode 0600; by\n"
        "default REGION-kubeconfig.yaml, another with -f FILE; an existing file stays unless\n"
        "--force) and is never shown in zelk's output or trace. --stdout prints it instead, for a\n"
        "pipe.";
    cmd->Example =
        "  zelk regions kubeconfig eu-1\n"
        "  zelk regions kubeconfig eu-1 -f ~/.kube/eu-1.yaml --force\n"
        "  zelk regions kubeconfig eu-1 --stdout | kubectl --kubeconfig /dev/stdin get nodes";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionKubeconfig(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().StringVar(&o->file, "file", "f", "", "file to write (default <region>-kubeconfig.yaml)")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().BoolVar(&o->stdout_, "stdout", "", false, "print the kubeconfig to stdout instead of writing a file");
    cmd->Flags().BoolVar(&o->force, "force", "", false, "overwrite an existing file");
    return cmd;
}

}  // namespace zelk::cmd
