/*
 * Fetches the caller's rights in one request and then answers key tests from memory.
 * GetPermissions decodes the answer into a record, whose project grants pass through their own
 * lenient reader, and Has checks that record without asking the server again. A change of rights
 * on the server shows only after another GetPermissions.
 */
#include "api/permissions/permissions.hpp"

#include <algorithm>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(Permissions, F("edition", &Permissions::Edition, OmitEmpty),
                   F("platform_admin", &Permissions::PlatformAdmin),
                   F("organization", &Permissions::Organization),
                   F("role", &Permissions::Role, OmitEmpty),
                   F("roles", &Permissions::Roles, OmitEmpty), F("permissions", &Permissions::Keys),
                   F("projects", &Permissions::Projects, OmitEmpty),
                   F("token_scoped", &Permissions::TokenScoped))

void from_json(const Json& j, ProjectGrants& v) {
    v.clear();
    if (!j.is_object()) return;
    try {
        for (const auto& [id, keys] : j.items()) {
            if (keys.is_null()) {
                // Indexing creates the entry, so {"p1": null} keeps p1 with an empty list instead
                // of failing the whole object.
                v[id];
                continue;
            }
            v[id] = keys.get<std::vector<std::string>>();
        }
    } catch (const std::exception&) {
        v.clear();  // a malformed grant list is no grant at all
    }
}

void to_json(Json& j, const ProjectGrants& v) {
    j = Json::object();
    for (const auto& [id, keys] : v) rec::append_member(j, id, keys);
}

bool Permissions::Has(const std::string& key, const std::string& projectID) const {
    // An administrator's scoped token gets no shortcut: the key must be among its own.
    if (PlatformAdmin && !TokenScoped) return true;
    for (const auto& k : Keys)
        if (k == key || k == "*") return true;
    if (projectID.empty()) return false;
    auto it = Projects.find(projectID);
    if (it == Projects.end()) return false;
    // With Keys {"a"} and p1 granting {"b"}, Has("b", "p1") is true and Has("b") false. The
    // wildcard works only in Keys.
    return std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

Permissions GetPermissions(const Client& c, std::stop_token ctx) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "GET", .Path = "/auth/permissions"}, &body);
    } catch (const std::exception& e) {
        if (isMissingEndpoint(e)) std::throw_with_nested(SentinelError(ErrNotSupported));
        throw;
    }
    Permissions p;
    // An empty answer leaves the defaults, which grant nothing.
    if (!body.empty()) {
        try {
            parseJSON<Json>(body).get_to(p);
        } catch (const std::exception&) {
            rethrowDecode("permissions");
        }
    }
    std::sort(p.Keys.begin(), p.Keys.end());
    return p;
}

}  // namespace zelk::api
