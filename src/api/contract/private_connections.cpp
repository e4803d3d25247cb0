// Registry rows of a project's private database connections.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Appends four rows for a project's private connections to the caller's list: list, create, status
// and delete. One shared set of field names is prefixed differently for each answer, so the three
// reading or creating rows describe the same record. The two GET rows ask for projects.view, while
// create and delete ask for connections.manage.
void appendPrivateConnectionsContract(std::vector<Endpoint>& rows) {
    const Fields sources = {"server/private_connections/connections", "server/private_connections/link"};
    // Bare names without a prefix: "port" becomes "data[].port" in the list and "data.port" for a
    // single record. A name added here reaches all three answers.
    const Fields fields = {"name", "resource_name", "env_prefix",  "routing_key", "port",           "sslmode",
                           "link_kind", "host",      "secret_name", "env_names",  "environment_id", "environment"};
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/private-connections",
         .Query = {"environment"},
         .Response = prefix("data[].", fields),
         .Sources = sources,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/private-connections",
         .Request = {"environment", "name", "env_prefix", "routing_key", "port", "sslmode", "link_token", "database",
                     "username", "password"},
         .Response = cat({prefix("data.", fields), {"data.env_synced"}}),
         .Status = 201,
         .Sources = sources,
         .Permission = "connections.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/private-connections/{privateConnection}/status",
         .Response = cat({prefix("data.", fields), {"data.status.state", "data.status.link", "data.status.listener"}}),
         .Sources = sources,
         .Permission = "projects.view"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/private-connections/{privateConnection}",
         .Sources = sources,
         .Permission = "connections.manage"},
    });
}

}  // namespace zelk::api
