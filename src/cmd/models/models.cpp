// `zelk models`: the group and its subcommands, in the order help lists them; the group alone
// lists the library.
#include "cmd/models/models.hpp"

#include "cli/command.hpp"
#include "cmd/app/app.hpp"

namespace zelk::cmd {

namespace {

// Assembles the command tree under `models` from the constructors of its subcommands. A
// constructor returns an owned command, AddCommand takes it over, and the finished group goes back
// to the caller. Run on the group calls runModelsList, the function behind `ls`, so the two cannot
// drift apart. app is passed by reference to the whole tree and must outlive it.
const char* const kModelsLong =
    "Models are searched on the Hugging Face Hub and kept in the organization's library, pinned\n"
    "to a commit. A library model is served as a model service on CPU or GPU: online from the\n"
    "Hub, or offline from a copy of the model in the region. Regions without internet access\n"
    "get a model by uploading its folder. A project bound to a model service gets\n"
    "ZELK_MODEL_<ALIAS>_URL and related variables on its next deploy.";

// The escaped quotes print as plain ones, so the JSON can be pasted into a shell inside its single
// quotes.
const char* const kModelsExample =
    "  zelk models search embedding --task feature-extraction\n"
    "  zelk models deploy sentence-transformers/all-MiniLM-L6-v2 --region eu-1\n"
    "  zelk models invoke minilm --data '{\"input\":\"hello\"}'\n"
    "  zelk models bind minilm --alias embed -p shop";

}  // namespace

std::unique_ptr<cli::Command> newModelsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "models";
    group->Aliases = {"model"};
    group->Short = "Hugging Face models, model services and the models a project uses";
    group->Long = kModelsLong;
    group->Example = kModelsExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsList(cmd.Context(), app); };

    group->AddCommand(newModelsLsCmd(app));
    group->AddCommand(newModelsGetCmd(app));
    group->AddCommand(newModelsSearchCmd(app));
    group->AddCommand(newModelsInfoCmd(app));
    group->AddCommand(newModelsAddCmd(app));
    group->AddCommand(newModelsRmCmd(app));
    group->AddCommand(newModelsEnginesCmd(app));
    group->AddCommand(newModelsHubTokenCmd(app));
    group->AddCommand(newModelsSnapshotCmd(app));
    group->AddCommand(newModelsSnapshotsCmd(app));
    group->AddCommand(newModelsUploadCmd(app));
    group->AddCommand(newModelsDeployCmd(app));
    // This is a group of its own, so its commands sit one level deeper, as in `models services
    // ls`; deploy and invoke concern services too but hang directly under `models`.
    group->AddCommand(newModelServicesCmd(app));
    group->AddCommand(newModelsInvokeCmd(app));
    group->AddCommand(newModelsBindCmd(app));
    group->AddCommand(newModelsUnbindCmd(app));
    group->AddCommand(newModelsBindingsCmd(app));
    group->AddCommand(newModelsGPUQuotaCmd(app));
    return group;
}

}  // namespace zelk::cmd
