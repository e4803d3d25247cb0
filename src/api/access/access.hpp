// The access-control operations of the client: roles, the default role and the permission
// catalog; members, accounts and invitations; groups and their members; project access
// grants; and the rules that find a role, member or group named on the command line.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/access/access_types.hpp"

namespace zelk::api {

class Client;

// Roles and permissions.
RoleList ListRoles(const Client& c, std::stop_token ctx);
Role GetRole(const Client& c, std::stop_token ctx, const std::string& key);
// The first role whose key is the trimmed reference, else whose name or key equals it ignoring
// case (list order); NotFoundError of kind "role" otherwise.
Role FindRole(const Client& c, std::stop_token ctx, const std::string& ref);
// An absent permission list is sent as an empty one.
Role CreateRole(const Client& c, std::stop_token ctx, const std::string& name, const std::string& key,
                const std::optional<std::string>& description,
                const std::optional<std::vector<std::string>>& permissions);
// The key stays: none is sent.
Role UpdateRole(const Client& c, std::stop_token ctx, const std::string& key, const std::string& name,
                const std::optional<std::string>& description,
                const std::optional<std::vector<std::string>>& permissions);
void DeleteRole(const Client& c, std::stop_token ctx, const std::string& key);
// The default role's key as the server answers it.
std::string SetDefaultRole(const Client& c, std::stop_token ctx, const std::string& key);
PermissionCatalog ListPermissions(const Client& c, std::stop_token ctx);

// Members.
std::vector<Member> ListMembers(const Client& c, std::stop_token ctx);
Member FindMember(const Client& c, std::stop_token ctx, const std::string& ref);
// Whether the member answers to the reference: its id exactly, or its e-mail address or
// username ignoring case. A blank reference matches nobody.
bool MatchMember(const Member& m, const std::string& ref);
// The first member MatchMember accepts, else the one member bearing that name (ignoring case);
// NotFoundError of kind "member" otherwise, also for a name several members share.
Member PickMember(const std::vector<Member>& members, const std::string& ref);
// The role the server answers.
std::string SetMemberRole(const Client& c, std::stop_token ctx, const std::string& memberID,
                          const std::string& roleKey);
// Creates an account (single-tenant installations); an empty role key is not sent.
Member CreateUser(const Client& c, std::stop_token ctx, const NewUserInput& in);
void DeleteUser(const Client& c, std::stop_token ctx, const std::string& memberID);
// Invites into an organisation (multi-tenant installations); an empty role key is not sent.
InviteResult InviteMember(const Client& c, std::stop_token ctx, const std::string& tenantID,
                          const std::string& email, const std::string& roleKey);
void RemoveTenantMember(const Client& c, std::stop_token ctx, const std::string& tenantID,
                        const std::string& memberID);

// Groups. The list rows carry no members and projects; single groups do.
std::vector<Group> ListGroups(const Client& c, std::stop_token ctx);
Group GetGroup(const Client& c, std::stop_token ctx, const std::string& id);
// An id-like reference is fetched first (a 404 falls back to the list); else the first group
// whose id is the reference or whose name equals it ignoring case, fetched whole.
Group FindGroup(const Client& c, std::stop_token ctx, const std::string& ref);
Group CreateGroup(const Client& c, std::stop_token ctx, const GroupInput& in);
Group UpdateGroup(const Client& c, std::stop_token ctx, const std::string& id, const GroupInput& in);
void DeleteGroup(const Client& c, std::stop_token ctx, const std::string& id);
Group AddGroupMembers(const Client& c, std::stop_token ctx, const std::string& id,
                      const std::vector<std::string>& memberIDs);
Group RemoveGroupMember(const Client& c, std::stop_token ctx, const std::string& id,
                        const std::string& memberID);

// Project access grants.
AccessList ListAccess(const Client& c, std::stop_token ctx, const std::string& projectID);
AccessGrant GrantAccess(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& subjectType, const std::string& subjectID,
                        const std::string& roleKey);
void RevokeAccess(const Client& c, std::stop_token ctx, const std::string& projectID,
                  const std::string& grantID);

}  // namespace zelk::api
