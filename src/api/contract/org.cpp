// Registry rows of organisation transfers: exports, imports with their package upload or
// server-side read, plans, applies and the history an import kept.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Appends the /org-transfers rows to the caller's endpoint list, adding after whatever is already
// there and returning nothing. Each row is plain data: method, path, field names, success status
// and permission. All of them are marked Optional and share one permission. Export, fetch,
// complete and apply declare 202, import 201 and delete 204, while the others leave Status at its
// default. The chunk row alone sets RawBody, so its offset is declared as a query name and it
// lists no Request fields.
void appendOrgContract(std::vector<Endpoint>& rows) {
    // One name for every row below, so changing it moves the whole group to another permission at
    // once. The view refers to a string literal, which lives as long as the program.
    const std::string_view perm = "org.transfer";
    // Designated initializers must follow the member order of Endpoint, so a new row has to keep
    // the sequence used here, for example Query, Response, Optional, Permission, RawBody.
    rows.insert(rows.end(), {
        {.Method = "GET", .Path = "/org-transfers", .Optional = true, .Permission = perm},
        {.Method = "POST", .Path = "/org-transfers/export/estimate", .Optional = true, .Permission = perm},
        {.Method = "POST", .Path = "/org-transfers/export", .Status = 202, .Optional = true, .Permission = perm},
        {.Method = "GET", .Path = "/org-transfers/{transfer}", .Optional = true, .Permission = perm},
        {.Method = "GET", .Path = "/org-transfers/{transfer}/download", .Optional = true, .Permission = perm},
        {.Method = "DELETE", .Path = "/org-transfers/{transfer}", .Status = 204, .Optional = true,
         .Permission = perm},
        {.Method = "POST",
         .Path = "/org-transfers/import",
         .Request = {"filename", "size", "sha256", "source.type", "source.binding_id", "source.key",
                     "source.endpoint", "source.bucket", "source.region", "source.path_style",
                     "source.access_key_id", "source.secret_access_key"},
         .Status = 201,
         .Optional = true,
         .Permission = perm},
        {.Method = "POST",
         .Path = "/org-transfers/{transfer}/fetch",
         .Request = {"access_key_id", "secret_access_key"},
         .Status = 202,
         .Optional = true,
         .Permission = perm},
        {.Method = "GET",
         .Path = "/org-transfers/{transfer}/history",
         .Query = {"kind", "page", "per_page"},
         .Response = {"data[].id", "data[].kind", "data[].source_table", "data[].project_id",
                      "data[].source_project_id", "data[].subject", "data[].period_date", "data[].data",
                      "meta.total"},
         .Optional = true,
         .Permission = perm},
        {.Method = "PUT",
         .Path = "/org-transfers/{transfer}/chunk",
         .Query = {"offset"},
         .Response = {"uploaded_bytes", "size_bytes"},
         .Optional = true,
         .Permission = perm,
         .RawBody = true},
        {.Method = "POST", .Path = "/org-transfers/{transfer}/complete", .Status = 202, .Optional = true,
         .Permission = perm},
        {.Method = "POST", .Path = "/org-transfers/{transfer}/plan", .Optional = true, .Permission = perm},
        {.Method = "POST", .Path = "/org-transfers/{transfer}/apply", .Status = 202, .Optional = true,
         .Permission = perm},
    });
}

}  // namespace zelk::api
