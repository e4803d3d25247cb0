// What a deploy, redeploy or rollback leaves behind: the result record, its printed view and
// the key=value lines appended to an --output-env file for CI systems.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/deployments/deployments.hpp"
#include "api/projects/projects_types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::cmd {

struct App;

// The result of every deploy, filled as far as the deploy got.
struct DeployResult {
    std::optional<api::Project> Project;
    std::optional<api::Version> Version;
    std::optional<api::Deployment> Deployment;
    std::string Environment;                // the environment deployed to; empty: the project
    std::optional<api::QueuedDeploy> Queued;  // the server queued the deploy
    std::string URL;                        // the live URL
    bool Created = false;                   // the project was created by this deploy
    bool Waited = false;                    // the deployment was awaited
};
ZELK_RECORD_DECLARE(DeployResult)

// Prints the result on the App's standard output: the record under -o json and -o yaml,
// otherwise a few note lines (the URL, the started deployment, the rollout, the queue).
void printDeployResult(App& app, const DeployResult& res);

// The key=value lines of the result, each ending in a line feed. Line breaks inside a value
// (line feeds and carriage returns) become blanks, so no value adds a line of its own.
std::string outputEnvLines(const DeployResult& res);

// Appends the result's lines to the file at path (created with mode 0644 when missing), all or
// none of them; a named pipe there takes them as a stream, its wait ended by ctx. Does nothing
// without a path. Throws "--output-env: <cause>" when the file cannot be opened.
void writeOutputEnv(std::stop_token ctx, const std::string& path, const DeployResult& res);

}  // namespace zelk::cmd
