// Registry rows of the runtime patch feed and of a project's runtime patches (apply, pin, unpin).
#include "api/contract/contract.hpp"

namespace zelk::api {

// Registers the feed of runtime patches and the operations on one project's patches. The rows are
// put together from three shared key lists, for a patch, a project's patch state and a migration,
// each prefixed to fit its place in the answer. The feed row sets no permission, while the project
// rows ask for projects.view to read and projects.deploy to change.
void appendRuntimePatchesContract(std::vector<Endpoint>& rows) {
    const Fields state = prefix("data.", patchStateFields());
    // The PUT pin row marks its migration keys with "202:", which ties them to a 202 answer next
    // to the plain state keys; the apply row instead sets 202 for the row as a whole.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/runtime-patches",
         .Query = {"runtime", "version"},
         .Response = cat({prefix("data[].", runtimePatchFields()),
                          {"feed.enabled", "feed.status", "feed.fetched_at", "keep"}}),
         .Optional = true},
        {.Method = "GET",
         .Path = "/projects/{project}/runtime-patches",
         .Response = cat({prefix("data.state.", patchStateFields()),
                          prefix("data.patches[].", runtimePatchFields()),
                          {"data.keep", "data.auto_migrate"},
                          prefix("data.migrations[].", patchMigrationFields())}),
         .Optional = true,
         .Permission = "projects.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/runtime-patches/apply",
         .Response = cat({prefix("data.", patchMigrationFields()), {"message"}}),
         .Status = 202,
         .Optional = true,
         .Permission = "projects.deploy"},
        {.Method = "PUT",
         .Path = "/projects/{project}/runtime-patches/pin",
         .Request = {"patch_id", "deploy"},
         .Response = cat({state, prefix("202:migration.", patchMigrationFields())}),
         .Optional = true,
         .Permission = "projects.deploy"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/runtime-patches/pin",
         .Response = state,
         .Optional = true,
         .Permission = "projects.deploy"},
    });
}

}  // namespace zelk::api
