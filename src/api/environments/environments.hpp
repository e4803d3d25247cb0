// A project's environments: the records the API reads and writes (an override is absent, set,
// or set to nothing), the client operations, and the mapping of environment errors that every
// environment-scoped request shares.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"  // WarmScale
#include "api/types.hpp"
#include "api/projects/scale_schedule_row.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {


// The version a deployment of an environment runs.
struct EnvironmentVersion {
    std::string ID;
    int64_t Number = 0;
    std::string Label;
};
ZELK_RECORD_DECLARE(EnvironmentVersion)

// The deployment that runs in an environment.
struct EnvironmentDeployment {
    std::string ID;
    std::string Status;
    std::string ConfigSource;  // "restored": the configuration was restored
    std::string ReadyAt;
    std::string CreatedAt;
    std::optional<EnvironmentVersion> Version;
};
ZELK_RECORD_DECLARE(EnvironmentDeployment)

// One secret variable an environment gets; values are write-only and never read.
struct EnvironmentSecret {
    std::string Name;
    std::string Scope;  // "project" (inherited) or "environment" (its own)
    std::string UpdatedAt;
    int64_t Version = 0;

    bool Own() const { return Scope.empty() || Scope == "environment"; }
};
ZELK_RECORD_DECLARE(EnvironmentSecret)

struct EnvironmentSecretList {
    std::vector<EnvironmentSecret> Secrets;
    bool InheritSecrets = false;
};
ZELK_RECORD_DECLARE(EnvironmentSecretList)

// An environment's overrides of the project's configuration; every member may be absent
// (no override). A variable entry without a value removes the project's variable there.
struct EnvironmentOverrides {
    std::optional<std::map<std::string, std::optional<std::string>>> EnvVars{};
    std::optional<std::string> CPU{};
    std::optional<int64_t> MemoryMB{};
    std::optional<int64_t> TimeoutSeconds{};
    std::optional<int64_t> MinScale{};
    std::optional<int64_t> MaxScale{};
    std::optional<bool> ScaleToZero{};
    std::optional<std::string> Schedule{};
    std::optional<std::string> QueueStream{};
    // Absent: the project's timed warmer applies; empty: nothing kept warm.
    std::optional<std::vector<ScaleScheduleRow>> ScaleSchedule{};
    bool EnvVarsHidden = false;  // the server withheld the variables from this token

    // No variable entries and none of the scalar overrides set (the warmer rows and the
    // hidden mark do not count).
    bool Empty() const;
};
// Reads null or a list (an empty object some servers write as []) as no overrides.
void from_json(const Json& j, EnvironmentOverrides& o);
// The record's own form: absent members and an empty variable map left out.
void to_json(Json& j, const EnvironmentOverrides& o);
// The form a request sends: the variable map whenever it exists ({} included), the warmer rows
// whenever set ([] included), the hidden mark never.
Json overridesInput(const EnvironmentOverrides& o);

// One environment as the API returns it.
struct Environment {
    FlexID ID;
    std::string Name;
    bool IsPrimary = false;  // the project's own workload (production)
    std::string WorkloadName;
    std::string RegionID;
    bool OwnRegion = false;
    std::optional<Ref> Region;
    int64_t Position = 0;
    bool RequiresApproval = false;
    std::string GitBranch;
    bool AutoDeploy = false;
    bool InheritSecrets = false;
    EnvironmentOverrides Overrides;
    std::string URL;
    std::string DefaultURL;
    std::string DeployStrategy;
    std::vector<ScaleScheduleRow> ScaleSchedule;
    bool ScaleScheduleInherited = false;
    std::optional<api::WarmScale> WarmScale;
    std::optional<EnvironmentDeployment> Deployment;
    std::vector<EnvironmentSecret> Secrets;
    std::string CreatedAt;
    std::string UpdatedAt;

    // The region's name when known, else its id.
    std::string RegionName() const {
        if (Region && !Region->Name.empty()) return Region->Name;
        return RegionID;
    }
};
ZELK_RECORD_DECLARE(Environment)

// What the caller may do with the project's environments.
struct EnvironmentAbilities {
    bool Manage = false;
    bool Promote = false;
    bool Approve = false;
};
ZELK_RECORD_DECLARE(EnvironmentAbilities)

struct EnvironmentList {
    std::vector<Environment> Environments;  // pipeline order
    EnvironmentAbilities Abilities;
};
ZELK_RECORD_DECLARE(EnvironmentList)

// The body of a create or change: the name when not empty, every other member only when
// present (then also when it holds zero, false or the empty text).
struct EnvironmentInput {
    std::string Name{};
    std::optional<std::string> RegionID{};
    std::optional<int64_t> Position{};
    std::optional<bool> RequiresApproval{};
    std::optional<std::string> GitBranch{};
    std::optional<bool> AutoDeploy{};
    std::optional<bool> InheritSecrets{};
    std::optional<EnvironmentOverrides> Overrides{};  // the whole set of overrides
};
void to_json(Json& j, const EnvironmentInput& in);

// Maps the error of an environment-scoped request: the code "environment_not_found" becomes
// the NotFoundError of kind "environment" with `name`, whatever the status; another 404 means
// the server has no environments (ErrNotSupported); anything else, and no error, is kept.
std::exception_ptr environmentErr(std::exception_ptr err, const std::string& name);

// Sends r; with an environment name its errors go through environmentErr.
void doScoped(const Client& c, std::stop_token ctx, const Request& r, std::string* body,
              const std::string& name);

// GET /projects/{project}/environments. A 404 is ErrNotSupported.
EnvironmentList ListEnvironments(const Client& c, std::stop_token ctx, const std::string& projectID);
// GET /projects/{project}/environments/{name}; errors through environmentErr.
Environment GetEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& name);
// POST /projects/{project}/environments. A 404 is ErrNotSupported.
Environment CreateEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const EnvironmentInput& in);
// PATCH /projects/{project}/environments/{name}; the input's name is never sent.
Environment UpdateEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const std::string& name, EnvironmentInput in);
// DELETE /projects/{project}/environments/{name}; true when removing some of the
// environment's resources from its region failed.
bool DeleteEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& name);
EnvironmentSecretList ListEnvironmentSecrets(const Client& c, std::stop_token ctx,
                                             const std::string& projectID, const std::string& env);
EnvironmentSecret SetEnvironmentSecret(const Client& c, std::stop_token ctx,
                                       const std::string& projectID, const std::string& env,
                                       const std::string& name, const std::string& value);
void DeleteEnvironmentSecret(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& env, const std::string& name);

}  // namespace zelk::api
