/*
 * Lists, finds, creates, inspects and deletes the private connections of a project, with each
 * request path built by one helper. Listing and creating depend on an environment and go through
 * doScoped, while status and deletion address a connection by its id and call the client directly.
 * A lookup by reference has no request of its own: it fetches the list and searches it here.
 * Answers that carry more than the connection are decoded into small local records and split
 * between the return value and an output parameter.
 */
#include "api/private_connections/private_connections.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/environments/environments.hpp"
#include "api/errors.hpp"

namespace zelk::api {

// These names are the wire format in both directions. In the create request the fields without
// OmitEmpty are written even when empty, so a missing routing key or password reaches the server
// as an empty string, while an unset environment or port is left out.
ZELK_RECORD_DEFINE(PrivateConnection, F("id", &PrivateConnection::ID),
                   F("project_id", &PrivateConnection::ProjectID), F("name", &PrivateConnection::Name),
                   F("resource_name", &PrivateConnection::ResourceName),
                   F("env_prefix", &PrivateConnection::EnvPrefix),
                   F("routing_key", &PrivateConnection::RoutingKey), F("port", &PrivateConnection::Port),
                   F("sslmode", &PrivateConnection::SSLMode), F("link_kind", &PrivateConnection::LinkKind),
                   F("host", &PrivateConnection::Host), F("secret_name", &PrivateConnection::SecretName),
                   F("env_names", &PrivateConnection::EnvNames),
                   F("environment_id", &PrivateConnection::EnvironmentID, OmitEmpty),
                   F("environment", &PrivateConnection::Environment, OmitEmpty),
                   F("created_at", &PrivateConnection::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(PrivateConnectionInput, F("environment", &PrivateConnectionInput::Environment, OmitEmpty),
                   F("name", &PrivateConnectionInput::Name),
                   F("env_prefix", &PrivateConnectionInput::EnvPrefix, OmitEmpty),
                   F("routing_key", &PrivateConnectionInput::RoutingKey),
                   F("port", &PrivateConnectionInput::Port, OmitEmpty),
                   F("sslmode", &PrivateConnectionInput::SSLMode, OmitEmpty),
                   F("link_token", &PrivateConnectionInput::LinkToken),
                   F("database", &PrivateConnectionInput::Database),
                   F("username", &PrivateConnectionInput::Username),
                   F("password", &PrivateConnectionInput::Password))
ZELK_RECORD_DEFINE(PrivateConnectionStatus, F("state", &PrivateConnectionStatus::State),
                   F("link", &PrivateConnectionStatus::Link, OmitEmpty),
                   F("listener", &PrivateConnectionStatus::Listener, OmitEmpty),
                   F("access_token", &PrivateConnectionStatus::AccessToken, OmitEmpty))

namespace {

// The flag stands beside the connection in the answer, not inside it, so the whole object is
// decoded and not just its data.
struct CreateAnswer {
    PrivateConnection Data;
    bool EnvSynced = false;
};
ZELK_RECORD_DEFINE(CreateAnswer, F("data", &CreateAnswer::Data), F("env_synced", &CreateAnswer::EnvSynced))

struct StatusAnswer {
    PrivateConnection Data;
    PrivateConnectionStatus Status;
};
ZELK_RECORD_DEFINE(StatusAnswer, F("data", &StatusAnswer::Data), F("status", &StatusAnswer::Status))

std::string connectionsPath(const std::string& projectID, const std::string& below = "") {
    // The part below must bring its own leading slash; without one it would run into the
    // collection's name.
    return projectPath(projectID, "/private-connections" + below);
}

}  // namespace

std::vector<PrivateConnection> ListPrivateConnections(const Client& c, std::stop_token ctx,
                                                      const std::string& projectID, const std::string& env) {
    Request r{.Method = "GET", .Path = connectionsPath(projectID)};
    // With no environment the parameter is absent, not sent empty; doScoped still receives the
    // empty name.
    if (!env.empty()) r.Query["environment"] = {env};
    std::string body;
    doScoped(c, ctx, r, &body, env);
    return decodeList<PrivateConnection>(body, "private connections");
}

static PrivateConnection findPrivateConnectionAnswer(const Client& c, std::stop_token ctx, const std::string& projectID,
                                        const std::string& env, const std::string& ref) {
    // The three fields are compared per connection, so list order decides: if the first is named
    // "db" and the second has the id "db", the first is returned. The list is a temporary that
    // lives until the loop ends, which is why a match can be moved out of it.
    for (auto& pc : ListPrivateConnections(c, ctx, projectID, env))
        if (pc.ID == ref || pc.Name == ref || pc.ResourceName == ref) return std::move(pc);
    throw NotFoundError("private connection", ref);
}

// What a lookup finds is acted on by its id.
PrivateConnection FindPrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                                        const std::string& env, const std::string& ref) {
    return requireID(findPrivateConnectionAnswer(c, ctx, projectID, env, ref), "private connection");
}

PrivateConnection CreatePrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                                          const PrivateConnectionInput& in, bool& envSynced) {
    std::string body;
    // The environment travels in the body here, not in the query as for the list; doScoped gets
    // the same name.
    doScoped(c, ctx, {.Method = "POST", .Path = connectionsPath(projectID), .Body = Json(in)}, &body,
             in.Environment);
    auto a = decodeObject<CreateAnswer>(body, "private connection");
    // Set only after the answer has decoded, so on an exception the caller's flag keeps its old
    // value.
    envSynced = a.EnvSynced;
    return std::move(a.Data);
}

PrivateConnection GetPrivateConnectionStatus(const Client& c, std::stop_token ctx, const std::string& projectID,
                                             const std::string& id, PrivateConnectionStatus& status) {
    std::string body;
    // The answer holds both the connection and its state, so one request serves the return value
    // and the output parameter. As with creation, a failed request or decode leaves the caller's
    // status untouched.
    c.do_(ctx, {.Method = "GET", .Path = connectionsPath(projectID, "/" + segment(id) + "/status")}, &body);
    auto a = decodeObject<StatusAnswer>(body, "private connection status");
    status = std::move(a.Status);
    return std::move(a.Data);
}

void DeletePrivateConnection(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& id) {
    // No body is asked for: returning without an exception is the only sign of success.
    c.do_(ctx, {.Method = "DELETE", .Path = connectionsPath(projectID, "/" + segment(id))});
}

}  // namespace zelk::api
