// The deploy road's options and the steps that make the platform's project match the project
// file and the flags before any code moves: creation, the settings update, the deploy
// strategy and the global (multi-region) placement.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cmd/deploy_steps/deploy_result.hpp"
#include "util/gotext.hpp"

namespace zelk::api {
class Client;
struct Project;
struct Region;
}  // namespace zelk::api
namespace zelk::projectfile {
class File;
struct Global;
}  // namespace zelk::projectfile

namespace zelk::cmd {

struct App;
class KeptOnServer;
struct DeployTarget;

// The flag values of `zelk deploy`.
struct DeployOptions {
    std::string image;
    std::string region;
    std::string message;
    std::string version;
    bool noWait = false;
    Duration timeout{0};
    std::string outputEnv;
    std::string file;
    std::string strategy;  // normalised strategy name, or empty
    bool waitRollout = false;
    Duration rolloutTimeout{0};
    std::string env;
    std::vector<std::string> globalRegions;
    std::string globalMode;
};

// The whole road of `zelk deploy`. `result` is set once a result exists (it is set also when
// an error is thrown afterwards, so the caller prints it either way); `made` owns the project
// a first deploy creates, from the answer that made it, until the caller printed it.
void runDeploy(std::stop_token ctx, App& app, const DeployOptions& o,
               std::optional<DeployResult>& result, std::optional<KeptOnServer>& made);

// The road with --env: deploys the code to one environment of an existing project without
// applying the project file's settings.
void runEnvironmentDeploy(std::stop_token ctx, App& app, const DeployOptions& o,
                          const api::Client& client, const std::string& ref,
                          const projectfile::File* file, std::optional<DeployResult>& result);

// The end both roads share: makes the version (an upload or a saved one), waits for its
// build and starts and follows the deployment. `result` must hold the project; it gets the
// version also when the build fails, and is cleared when no version came to be.
void deployCode(std::stop_token ctx, App& app, const api::Client& client,
                const projectfile::File* file, const DeployOptions& o, const DeployTarget& target,
                std::optional<DeployResult>& result);

// Creates the project the file describes, with its primary region and global placement.
api::Project createProject(std::stop_token ctx, App& app, const api::Client& client,
                           const projectfile::File& file, const DeployOptions& o);

// Brings a found project in line with the file and the flags: the global placement first,
// then one settings update. Returns the record to use from now on.
api::Project syncProject(std::stop_token ctx, App& app, const api::Client& client,
                         const api::Project& p, const projectfile::File* file,
                         const DeployOptions& o);

// Applies the file's `deploy` section; updates p.DeployStrategy in place.
void syncDeployStrategy(std::stop_token ctx, App& app, const api::Client& client, api::Project& p,
                        const projectfile::File* file);

// The global placement the deploy asks for (the file's section overlaid by the flags), or
// none. Usage errors for a bad mode or region count.
std::optional<projectfile::Global> wantedGlobal(const projectfile::File* file,
                                                const DeployOptions& o);

// The regions of the references in their order, from one region list. A region named twice is
// the usage error "region <name> is listed twice".
std::vector<api::Region> resolveGlobalRegions(std::stop_token ctx, const api::Client& client,
                                              const std::vector<std::string>& refs);

// Reconciles the placement of a global project; true when it sent a change.
bool syncGlobal(std::stop_token ctx, App& app, const api::Client& client, const api::Project& p,
                const projectfile::File* file, const DeployOptions& o);

}  // namespace zelk::cmd
