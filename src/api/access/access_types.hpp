// Records of the organisation's access control: roles and the permission catalog, members and
// invitations, groups, and project access grants, with the request bodies that change them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

struct RoleUsage {
    int64_t Members = 0;
    int64_t Groups = 0;
    int64_t Projects = 0;
};
ZELK_RECORD_DECLARE(RoleUsage)

struct Role {
    std::string Key;
    std::string Name;
    std::string Description;
    // Sorted; servers have sent a list, an object of keys or nothing, so every form reads.
    std::vector<std::string> Permissions;
    bool Builtin = false;
    std::optional<bool> Grantable;
    std::optional<RoleUsage> Usage;
};
void from_json(const Json& j, Role& v);
void to_json(Json& j, const Role& v);

// The permission keys of a role's raw `permissions` value, sorted: a list of texts, or the
// values of an object of texts; anything else (or an object that is not all texts) is none.
std::vector<std::string> lenientPermissions(const Json& raw);

struct RoleList {
    std::vector<Role> Roles;
    std::string DefaultRole;
};
ZELK_RECORD_DECLARE(RoleList)

struct PermissionInfo {
    std::string Key;
    std::string Group;
    std::string Scope;
    std::optional<std::vector<std::string>> Implies;
};
ZELK_RECORD_DECLARE(PermissionInfo)

struct PermissionCatalog {
    std::string Edition;
    std::optional<std::vector<PermissionInfo>> Permissions;  // in the server's order
    std::optional<std::vector<std::string>> Groups;

    // True when the catalog lists the key.
    bool Has(const std::string& key) const;
    // The keys with everything they imply, sorted; "*" stands for every catalog key. Keys the
    // catalog lacks stay in the result.
    std::vector<std::string> Expand(const std::vector<std::string>& keys) const;
};
ZELK_RECORD_DECLARE(PermissionCatalog)

struct MemberGroup {
    std::string ID;
    std::string Name;
    std::string Source;
};
ZELK_RECORD_DECLARE(MemberGroup)

struct Member {
    FlexID ID;
    std::string Name;
    std::string Email;
    std::string Username;
    std::string Role;  // the member's own organisation-wide role
    std::vector<MemberGroup> Groups;
};
ZELK_RECORD_DECLARE(Member)

struct InviteResult {
    std::string Message;
    std::string Action;
};
ZELK_RECORD_DECLARE(InviteResult)

struct GroupMember {
    FlexID ID;
    std::string Name;
    std::string Email;
    std::string Source;  // "sso": synced from single sign-on
};
ZELK_RECORD_DECLARE(GroupMember)

struct GroupProject {
    std::string ID;
    std::string ProjectID;
    std::string ProjectName;
    std::string Role;
};
ZELK_RECORD_DECLARE(GroupProject)

struct Group {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string Role;  // empty: the group gives no role
    int64_t MemberCount = 0;
    int64_t ProjectGrants = 0;
    std::vector<GroupMember> Members;    // only in a single group's record
    std::vector<GroupProject> Projects;  // only in a single group's record
};
// A group without a member count counts its member list.
void from_json(const Json& j, Group& v);
void to_json(Json& j, const Group& v);

struct AccessGrant {
    std::string ID;
    std::string SubjectType;  // "user" or "group"
    FlexID SubjectID;
    std::string SubjectName;
    std::string SubjectEmail;
    std::string Role;
    std::optional<bool> Grantable;

    // The subject as people know it: the e-mail address, else the name, else the id.
    std::string SubjectLabel() const;
};
ZELK_RECORD_DECLARE(AccessGrant)

struct AccessList {
    std::vector<AccessGrant> Grants;
    bool CanManage = false;  // whether the caller may change the project's access
};
ZELK_RECORD_DECLARE(AccessList)

// Body of role create and update: a present description or list is sent even when empty.
struct RoleInput {
    std::string Name{};
    std::string Key{};
    std::optional<std::string> Description{};
    std::optional<std::vector<std::string>> Permissions{};
};
ZELK_RECORD_DECLARE(RoleInput)

// Body of group create and update: a present empty role removes the group's role.
struct GroupInput {
    std::string Name{};
    std::optional<std::string> Description{};
    std::optional<std::string> Role{};
};
ZELK_RECORD_DECLARE(GroupInput)

struct NewUserInput {
    std::string Name{};
    std::string Username{};
    std::string Email{};
    std::string Password{};
    std::string Role{};
};
ZELK_RECORD_DECLARE(NewUserInput)

}  // namespace zelk::api
