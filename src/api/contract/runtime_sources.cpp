// Registry rows of runtime sources (list, connect, test, show, change, remove, read) and of the
// built-in runtime catalog (read and set).
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Either permission lets the caller manage sources: the platform's, or its organization's.
constexpr std::string_view sourceManagement = "runtimes.manage|runtimes.use_custom";

// Keys of a source as the API returns it, without a prefix, so that the list can place them under
// "data[].", a single source under "data." and the detail view under "data.source.". Credentials
// appear as a user name, a hint or a "_set" key; the token, private key and passwords of the input
// list have no key of their own here.
const Fields& runtimeSourceFields() {
    static const Fields f = {
        "id", "name", "kind", "scope", "tenant_id", "is_default", "url", "ref", "path", "public_key", "patch_feed",
        "registry_host", "credentials.git", "credentials.git_username", "credentials.git_token_hint",
        "credentials.ssh_key_set", "credentials.known_hosts_set", "credentials.registry_username",
        "credentials.registry_password_set", "is_enabled", "interval_minutes", "status", "error", "problems[].file",
        "problems[].runtime", "problems[].path", "problems[].message", "revision", "signature_verified",
        "runtimes_count", "checked_at", "synced_at", "next_check_at", "created_by", "created_at", "updated_at",
    };
    return f;
}

// Keys a caller may send when connecting, testing or changing a source. Credentials are flat here
// but nested in the answer: "git_username" comes back as "credentials.git_username", and
// "ssh_private_key" is reflected only by "credentials.ssh_key_set". Keys such as "scope",
// "tenant_id" and "is_default" are missing from this list because they are returned but not
// accepted.
const Fields& runtimeSourceInputFields() {
    static const Fields f = {
        "name", "kind", "url", "ref", "path", "public_key", "patch_feed", "registry_host", "interval_minutes",
        "is_enabled", "git_token", "git_username", "ssh_private_key", "ssh_known_hosts", "registry_username",
        "registry_password",
    };
    return f;
}

// Used only under "data.", for both the read and the set row of the catalog. Of these keys the PUT
// accepts just "builtin_runtimes".
const Fields& runtimeCatalogFields() {
    static const Fields f = {
        "mode", "bundle", "builtin_runtimes", "saved", "runtimes[].id", "runtimes[].name", "runtimes[].offered",
        "runtimes[].in_bundle",
    };
    return f;
}

}  // namespace

// Builds the two answers that several rows share, then appends all rows in one insert. The source
// rows accept either management permission, whereas the two catalog rows ask for "runtimes.manage"
// alone.
void appendRuntimeSourcesContract(std::vector<Endpoint>& rows) {
    const Fields source = prefix("data.", runtimeSourceFields());
    // The catalog answer carries a short form of its source, six keys under "data.source.", not
    // the full source list that the detail view places under the same prefix.
    const Fields catalog = cat({prefix("data.", runtimeCatalogFields()),
                                prefix("data.source.", {"id", "name", "url", "status", "revision", "synced_at"})});
    // "/runtime-sources/test" does not collide with "/runtime-sources/{source}", because the first
    // is a POST and the second has only GET, PUT and DELETE rows; a POST on "{source}" would make
    // "test" ambiguous. The test row puts "source" before the normal input keys. The sync row
    // returns the source as usual and also lists "502:" keys, a smaller set tied to a 502 answer.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/runtime-sources",
         .Response = cat({prefix("data[].", runtimeSourceFields()),
                          {"catalog.mode", "catalog.runtimes", "abilities.manage", "abilities.organization",
                           "custom_enabled"}}),
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "POST",
         .Path = "/runtime-sources",
         .Request = runtimeSourceInputFields(),
         .Response = source,
         .Status = 201,
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "POST",
         .Path = "/runtime-sources/test",
         .Request = cat({{"source"}, runtimeSourceInputFields()}),
         .Response = {"data.ok", "data.status", "data.error", "data.revision", "data.signature_verified",
                      "data.runtimes[].id", "data.runtimes[].path", "data.runtimes[].valid", "data.problems[].file",
                      "data.problems[].runtime", "data.problems[].path", "data.problems[].message"},
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "GET",
         .Path = "/runtime-sources/{source}",
         .Response = cat({prefix("data.source.", runtimeSourceFields()),
                          prefix("data.runtimes[].", {"id", "name", "source", "run_mode", "versions[].version",
                                                      "versions[].is_default", "versions[].eol_at",
                                                      "versions[].image", "is_enabled", "projects_count"}),
                          prefix("data.runtimes[].", catalogCapabilityFields()),
                          prefix("data.patches[].", {"id", "runtime", "version", "tag", "level", "reason", "cves",
                                                     "published_at", "deadline_at"}),
                          prefix("data.patch_feed.", {"reference", "enabled", "status", "error",
                                                      "signature_verified", "generated_at", "checked_at",
                                                      "fetched_at"})}),
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "PUT",
         .Path = "/runtime-sources/{source}",
         .Request = runtimeSourceInputFields(),
         .Response = source,
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "DELETE",
         .Path = "/runtime-sources/{source}",
         .Status = 204,
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "POST",
         .Path = "/runtime-sources/{source}/sync",
         .Response = cat({source, {"502:data.id", "502:data.name", "502:data.status", "502:data.error",
                                   "502:data.problems[].path"}}),
         .Optional = true,
         .Permission = sourceManagement},
        {.Method = "GET",
         .Path = "/runtime-catalog",
         .Response = catalog,
         .Optional = true,
         .Permission = "runtimes.manage"},
        {.Method = "PUT",
         .Path = "/runtime-catalog",
         .Request = {"builtin_runtimes"},
         .Response = catalog,
         .Optional = true,
         .Permission = "runtimes.manage"},
    });
}

}  // namespace zelk::api
