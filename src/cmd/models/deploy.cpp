// `zelk models deploy`: a model served as a new model service, waited for until ready.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The exit codes and the rule for MODEL given here are promises to scripts; keep the text in step
// with runModelsDeploy and finishModelService.
const char* const kDeployLong =
    "MODEL is a model of the library (name or id) or a Hugging Face Hub id, which is added to\n"
    "the library pinned to the commit --revision points to. Zelk picks the engine, device, size\n"
    "and scaling unless flags set them. The command waits until the service is ready: exit\n"
    "code 6 when it fails, 7 on --timeout.";

const char* const kDeployExample =
    "  zelk models deploy sentence-transformers/all-MiniLM-L6-v2 --region eu-1\n"
    "  zelk models deploy Qwen/Qwen2.5-7B-Instruct --gpu 1 --engine vllm --min-scale 1 \\\n"
    "      --arg --max-model-len --arg 8192\n"
    "  zelk models deploy minilm --mode offline --name minilm-offline";

// Besides the plain flags this holds two groups that register their own flags and are read by the
// functions that use them.
struct ModelsDeployOptions {
    std::string name, region, revision;
    bool noStart = false;
    modelSettingsFlags settings;
    modelWaitFlags wait;
};

// Resolves the region and the model, creates the service, and hands it to finishModelService with
// the wait options. From the creation on, a service exists on the server even if a later step
// fails, so the order of the last steps matters.
void runModelsDeploy(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelsDeployOptions& o,
                     const std::string& model) {
    auto settings = o.settings.settings(cmd);
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, o.region);
    api::CreateModelServiceInput in{.Name = o.name, .RegionID = region.ID, .Settings = std::move(settings)};
    // Deploy is set only for --no-start; otherwise the input keeps its default.
    if (o.noStart) in.Deploy = false;
    // A slash marks the argument as a possible Hub id: "Qwen/Qwen2.5-7B-Instruct" is one, "minilm"
    // can only be a name or id of the library.
    const bool hubLike = model.find('/') != std::string::npos;
    // With a revision the library is not searched: the Hub id and the revision are sent together,
    // so that a library model of the same id cannot take the place of the requested revision.
    if (hubLike && !o.revision.empty()) {
        in.HubID = model;
        in.Revision = o.revision;
    } else {
        // Without a revision the library comes first, and a model found there is used by its id.
        try {
            in.AIModelID = api::FindModel(*c, ctx, model).ID;
        } catch (const api::NotFoundError&) {
            // A name without a slash has no other place to come from, so the not-found error goes
            // on to the user. Errors of other kinds are not caught and never turn into a Hub id.
            if (!hubLike) throw;
            in.HubID = model;
        }
    }
    // The create request is made inside madeOnce, which also gets what is being made and the
    // listing command, limited to the chosen region, where the service can be looked up.
    auto s = madeOnce(app,
                      {o.name.empty() ? "model service" : "model service " + o.name, "created",
                       scopedListing({"zelk", "models", "services", "ls"}, {{"--region", o.region}})},
                      [&] { return api::CreateModelService(*c, ctx, in); });
    // The service runs (and costs) until removed: printed, or named where the print fails.
    KeptOnServer kept(app, {"model service", s.Name, {"zelk", "models", "services", "rm", outside(s.ID), "--yes"}});
    // Must stay before the next call, which moves s away.
    app.Progress("Model service {} ({} on {}, {}) in {}: {}", s.Name, s.Engine, s.Device, s.Mode, region.Name,
                 s.Status);
    // s is moved from here and must not be used afterwards. kept is passed by pointer and lives in
    // this frame until the call has returned.
    finishModelService(ctx, app, *c, std::move(s), o.wait, &kept);
}

}  // namespace

// Builds the command; Run shares ownership of the options, including the two flag groups, because
// the parser writes into them after this function has returned.
std::unique_ptr<cli::Command> newModelsDeployCmd(App& app) {
    auto o = std::make_shared<ModelsDeployOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "deploy MODEL";
    cmd->Short = "Serve a model: create a model service and deploy it";
    cmd->Long = kDeployLong;
    cmd->Example = kDeployExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->name, "name", "", "", "service name (default: from the model's name)");
    f.StringVar(&o->region, "region", "", "", "region (name or id; default: the only active region)");
    f.StringVar(&o->revision, "revision", "", "", "Hub branch, tag or commit of a Hub model (default main)");
    f.BoolVar(&o->noStart, "no-start", "", false, "create the service stopped (start it with zelk models services start)");
    // Registers on the shared object itself, not on a copy, so the values reach the o that Run
    // reads.
    o->settings.registerFlags(*cmd);
    o->wait.registerFlags(*cmd, "the service is ready", kModelWaitTimeout);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsDeploy(c.Context(), app, c, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
