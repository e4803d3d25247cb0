// The `zelk models` group: the constructors of its subcommands (the `services` group's among
// them), and what they share: the model views, the size text, the wait flags of the commands
// that start background work and the wait after a model service changes, the settings flags of
// deploy and update, and the model service found by reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}
namespace zelk::api {
class Client;
struct AIModel;
struct ModelSnapshot;
struct ModelService;
struct ModelServiceSettings;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;
class KeptOnServer;

// "-" for 0 or less, "512 B" below 1 KiB, else one decimal in the largest binary unit that
// whole-number division reaches: 1536 gives "1.5 KiB", 1048575 "1024.0 KiB".
std::string modelSize(int64_t n);
// The Hub id, else the import's origin.
std::string modelOrigin(const api::AIModel& m);
// "-", or "region:status" per copy joined by ", ".
std::string modelSnapshotsLabel(const std::vector<api::ModelSnapshot>& snapshots);
void modelDetail(output::TableWriter& t, const api::AIModel& m);

// --wait (default on), --no-wait and --timeout of a command that starts background work.
struct modelWaitFlags {
    bool wait = true;
    bool noWait = false;
    Duration timeout{};

    void registerFlags(cli::Command& cmd, const std::string& what, Duration defaultTimeout);
    bool waits() const { return wait && !noWait; }
};

// How long deploy, start and update wait for a model service by default.
inline constexpr auto kModelWaitTimeout = std::chrono::minutes(30);
// The wait after deploy, start and update, then the view. Only a final status ends the wait:
// an answer such as pending is followed until the service is ready, failed or stopped.
// `kept`, when the command made or started the service, names it where the output does not.
void finishModelService(std::stop_token ctx, App& app, const api::Client& c, api::ModelService s,
                        const modelWaitFlags& w, KeptOnServer* kept = nullptr);

// The values of the settings flags; only flags given on the command line become settings.
struct modelSettingsFlags {
    std::string mode, device, engine, cpu, image, healthPath, servedName, gpuType;
    int64_t gpu = 0, gpuMemory = 0, memoryMB = 0, minScale = 0, maxScale = 0, requestTimeout = 0, port = 0;
    bool scaleToZero = true;
    std::vector<std::string> args, env;

    void registerFlags(cli::Command& cmd);
    api::ModelServiceSettings settings(const cli::Command& cmd) const;
};

std::unique_ptr<cli::Command> newModelsCmd(App& app);
// The library: the group alone runs the same listing as `ls`.
void runModelsList(std::stop_token ctx, App& app);
std::unique_ptr<cli::Command> newModelsLsCmd(App& app);
std::unique_ptr<cli::Command> newModelsGetCmd(App& app);
std::unique_ptr<cli::Command> newModelsSearchCmd(App& app);
std::unique_ptr<cli::Command> newModelsInfoCmd(App& app);
std::unique_ptr<cli::Command> newModelsAddCmd(App& app);
std::unique_ptr<cli::Command> newModelsRmCmd(App& app);
std::unique_ptr<cli::Command> newModelsEnginesCmd(App& app);
std::unique_ptr<cli::Command> newModelsHubTokenCmd(App& app);
// Offline copies and folder uploads.
std::unique_ptr<cli::Command> newModelsSnapshotCmd(App& app);
std::unique_ptr<cli::Command> newModelsSnapshotsCmd(App& app);
std::unique_ptr<cli::Command> newModelsUploadCmd(App& app);

// Model services: `models deploy`, the `models services` group and `models invoke`.
std::unique_ptr<cli::Command> newModelsDeployCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesCmd(App& app);
std::unique_ptr<cli::Command> newModelsInvokeCmd(App& app);
// The services group alone runs the same listing as its `ls`, with the same --region.
void runModelServicesList(std::stop_token ctx, App& app, const std::string& regionRef);
std::unique_ptr<cli::Command> newModelServicesLsCmd(App& app, std::shared_ptr<std::string> region);
std::unique_ptr<cli::Command> newModelServicesGetCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesStartCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesStopCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesUpdateCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesLogsCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesBindingsCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesRmCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesSecurityCmd(App& app);
// A services subcommand `USE` with one SERVICE argument, handed to run.
std::unique_ptr<cli::Command> modelServiceCmd(const std::string& use, const std::string& shortText,
                                              std::function<void(cli::Command&, const std::string&)> run);
// The API client and the service a reference names (id, name or service name).
std::pair<std::shared_ptr<api::Client>, api::ModelService> findModelService(std::stop_token ctx, App& app,
                                                                           const std::string& ref);
void printModelService(App& app, const api::ModelService& s);

// The model services the project binds, and the organization's GPU quota.
std::unique_ptr<cli::Command> newModelsBindCmd(App& app);
std::unique_ptr<cli::Command> newModelsUnbindCmd(App& app);
std::unique_ptr<cli::Command> newModelsBindingsCmd(App& app);
std::unique_ptr<cli::Command> newModelsGPUQuotaCmd(App& app);

}  // namespace zelk::cmd
