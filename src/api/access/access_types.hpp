// Records of the organisation's access control: roles and the permission catalog, members and
// invitations, groups, and project access grants, with the request bodies that change them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

struct RoleUsage {
    int64_t Members = 0;
    int64_t Groups = 0;
    int64_t Projects = 0;
};
ZELK_RECORD(RoleUsage, F("members", &RoleUsage::Members), F("groups", &RoleUsage::Groups),
            F("projects", &RoleUsage::Projects))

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
ZELK_RECORD_FIELDS(Role, F("key", &Role::Key), F("name", &Role::Name),
                   F("description", &Role::Description), F("permissions", &Role::Permissions),
                   F("builtin", &Role::Builtin), F("grantable", &Role::Grantable, OmitEmpty),
                   F("usage", &Role::Usage, OmitEmpty))
void from_json(const Json& j, Role& v);
inline void to_json(Json& j, const Role& v) { rec::write(j, v); }

// The permission keys of a role's raw `permissions` value, sorted: a list of texts, or the
// values of an object of texts; anything else (or an object that is not all texts) is none.
std::vector<std::string> lenientPermissions(const Json& raw);

struct RoleList {
    std::vector<Role> Roles;
    std::string DefaultRole;
};
ZELK_RECORD(RoleList, F("roles", &RoleList::Roles), F("default_role", &RoleList::DefaultRole))

struct PermissionInfo {
    std::string Key;
    std::string Group;
    std::string Scope;
    std::optional<std::vector<std::string>> Implies;
};
ZELK_RECORD(PermissionInfo, F("key", &PermissionInfo::Key), F("group", &PermissionInfo::Group),
            F("scope", &PermissionInfo::Scope), F("implies", &PermissionInfo::Implies))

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
ZELK_RECORD(PermissionCatalog, F("edition", &PermissionCatalog::Edition),
            F("permissions", &PermissionCatalog::Permissions), F("groups", &PermissionCatalog::Groups))

struct MemberGroup {
    std::string ID;
    std::string Name;
    std::string Source;
};
ZELK_RECORD(MemberGroup, F("id", &MemberGroup::ID), F("name", &MemberGroup::Name),
            F("source", &MemberGroup::Source))

struct Member {
    FlexID ID;
    std::string Name;
    std::string Email;
    std::string Username;
    std::string Role;  // the member's own organisation-wide role
    std::vector<MemberGroup> Groups;
};
ZELK_RECORD(Member, F("id", &Member::ID), F("name", &Member::Name), F("email", &Member::Email),
            F("username", &Member::Username, OmitEmpty), F("role", &Member::Role, OmitEmpty),
            F("groups", &Member::Groups))

struct InviteResult {
    std::string Message;
    std::string Action;
};
ZELK_RECORD(InviteResult, F("message", &InviteResult::Message), F("action", &InviteResult::Action))

struct GroupMember {
    FlexID ID;
    std::string Name;
    std::string Email;
    std::string Source;  // "sso": synced from single sign-on
};
ZELK_RECORD(GroupMember, F("id", &GroupMember::ID), F("name", &GroupMember::Name),
            F("email", &GroupMember::Email), F("source", &GroupMember::Source))

struct GroupProject {
    std::string ID;
    std::string ProjectID;
    std::string ProjectName;
    std::string Role;
};
ZELK_RECORD(GroupProject, F("id", &GroupProject::ID), F("project_id", &GroupProject::ProjectID),
            F("project_name", &GroupProject::ProjectName, OmitEmpty), F("role", &GroupProject::Role))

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
ZELK_RECORD_FIELDS(Group, F("id", &Group::ID), F("name", &Group::Name),
                   F("description", &Group::Description, OmitEmpty), F("role", &Group::Role, OmitEmpty),
                   F("member_count", &Group::MemberCount, OmitEmpty),
                   F("project_grants", &Group::ProjectGrants, OmitEmpty),
                   F("members", &Group::Members, OmitEmpty), F("projects", &Group::Projects, OmitEmpty))
// A group without a member count counts its member list.
void from_json(const Json& j, Group& v);
inline void to_json(Json& j, const Group& v) { rec::write(j, v); }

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
ZELK_RECORD(AccessGrant, F("id", &AccessGrant::ID), F("subject_type", &AccessGrant::SubjectType),
            F("subject_id", &AccessGrant::SubjectID),
            F("subject_name", &AccessGrant::SubjectName, OmitEmpty),
            F("subject_email", &AccessGrant::SubjectEmail, OmitEmpty), F("role", &AccessGrant::Role),
            F("grantable", &AccessGrant::Grantable, OmitEmpty))

struct AccessList {
    std::vector<AccessGrant> Grants;
    bool CanManage = false;  // whether the caller may change the project's access
};
ZELK_RECORD(AccessList, F("grants", &AccessList::Grants), F("can_manage", &AccessList::CanManage))

// Body of role create and update: a present description or list is sent even when empty.
struct RoleInput {
    std::string Name{};
    std::string Key{};
    std::optional<std::string> Description{};
    std::optional<std::vector<std::string>> Permissions{};
};
ZELK_RECORD(RoleInput, F("name", &RoleInput::Name, OmitEmpty), F("key", &RoleInput::Key, OmitEmpty),
            F("description", &RoleInput::Description, OmitEmpty),
            F("permissions", &RoleInput::Permissions, OmitEmpty))

// Body of group create and update: a present empty role removes the group's role.
struct GroupInput {
    std::string Name{};
    std::optional<std::string> Description{};
    std::optional<std::string> Role{};
};
ZELK_RECORD(GroupInput, F("name", &GroupInput::Name, OmitEmpty),
            F("description", &GroupInput::Description, OmitEmpty), F("role", &GroupInput::Role, OmitEmpty))

struct NewUserInput {
    std::string Name{};
    std::string Username{};
    std::string Email{};
    std::string Password{};
    std::string Role{};
};
ZELK_RECORD(NewUserInput, F("name", &NewUserInput::Name), F("username", &NewUserInput::Username),
            F("email", &NewUserInput::Email), F("password", &NewUserInput::Password),
            F("role", &NewUserInput::Role, OmitEmpty))

}  // namespace zelk::api
