// Registry rows of a project's network access mode and its allowed callers.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Adds four rows: read and change the access mode, then add and remove a caller. Reading needs
// "projects.view"; the three changing rows need "network.manage".
void appendNetworkContract(std::vector<Endpoint>& rows) {
    const Fields sources = {"server/network/access", "server/network/callers"};
    // The prefix goes in front of the array names too, so "callers[].caller" becomes
    // "data.callers[].caller". The row that adds a caller returns the same four caller keys as a
    // single object, "data.caller" and so on, and writes them out by hand, so a new caller key has
    // to be added in both places.
    const Fields network = prefix("data.", {"access_mode", "allowed_cidrs", "internal_name", "internal_host",
                                            "internal_url", "organization", "token_header", "token_env",
                                            "cross_tenant_grants", "enforced", "callers[].caller",
                                            "callers[].organization", "callers[].cross_tenant",
                                            "callers[].created_at"});
    // Removing a caller answers 204 and therefore declares no Response.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/network",
         .Response = network,
         .Sources = sources,
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/network",
         .Request = {"access_mode", "allowed_cidrs"},
         .Response = network,
         .Sources = sources,
         .Optional = true,
         .Permission = "network.manage"},
        {.Method = "POST",
         .Path = "/projects/{project}/network/callers",
         .Request = {"caller"},
         .Response = {"data.caller", "data.organization", "data.cross_tenant", "data.created_at"},
         .Status = 201,
         .Sources = sources,
         .Optional = true,
         .Permission = "network.manage"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/network/callers/{caller}",
         .Status = 204,
         .Sources = sources,
         .Optional = true,
         .Permission = "network.manage"},
    });
}

}  // namespace zelk::api
