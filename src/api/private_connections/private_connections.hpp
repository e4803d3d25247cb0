// The client of private connections: links from a workload's region to a managed PostgreSQL
// database through Skupper, with the connection variables the workload receives.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

class Client;

struct PrivateConnection {
    std::string ID{};
    std::string ProjectID{};
    std::string Name{};
    std::string ResourceName{};  // the resource in the region; also accepted as a reference
    std::string EnvPrefix{};
    std::string RoutingKey{};
    int64_t Port = 0;
    std::string SSLMode{};
    std::string LinkKind{};
    std::string Host{};
    std::string SecretName{};
    std::vector<std::string> EnvNames{};
    std::string EnvironmentID{};  // empty: the project's own workload
    std::string Environment{};
    std::string CreatedAt{};

    // "production" for the project's own workload, else the environment's name or id.
    std::string EnvironmentName() const {
        if (EnvironmentID.empty()) return "production";
        return Environment.empty() ? EnvironmentID : Environment;
    }
};
ZELK_RECORD_DECLARE(PrivateConnection)

// The body of the create request. The link token and the password are credentials: the debug
// trace redacts both.
struct PrivateConnectionInput {
    std::string Environment{};
    std::string Name{};
    std::string EnvPrefix{};
    std::string RoutingKey{};
    int64_t Port = 0;
    std::string SSLMode{};
    std::string LinkToken{};
    std::string Database{};
    std::string Username{};
    std::string Password{};
};
ZELK_RECORD_DECLARE(PrivateConnectionInput)

// What the region reports: the state and the Skupper objects as the server sends them.
struct PrivateConnectionStatus {
    std::string State{};
    std::optional<Json> Link{};
    std::optional<Json> Listener{};
    std::optional<Json> AccessToken{};
};
ZELK_RECORD_DECLARE(PrivateConnectionStatus)

// GET /projects/{project}/private-connections (query environment when given; its errors then
// go through the environment error mapping).
std::vector<PrivateConnection> ListPrivateConnections(const Client& c, std::stop_token ctx,
                                                      const std::string& projectID, const std::string& env);

// The scope's first connection whose id, name or resource name is the reference exactly;
// NotFoundError of kind "private connection" otherwise.
PrivateConnection FindPrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                                        const std::string& env, const std::string& ref);

// POST /projects/{project}/private-connections; `envSynced` receives whether the running
// workload already rolls onto the variables.
PrivateConnection CreatePrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                                          const PrivateConnectionInput& in, bool& envSynced);

// GET /projects/{project}/private-connections/{id}/status.
PrivateConnection GetPrivateConnectionStatus(const Client& c, std::stop_token ctx, const std::string& projectID,
                                             const std::string& id, PrivateConnectionStatus& status);

// DELETE /projects/{project}/private-connections/{id}.
void DeletePrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& id);

}  // namespace zelk::api
