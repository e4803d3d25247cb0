// What the `zelk models` commands share: the model views, the size text, the wait flags of the
// commands that start background work, and the constructors of the subcommands that live in
// their own files (offline copies, folder uploads).
#pragma once

#include <cstdint>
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
struct ModelBinding;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;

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

void printModelSnapshot(App& app, const api::ModelSnapshot& s);

std::unique_ptr<cli::Command> newModelsCmd(App& app);
std::unique_ptr<cli::Command> newModelsSnapshotCmd(App& app);
std::unique_ptr<cli::Command> newModelSnapshotRmCmd(App& app);
std::unique_ptr<cli::Command> newModelsUploadCmd(App& app);

// The actions of `models snapshots MODEL` and `models snapshots logs MODEL SNAPSHOT`.
void runModelsSnapshots(std::stop_token ctx, App& app, const std::string& model);
void runModelSnapshotLogs(std::stop_token ctx, App& app, const std::string& model, const std::string& snapshot);

// Model services: `models deploy`, the `models services` group and `models invoke`.
std::unique_ptr<cli::Command> newModelsDeployCmd(App& app);
std::unique_ptr<cli::Command> newModelServicesCmd(App& app);
std::unique_ptr<cli::Command> newModelsInvokeCmd(App& app);
// The API client and the service a reference names (id, name or service name).
std::pair<std::shared_ptr<api::Client>, api::ModelService> findModelService(std::stop_token ctx, App& app,
                                                                           const std::string& ref);
void printModelService(App& app, const api::ModelService& s);

// `bind`, `unbind` and `bindings` of the project's model services, added to the group.
void addModelBindingCommands(App& app, cli::Command& group);
void printModelBinding(App& app, const api::ModelBinding& b);
std::unique_ptr<cli::Command> newGPUQuotaCmd(App& app);

// Adds `rm` and `logs` under the group's `snapshots`, and the `gpu-quota` group.
void addModelAdminCommands(App& app, cli::Command& group);

}  // namespace zelk::cmd
