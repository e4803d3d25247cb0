/*
 * Ties the access-control records to their JSON form and answers questions about the permission
 * catalog. Field tables pair each JSON key with a member, and rec::read and rec::write work from
 * them. Role and Group have conversions written out here, because reading them takes more than the
 * table: a role's permissions are accepted in several shapes, and a group's member count can be
 * filled in from its members. The catalog methods only read the catalog, and Expand follows
 * implications from key to key until nothing new turns up.
 */
#include "api/access/access_types.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(RoleUsage, F("members", &RoleUsage::Members), F("groups", &RoleUsage::Groups),
                   F("projects", &RoleUsage::Projects))
ZELK_RECORD_FIELDS(Role, F("key", &Role::Key), F("name", &Role::Name),
                   F("description", &Role::Description), F("permissions", &Role::Permissions),
                   F("builtin", &Role::Builtin), F("grantable", &Role::Grantable, OmitEmpty),
                   F("usage", &Role::Usage, OmitEmpty))

void to_json(Json& j, const Role& v) { rec::write(j, v); }
ZELK_RECORD_DEFINE(RoleList, F("roles", &RoleList::Roles),
                   F("default_role", &RoleList::DefaultRole))
ZELK_RECORD_DEFINE(PermissionInfo, F("key", &PermissionInfo::Key),
                   F("group", &PermissionInfo::Group), F("scope", &PermissionInfo::Scope),
                   F("implies", &PermissionInfo::Implies))
ZELK_RECORD_DEFINE(PermissionCatalog, F("edition", &PermissionCatalog::Edition),
                   F("permissions", &PermissionCatalog::Permissions),
                   F("groups", &PermissionCatalog::Groups))
ZELK_RECORD_DEFINE(MemberGroup, F("id", &MemberGroup::ID), F("name", &MemberGroup::Name),
                   F("source", &MemberGroup::Source))
ZELK_RECORD_DEFINE(Member, F("id", &Member::ID), F("name", &Member::Name),
                   F("email", &Member::Email), F("username", &Member::Username, OmitEmpty),
                   F("role", &Member::Role, OmitEmpty), F("groups", &Member::Groups))
ZELK_RECORD_DEFINE(InviteResult, F("message", &InviteResult::Message),
                   F("action", &InviteResult::Action))
ZELK_RECORD_DEFINE(GroupMember, F("id", &GroupMember::ID), F("name", &GroupMember::Name),
                   F("email", &GroupMember::Email), F("source", &GroupMember::Source))
ZELK_RECORD_DEFINE(GroupProject, F("id", &GroupProject::ID),
                   F("project_id", &GroupProject::ProjectID),
                   F("project_name", &GroupProject::ProjectName, OmitEmpty),
                   F("role", &GroupProject::Role))
ZELK_RECORD_FIELDS(Group, F("id", &Group::ID), F("name", &Group::Name),
                   F("description", &Group::Description, OmitEmpty),
                   F("role", &Group::Role, OmitEmpty),
                   F("member_count", &Group::MemberCount, OmitEmpty),
                   F("project_grants", &Group::ProjectGrants, OmitEmpty),
                   F("members", &Group::Members, OmitEmpty),
                   F("projects", &Group::Projects, OmitEmpty))

void to_json(Json& j, const Group& v) { rec::write(j, v); }
// subject_name and subject_email are marked OmitEmpty and can be empty; SubjectLabel below falls
// back to the id for that case.
ZELK_RECORD_DEFINE(AccessGrant, F("id", &AccessGrant::ID),
                   F("subject_type", &AccessGrant::SubjectType),
                   F("subject_id", &AccessGrant::SubjectID),
                   F("subject_name", &AccessGrant::SubjectName, OmitEmpty),
                   F("subject_email", &AccessGrant::SubjectEmail, OmitEmpty),
                   F("role", &AccessGrant::Role),
                   F("grantable", &AccessGrant::Grantable, OmitEmpty))
ZELK_RECORD_DEFINE(AccessList, F("grants", &AccessList::Grants),
                   F("can_manage", &AccessList::CanManage))
ZELK_RECORD_DEFINE(RoleInput, F("name", &RoleInput::Name, OmitEmpty),
                   F("key", &RoleInput::Key, OmitEmpty),
                   F("description", &RoleInput::Description, OmitEmpty),
                   F("permissions", &RoleInput::Permissions, OmitEmpty))
ZELK_RECORD_DEFINE(GroupInput, F("name", &GroupInput::Name, OmitEmpty),
                   F("description", &GroupInput::Description, OmitEmpty),
                   F("role", &GroupInput::Role, OmitEmpty))
ZELK_RECORD_DEFINE(NewUserInput, F("name", &NewUserInput::Name),
                   F("username", &NewUserInput::Username), F("email", &NewUserInput::Email),
                   F("password", &NewUserInput::Password),
                   F("role", &NewUserInput::Role, OmitEmpty))

std::vector<std::string> lenientPermissions(const Json& raw) {
    // Stays empty for null, which is what from_json passes when the key is absent, and for any
    // other value that is neither array nor object.
    std::vector<std::string> out;
    if (raw.is_array()) {
        // Entries that are not texts name no permission; the rest still count.
        for (const auto& e : raw)
            if (e.is_string()) out.push_back(e.get<std::string>());
    } else if (raw.is_object()) {
        // Only the values count, not their keys, and here one value that is not a text discards
        // the whole list: {"0":"b","1":"a"} gives a, b, but {"0":"b","1":5} gives nothing. The
        // array branch would merely skip the 5.
        for (const auto& [k, e] : raw.items()) {
            if (!e.is_string()) return {};
            out.push_back(e.get<std::string>());
        }
    }
    // Gives the same order whatever shape the list came in. Duplicates stay.
    std::sort(out.begin(), out.end());
    return out;
}

void from_json(const Json& j, Role& v) {
    // Only an object can have its permissions taken out, so any other value goes to rec::read
    // unchanged, which decides the outcome.
    if (!j.is_object()) {
        rec::read(j, v);
        return;
    }
    // Works on a copy, since j is const and permissions must be gone before rec::read. The field
    // table lists that key too, so leaving it in would put it through the ordinary reading instead
    // of the lenient one.
    Json rest = j;
    Json raw;
    if (auto it = rest.find("permissions"); it != rest.end()) {
        raw = *it;
        rest.erase(it);
    }
    rec::read(rest, v);
    // Set after rec::read and in every case, so an absent key leaves an empty list.
    v.Permissions = lenientPermissions(raw);
}

void from_json(const Json& j, Group& v) {
    rec::read(j, v);
    // An absent count and a count of 0 look alike here. Three members without a count give 3,
    // while a list row with a count of 5 and no members keeps its 5.
    if (v.MemberCount == 0) v.MemberCount = static_cast<int64_t>(v.Members.size());
}

std::string AccessGrant::SubjectLabel() const {
    // The first that is not empty wins: e-mail, then name, then the id.
    if (!SubjectEmail.empty()) return SubjectEmail;
    if (!SubjectName.empty()) return SubjectName;
    return SubjectID.String();
}

bool PermissionCatalog::Has(const std::string& key) const {
    // Without a permission list no key is known. The comparison is exact, so "*" has no special
    // meaning here, unlike in Expand.
    if (!Permissions) return false;
    return std::any_of(Permissions->begin(), Permissions->end(),
                       [&](const PermissionInfo& p) { return p.Key == key; });
}

// Returns the given keys with all they imply, directly or through others, sorted and without
// duplicates. If a implies b and b implies c, then {"a"} gives a, b, c. A key the catalog does not
// know is kept and implies nothing.
std::vector<std::string> PermissionCatalog::Expand(const std::vector<std::string>& keys) const {
    // Gives the reference below something lasting to bind to when there is no list, without
    // copying the catalog when there is one.
    static const std::vector<PermissionInfo> none;
    const auto& catalog = Permissions ? *Permissions : none;
    std::map<std::string, std::vector<std::string>> implies;
    for (const auto& p : catalog) implies[p.Key] = p.Implies.value_or(std::vector<std::string>{});

    std::set<std::string> seen;
    // Iterative, so a long chain of implications cannot exhaust the stack.
    auto visit = [&](const std::string& start) {
        std::vector<std::string> todo{start};
        while (!todo.empty()) {
            std::string k = std::move(todo.back());
            todo.pop_back();
            // seen is shared by all visits, so each key is followed once. This also ends cycles:
            // with a implying b and b implying a, the second a is dropped here.
            if (!seen.insert(k).second) continue;
            auto it = implies.find(k);
            if (it == implies.end()) continue;
            // Pushed in reverse so that the first implied key is popped first; the result is
            // sorted by the set either way.
            for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) todo.push_back(*r);
        }
    };
    for (const auto& k : keys) {
        // "*" stands for the whole catalog and is not itself put in the result; with an empty
        // catalog it adds nothing. This holds only for the keys passed in: a "*" reached through
        // an implication is treated as an ordinary key.
        if (k == "*") {
            for (const auto& p : catalog) visit(p.Key);
        } else {
            visit(k);
        }
    }
    return {seen.begin(), seen.end()};
}

}  // namespace zelk::api
