// The organisation's members: listing and finding them, their own role, accounts of
// single-tenant installations and invitations into an organisation of multi-tenant ones.
#include "api/access/access.hpp"
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

struct MembersAnswer {
    std::vector<Member> Members;
};
ZELK_RECORD_DEFINE(MembersAnswer, F("members", &MembersAnswer::Members))

struct MemberRoleAnswer {
    std::string Role;
};
ZELK_RECORD_DEFINE(MemberRoleAnswer, F("role", &MemberRoleAnswer::Role))

struct UserAnswer {
    Member User;
};
ZELK_RECORD_DEFINE(UserAnswer, F("user", &UserAnswer::User))

std::string tenantUsersPath(const std::string& tenantID) { return "/tenants/" + segment(tenantID) + "/users"; }

}  // namespace

std::vector<Member> ListMembers(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/members"}, &body);
    return decodeData<MembersAnswer>(body, "members").Members;
}

// Compares only the id, e-mail and username. A display name is left out because several members
// can share it; PickMember handles names separately. The id must match exactly, while the other
// two go through EqualFold.
bool MatchMember(const Member& m, const std::string& reference) {
    const std::string_view ref = util::trimSpace(reference);
    // A blank reference would otherwise equal the empty e-mail of a member that has none.
    if (ref.empty()) return false;
    return m.ID.String() == ref || EqualFold(m.Email, ref) || (!m.Username.empty() && EqualFold(m.Username, ref));
}

// Tries every member's id, e-mail and username before looking at a single name. With the reference
// "ana", a member whose username is "ana" is picked even if a member named "Ana" comes earlier in
// the list.
Member PickMember(const std::vector<Member>& members, const std::string& reference) {
    // The member found is changed, removed or granted access by its id.
    for (const auto& m : members)
        if (MatchMember(m, reference)) return requireID(m, "member");
    const std::string_view ref = util::trimSpace(reference);
    const Member* byName = nullptr;
    int named = 0;
    // A blank reference skips the names too and ends in NotFoundError, even if exactly one member
    // has an empty name.
    if (!ref.empty()) {
        for (const auto& m : members) {
            if (!EqualFold(m.Name, ref)) continue;
            named++;
            // Points into the caller's list and holds the latest match. It is used only when named
            // is 1, so it is then the sole match; two members called "Sam Lee" give 2 and end in
            // NotFoundError.
            byName = &m;
        }
    }
    // A name several members share picks nobody: their addresses tell them apart.
    if (named == 1) return requireID(*byName, "member");
    throw NotFoundError("member", reference);
}

Member FindMember(const Client& c, std::stop_token ctx, const std::string& ref) {
    // PickMember returns a copy, so the result outlives the temporary list.
    return PickMember(ListMembers(c, ctx), ref);
}

std::string SetMemberRole(const Client& c, std::stop_token ctx, const std::string& memberID,
                          const std::string& roleKey) {
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = "/members/" + segment(memberID) + "/role", .Body = Json{{"role", roleKey}}},
          &body);
    // Returns the role the server reports after the change, not an echo of roleKey.
    return decodeData<MemberRoleAnswer>(body, "member role").Role;
}

Member CreateUser(const Client& c, std::stop_token ctx, const NewUserInput& in) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/users", .Body = Json(in)}, &body);
    return decodeData<UserAnswer>(body, "user").User;
}

void DeleteUser(const Client& c, std::stop_token ctx, const std::string& memberID) {
    c.do_(ctx, {.Method = "DELETE", .Path = "/users/" + segment(memberID)});
}

InviteResult InviteMember(const Client& c, std::stop_token ctx, const std::string& tenantID,
                          const std::string& email, const std::string& roleKey) {
    Json in = {{"email", email}};
    // An empty roleKey leaves `role` out of the body altogether instead of sending an empty text.
    if (!roleKey.empty()) in["role"] = roleKey;
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = tenantUsersPath(tenantID), .Body = std::move(in)}, &body);
    return decodeData<InviteResult>(body, "invitation");
}

void RemoveTenantMember(const Client& c, std::stop_token ctx, const std::string& tenantID,
                        const std::string& memberID) {
    // Removes the member below the tenant's path, whereas DeleteUser addresses the account under
    // /users.
    c.do_(ctx, {.Method = "DELETE", .Path = tenantUsersPath(tenantID) + "/" + segment(memberID)});
}

}  // namespace zelk::api
