// `zelk models add`: a Hub model, an empty model to upload into, or an import, added to the library.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The defaults described here, hub and main, are not set on the flags, which default to empty;
// runModelsAdd applies the hub default for its checks.
const char* const kAddLong =
    "Without --source the model comes from the Hugging Face Hub, pinned to the commit that\n"
    "--revision (default main) points to. --source upload creates an empty model to fill with\n"
    "`zelk models upload`. --source pvc imports a folder of the region's model volume (--path)\n"
    "and --source oci an OCI artifact (--reference), both in --region; imports need the\n"
    "permission models.manage.";

const char* const kAddExample =
    "  zelk models add sentence-transformers/all-MiniLM-L6-v2\n"
    "  zelk models add Qwen/Qwen2.5-0.5B-Instruct --revision v1.0 --name qwen-small\n"
    "  zelk models add --source upload --name my-embedder --task feature-extraction\n"
    "  zelk models add --source pvc --path bge-small --task feature-extraction --region eu-1";

// The flag values, filled in by the parser. An empty string stands for a flag that was not given,
// so there is no way here to tell it from one given as empty.
struct ModelsAddOptions {
    std::string source, revision, name, task, library, path, reference, region;
};

// Checks the combination of source, argument and task first, then resolves the region if the
// source needs one, sends a single add request and prints the model that comes back. Usage errors
// are thrown before a client is made.
void runModelsAdd(std::stop_token ctx, App& app, const ModelsAddOptions& o, const std::vector<std::string>& args) {
    // The default is used for the checks below only. The request carries o.source as typed, so a
    // plain add sends an empty source rather than "hub".
    const std::string source = o.source.empty() ? "hub" : o.source;
    if (source == "hub") {
        // The command accepts zero or one argument, so this rejects a missing Hub id.
        if (args.size() != 1) throw usageError("give the Hub id of the model (organization/name)");
    } else if (source == "upload" || source == "pvc" || source == "oci") {
        if (!args.empty()) throw usageError("a Hub id applies to --source hub only");
        // These sources have no Hub id to go with them, so the task has to be given by the user;
        // for a Hub model --task stays optional.
        if (o.task.empty())
            throw usageErrorf("--source {} needs --task (the pipeline tag, e.g. feature-extraction)", source);
    } else {
        throw usageError("--source must be hub, upload, pvc or oci");
    }
    auto c = app.Client();
    // After the checks above args holds exactly one id for a Hub model and is empty for the other
    // sources, so args[0] is read only when it exists. The remaining flags are copied as given,
    // whatever the source.
    api::AddModelInput in{.Source = o.source,
                          .HubID = args.empty() ? "" : args[0],
                          .Revision = o.revision,
                          .Name = o.name,
                          .Task = o.task,
                          .Library = o.library,
                          .Path = o.path,
                          .Reference = o.reference};
    // Only imports belong to a region. For hub and upload no lookup is made and RegionID keeps its
    // default.
    if (source == "pvc" || source == "oci") in.RegionID = api::FindRegion(*c, ctx, o.region).ID;
    auto m = api::AddModel(*c, ctx, in);
    // The name comes from the reply, so it is right even when --name was left out.
    app.Progress("Added {} to the library.", m.Name);
    app.Printer().Print(m, [&](output::TableWriter& t) { modelDetail(t, m); });
}

}  // namespace

// Builds the command. The options sit in a shared pointer because the flags hold raw pointers into
// them and Run reads them later, after this function has returned.
std::unique_ptr<cli::Command> newModelsAddCmd(App& app) {
    auto ao = std::make_shared<ModelsAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add [HF_ID]";
    add->Short = "Add a model to the library: a Hub model, an empty model to upload into, or an import";
    add->Long = kAddLong;
    add->Example = kAddExample;
    // Only the upper limit is set here, because whether an id is required or refused depends on
    // --source, which runModelsAdd checks.
    add->Args = cli::MaximumNArgs(1);
    auto& af = add->Flags();
    af.StringVar(&ao->source, "source", "", "", "hub (default), upload, pvc or oci");
    af.StringVar(&ao->revision, "revision", "", "", "Hub branch, tag or commit (default main)");
    af.StringVar(&ao->name, "name", "", "", "name in the library (default: from the Hub id)");
    af.StringVar(&ao->task, "task", "", "", "pipeline tag (upload, pvc, oci)");
    af.StringVar(&ao->library, "library", "", "", "library (transformers, sentence-transformers, …)");
    af.StringVar(&ao->path, "path", "", "", "folder under imports/ of the region's model volume (--source pvc)");
    af.StringVar(&ao->reference, "reference", "", "", "OCI artifact reference (--source oci)");
    af.StringVar(&ao->region, "region", "", "", "region of an import (pvc, oci)");
    add->Run = [&app, ao](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsAdd(cmd.Context(), app, *ao, args);
    };
    return add;
}

}  // namespace zelk::cmd
