// Roles, the default role and the permission catalog.
#include "api/answer_id.hpp"
#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

struct RoleAnswer {
    Role Role_;
};
ZELK_RECORD_DEFINE(RoleAnswer, F("role", &RoleAnswer::Role_))

struct DefaultRoleAnswer {
    std::string DefaultRole;
};
ZELK_RECORD_DEFINE(DefaultRoleAnswer, F("default_role", &DefaultRoleAnswer::DefaultRole))

std::string rolePath(const std::string& key) { return "/roles/" + segment(key); }

// Shared by the requests answered with one whole role: GetRole, CreateRole and UpdateRole.
// DeleteRole reads no answer and SetDefaultRole gets only a key, so both call the client
// themselves.
Role roleCall(const Client& c, std::stop_token ctx, const std::string& method, const std::string& path,
              std::optional<Json> body = std::nullopt) {
    std::string answer;
    c.do_(ctx, {.Method = method, .Path = path, .Body = std::move(body)}, &answer);
    return decodeData<RoleAnswer>(answer, "role").Role_;
}

}  // namespace

RoleList ListRoles(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/roles"}, &body);
    return decodeData<RoleList>(body, "roles");
}

Role GetRole(const Client& c, std::stop_token ctx, const std::string& key) {
    return roleCall(c, ctx, "GET", rolePath(key));
}

// Searches the list twice so that an exact key beats any looser match. Suppose the list holds key
// "admin" named "Owner", then key "owner" named "Boss". The reference "owner" finds the second
// role in the first pass; "Owner" matches no key exactly, so the second pass returns the first
// role by its name.
Role FindRole(const Client& c, std::stop_token ctx, const std::string& reference) {
    RoleList list = ListRoles(c, ctx);
    const std::string ref(util::trimSpace(reference));
    // The role found is changed, removed and given by its key.
    auto checked = [](const Role& r) {
        // A role is addressed by Key and has no ID member, so requireID does not fit here. The
        // lambda returns a copy, which outlives the local list.
        requireMember(r.Key, "role", "key");
        return r;
    };
    for (const auto& r : list.Roles)
        if (r.Key == ref) return checked(r);
    for (const auto& r : list.Roles)
        if (EqualFold(r.Name, ref) || EqualFold(r.Key, ref)) return checked(r);
    throw NotFoundError("role", ref);
}

Role CreateRole(const Client& c, std::stop_token ctx, const std::string& name, const std::string& key,
                const std::optional<std::string>& description,
                const std::optional<std::vector<std::string>>& permissions) {
    // Absent permissions become an empty list here, so a new role's body carries a present list in
    // either case.
    RoleInput in{.Name = name,
                 .Key = key,
                 .Description = description,
                 .Permissions = permissions.value_or(std::vector<std::string>{})};
    return roleCall(c, ctx, "POST", "/roles", Json(in));
}

// The key comes before the name here, the reverse of CreateRole. Both are texts, so the compiler
// accepts a swapped call.
Role UpdateRole(const Client& c, std::stop_token ctx, const std::string& key, const std::string& name,
                const std::optional<std::string>& description,
                const std::optional<std::vector<std::string>>& permissions) {
    // Absent optionals stay absent, unlike in CreateRole, which keeps "not given" apart from "set
    // to empty". Key is not filled in because the path names the role.
    RoleInput in{.Name = name, .Description = description, .Permissions = permissions};
    return roleCall(c, ctx, "PUT", rolePath(key), Json(in));
}

void DeleteRole(const Client& c, std::stop_token ctx, const std::string& key) {
    c.do_(ctx, {.Method = "DELETE", .Path = rolePath(key)});
}

std::string SetDefaultRole(const Client& c, std::stop_token ctx, const std::string& key) {
    std::string body;
    // The key is sent as `role` but comes back as `default_role`, hence the separate
    // DefaultRoleAnswer.
    c.do_(ctx, {.Method = "PUT", .Path = "/roles/default", .Body = Json{{"role", key}}}, &body);
    return decodeData<DefaultRoleAnswer>(body, "default role").DefaultRole;
}

PermissionCatalog ListPermissions(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/permissions"}, &body);
    return decodeData<PermissionCatalog>(body, "permissions");
}

}  // namespace zelk::api
