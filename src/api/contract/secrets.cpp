// Registry rows of project secrets, the organisation's secret stores and a region's OpenBao.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Registers the endpoints for a project's secrets, for the secret stores they can refer to, and
// for OpenBao in a region. Store and OpenBao keys are kept in two shared lists that the append
// function prefixes once and copies into the rows. A project secret points to a store through
// "reference.store_id", which is what links the first group of rows to the second. The rows for
// listing, setting, deleting and reading project secrets are not marked Optional; refresh and the
// store and OpenBao rows are.
const Fields& storeKeys() {
    static const Fields f = {"id",       "name",          "provider",        "auth",    "settings",
                             "refresh_interval", "kubernetes_name", "audience", "regions", "references"};
    return f;
}

// State of OpenBao in one region, always used under "data.". Only "default_for_values" can be
// changed, through the PATCH row.
const Fields& openBaoKeys() {
    static const Fields f = {"status",      "message",            "version", "release_version", "installed_at",
                             "default_for_values", "values",      "eso_status", "can_manage"};
    return f;
}

}  // namespace

// Prepares the three answers that several rows share, then appends every row in one insert.
// Changing a shared answer changes each row that copies it.
void appendSecretsContract(std::vector<Endpoint>& rows) {
    const Fields store = prefix("data.", storeKeys());
    const Fields openBao = prefix("data.", openBaoKeys());
    // Adds a top-level "message" for the install and remove rows. It does not replace the
    // "message" in the OpenBao keys, which is prefixed to "data.message", so these answers list
    // both.
    const Fields openBaoWithMessage = cat({{"message"}, openBao});

    // Listing secrets asks for env.view and names no value among its keys; the value has its own
    // row, which asks for secrets.view_values and answers at the top level, not under "data.". A
    // secret is set either with "value" or with the "reference." keys, all of which the PUT row
    // accepts. "secrets/refresh" is a POST, a method that "secrets/{name}" does not have. The PUT
    // for a store leaves out "provider", which only creation accepts. Installing and removing
    // OpenBao set status 202.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/secrets",
         .Response = {"data[].name", "data[].updated_at", "data[].updated_by.id", "data[].updated_by.name",
                      "can_view_values"},
         .Capabilities = {"data[].source", "data[].version", "data[].stored_in", "data[].fingerprint",
                          "data[].reference.store_id", "data[].reference.store_name", "data[].reference.path",
                          "data[].reference.key", "data[].sync.status", "data[].sync.message",
                          "data[].sync.synced_at", "storage"},
         .Permission = "env.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/secrets/{name}",
         .Request = {"value", "reference.store_id", "reference.path", "reference.key"},
         .Response = {"data.name", "data.updated_at", "requires_deploy"},
         .Permission = "env.edit"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/secrets/{name}",
         .Response = {"requires_deploy"},
         .Permission = "env.edit"},
        {.Method = "GET",
         .Path = "/projects/{project}/secrets/{name}/value",
         .Response = {"name", "value"},
         .Capabilities = {"matches_fingerprint"},
         .Permission = "secrets.view_values"},
        {.Method = "POST",
         .Path = "/projects/{project}/secrets/refresh",
         .Response = {"data[].name", "data[].source", "can_view_values"},
         .Optional = true,
         .Permission = "env.edit"},
        {.Method = "GET",
         .Path = "/secret-stores",
         .Response = prefix("data[].", storeKeys()),
         .Optional = true,
         .Permission = "secret_stores.view"},
        {.Method = "POST",
         .Path = "/secret-stores",
         .Request = {"name", "provider", "auth", "settings", "refresh_interval"},
         .Response = store,
         .Status = 201,
         .Optional = true,
         .Permission = "secret_stores.manage",
         .FreeForm = {"settings"}},
        {.Method = "GET",
         .Path = "/secret-stores/{secretStore}",
         .Response = store,
         .Optional = true,
         .Permission = "secret_stores.view"},
        {.Method = "PUT",
         .Path = "/secret-stores/{secretStore}",
         .Request = {"name", "auth", "settings", "refresh_interval"},
         .Response = store,
         .Optional = true,
         .Permission = "secret_stores.manage",
         .FreeForm = {"settings"}},
        {.Method = "DELETE",
         .Path = "/secret-stores/{secretStore}",
         .Status = 204,
         .Optional = true,
         .Permission = "secret_stores.manage"},
        {.Method = "GET",
         .Path = "/knative-regions/{knativeRegion}/openbao",
         .Response = openBao,
         .Optional = true,
         .Permission = "regions.view"},
        {.Method = "POST",
         .Path = "/knative-regions/{knativeRegion}/openbao",
         .Response = openBaoWithMessage,
         .Status = 202,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "PATCH",
         .Path = "/knative-regions/{knativeRegion}/openbao",
         .Request = {"default_for_values"},
         .Response = openBao,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "DELETE",
         .Path = "/knative-regions/{knativeRegion}/openbao",
         .Response = openBaoWithMessage,
         .Status = 202,
         .Optional = true,
         .Permission = "regions.manage"},
        {.Method = "GET",
         .Path = "/secret-stores/{secretStore}/trust",
         .Query = {"region_id"},
         .Response = {"data.issuer", "data.jwks_uri", "data.jwks", "data.pem_keys", "data.publicly_reachable",
                      "data.namespace", "data.service_account", "data.subject", "data.audience", "data.region",
                      "data.eso_status"},
         .Optional = true,
         .Permission = "secret_stores.view"},
    });
}

}  // namespace zelk::api
