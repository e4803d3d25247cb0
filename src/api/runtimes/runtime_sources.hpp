// Runtime sources, the feeds the platform takes its runtimes from (its own signed catalog, OCI
// catalogs and git repositories), and the platform's choice of the built-in runtimes it offers:
// the records, the request input with its body rules, the lookup by reference, and the client
// operations on /runtime-sources and /runtime-catalog.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/runtimes/runtime_patch.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "api/types.hpp"

namespace zelk::api {

class Client;

// Which credentials a source has stored; the secrets themselves never come back.
struct RuntimeSourceCredentials {
    std::string Git{};  // "token", "ssh" or empty
    std::string GitUsername{};
    std::string GitTokenHint{};
    bool SSHKeySet = false;
    bool KnownHostsSet = false;
    std::string RegistryUsername{};
    bool RegistryPasswordSet = false;
};
ZELK_RECORD_DECLARE(RuntimeSourceCredentials)

// A problem of one runtime found by a read.
struct RuntimeSourceProblem {
    std::string File{};
    std::string Runtime{};
    std::string Path{};  // JSON path inside the runtime's description
    std::string Message{};
};
ZELK_RECORD_DECLARE(RuntimeSourceProblem)

struct RuntimeSource {
    std::string ID{};
    std::string Name{};
    std::string Kind{};   // git or oci-catalog
    std::string Scope{};  // the platform's or one organization's
    std::string TenantID{};
    bool IsDefault = false;  // the platform's own catalog of built-in runtimes
    std::string URL{};
    std::string Ref{};
    std::string Path{};
    std::string PublicKey{};
    std::string PatchFeed{};
    std::string RegistryHost{};
    RuntimeSourceCredentials Credentials{};
    bool IsEnabled = false;
    int64_t IntervalMinutes = 0;
    std::string Status{};
    std::string Error{};
    std::vector<RuntimeSourceProblem> Problems{};
    std::string Revision{};
    bool SignatureVerified = false;
    int64_t RuntimesCount = 0;
    std::string CheckedAt{};
    std::string SyncedAt{};
    std::string NextCheckAt{};
    FlexID CreatedBy{};
    std::string CreatedAt{};
    std::string UpdatedAt{};
};
ZELK_RECORD_DECLARE(RuntimeSource)

struct RuntimeSourceCatalogOrigin {
    std::string Mode{};  // "bundle" or "source"
    int64_t Runtimes = 0;
};
ZELK_RECORD_DECLARE(RuntimeSourceCatalogOrigin)

struct RuntimeSourceAbilities {
    bool Manage = false;
    bool Organization = false;
};
ZELK_RECORD_DECLARE(RuntimeSourceAbilities)

// The answer of the listing, taken whole.
struct RuntimeSourceList {
    std::vector<RuntimeSource> Sources{};
    RuntimeSourceCatalogOrigin Catalog{};
    RuntimeSourceAbilities Abilities{};
    bool CustomEnabled = false;
};
ZELK_RECORD_DECLARE(RuntimeSourceList)

struct RuntimeSourcePatchFeed {
    std::string Reference{};
    bool Enabled = false;
    std::string Status{};
    std::string Error{};
    bool SignatureVerified = false;
    std::string GeneratedAt{};
    std::string CheckedAt{};
    std::string FetchedAt{};
};
ZELK_RECORD_DECLARE(RuntimeSourcePatchFeed)

struct RuntimeSourceDetail {
    RuntimeSource Source{};
    std::vector<CatalogRuntime> Runtimes{};
    std::vector<RuntimePatch> Patches{};
    std::optional<RuntimeSourcePatchFeed> PatchFeed{};  // written as null when absent
};
ZELK_RECORD_DECLARE(RuntimeSourceDetail)

// One runtime a test read found.
struct RuntimeSourceEntry {
    std::string ID{};
    std::string Path{};
    bool Valid = false;
};
ZELK_RECORD_DECLARE(RuntimeSourceEntry)

struct RuntimeSourceTest {
    bool OK = false;
    std::string Status{};
    std::string Error{};
    std::string Revision{};
    bool SignatureVerified = false;
    std::vector<RuntimeSourceEntry> Runtimes{};
    std::vector<RuntimeSourceProblem> Problems{};
};
ZELK_RECORD_DECLARE(RuntimeSourceTest)

// The fields of a create, update or test: each absent, or present with a value. A present
// empty text is sent as null (the stored value is removed), except name, kind and url, which
// are sent as they are; an absent field leaves the stored value as it is.
struct RuntimeSourceInput {
    std::optional<std::string> Name{}, Kind{}, URL{}, Ref{}, Path{}, PublicKey{}, PatchFeed{}, RegistryHost{};
    std::optional<int64_t> IntervalMinutes{};
    std::optional<bool> IsEnabled{};
    std::optional<std::string> GitToken{}, GitUsername{}, SSHPrivateKey{}, SSHKnownHosts{}, RegistryUsername{},
        RegistryPassword{};

    Json body() const;
    bool Empty() const;
    void ClearGitCredentials();
    void ClearRegistryCredentials();
};

// The source a reference names (trimmed): the exact id, else the one source whose name matches
// ignoring case. Throws NotFoundError "runtime source", or a plain error listing the sorted ids
// of several sources of that name.
const RuntimeSource& PickRuntimeSource(const std::vector<RuntimeSource>& sources, const std::string& ref);

// GET /runtime-sources. A 404 is the not-supported error (an older server).
RuntimeSourceList ListRuntimeSources(const Client& c, std::stop_token ctx);
RuntimeSource FindRuntimeSource(const Client& c, std::stop_token ctx, const std::string& ref);
// GET /runtime-sources/{source}.
RuntimeSourceDetail GetRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id);
// POST /runtime-sources.
RuntimeSource CreateRuntimeSource(const Client& c, std::stop_token ctx, const RuntimeSourceInput& in);
// PUT /runtime-sources/{source}.
RuntimeSource UpdateRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id,
                                  const RuntimeSourceInput& in);
// DELETE /runtime-sources/{source}.
void DeleteRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id);

// A read on request: the source as read, and when the read failed (a 502 that carries the
// source) the FailedError to report after showing it.
struct RuntimeSourceSync {
    RuntimeSource Source;
    std::exception_ptr Failed;
};
// POST /runtime-sources/{source}/sync. Throws when no source comes back.
RuntimeSourceSync SyncRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id);

// POST /runtime-sources/test: the input read as a new source, or as changes to the connected
// source `id` (empty: none) with its stored credentials. Nothing is saved.
RuntimeSourceTest TestRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id,
                                    const RuntimeSourceInput& in);

// ---- the built-in runtimes the platform offers ----

struct BuiltinCatalogRuntime {
    std::string ID{};
    std::string Name{};
    bool Offered = false;
    bool InBundle = false;
};
ZELK_RECORD_DECLARE(BuiltinCatalogRuntime)

struct BuiltinCatalog {
    std::string Mode{};  // "bundle": the API image's offline catalog
    RuntimeSource Source{};
    std::vector<std::string> Bundle{};
    // Absent: every runtime of the catalog, also later ones; a list: only these ids.
    std::optional<std::vector<std::string>> BuiltinRuntimes{};
    bool Saved = false;
    std::vector<BuiltinCatalogRuntime> Runtimes{};
};
ZELK_RECORD_DECLARE(BuiltinCatalog)

// GET /runtime-catalog. A 404 is the not-supported error.
BuiltinCatalog GetBuiltinCatalog(const Client& c, std::stop_token ctx);
// PUT /runtime-catalog with builtin_runtimes: the ids, or null for every runtime.
BuiltinCatalog SetBuiltinRuntimes(const Client& c, std::stop_token ctx,
                                  const std::optional<std::vector<std::string>>& ids);

}  // namespace zelk::api
