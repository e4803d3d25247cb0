// The organisation's groups (teams) and their members.
#include "api/access/access.hpp"
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

struct GroupsAnswer {
    std::vector<Group> Groups;
};
ZELK_RECORD_DEFINE(GroupsAnswer, F("groups", &GroupsAnswer::Groups))

struct GroupAnswer {
    // The trailing underscore keeps the field from hiding the type Group that it is declared with.
    Group Group_;
};
ZELK_RECORD_DEFINE(GroupAnswer, F("group", &GroupAnswer::Group_))

std::string groupPath(const std::string& id) { return "/groups/" + segment(id); }

// Every request that answers with one whole group.
Group groupCall(const Client& c, std::stop_token ctx, const std::string& method, const std::string& path,
                std::optional<Json> body = std::nullopt) {
    std::string answer;
    // Without a body argument, as for GET and DELETE, Body stays nullopt; this differs from
    // sending an empty JSON object.
    c.do_(ctx, {.Method = method, .Path = path, .Body = std::move(body)}, &answer);
    return decodeData<GroupAnswer>(answer, "group").Group_;
}

}  // namespace

std::vector<Group> ListGroups(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/groups"}, &body);
    return decodeData<GroupsAnswer>(body, "groups").Groups;
}

Group GetGroup(const Client& c, std::stop_token ctx, const std::string& id) {
    return groupCall(c, ctx, "GET", groupPath(id));
}

// Tries the reference as an id first, which spares listing the groups, then compares it with the
// listed ids and names.
static Group findGroupAnswer(const Client& c, std::stop_token ctx, const std::string& reference) {
    const std::string ref(util::trimSpace(reference));
    if (LooksLikeULID(ref)) {
        try {
            return GetGroup(c, ctx, ref);
        } catch (const std::exception& e) {
            // Only a 404 leads on to the list, because a group's name may itself look like a ULID.
            // Other failures are rethrown, so that a 500 is not reported as a group that does not
            // exist.
            const APIError* api = firstAPIError(e);
            if (!api || api->StatusCode != 404) throw;
        }
    }
    // The match is fetched again because Members and Projects come only in a single group's
    // record. If several groups match, the first in the server's order wins.
    for (const auto& g : ListGroups(c, ctx))
        if (g.ID == ref || EqualFold(g.Name, ref)) return GetGroup(c, ctx, requireID(g, "group").ID);
    throw NotFoundError("group", ref);
}

// What a lookup finds is acted on by its id.
Group FindGroup(const Client& c, std::stop_token ctx, const std::string& reference) {
    // Both ways through findGroupAnswer end in a GetGroup answer whose own id has not been checked
    // yet.
    return requireID(findGroupAnswer(c, ctx, reference), "group");
}

Group CreateGroup(const Client& c, std::stop_token ctx, const GroupInput& in) {
    return groupCall(c, ctx, "POST", "/groups", Json(in));
}

Group UpdateGroup(const Client& c, std::stop_token ctx, const std::string& id, const GroupInput& in) {
    return groupCall(c, ctx, "PUT", groupPath(id), Json(in));
}

void DeleteGroup(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = groupPath(id)});
}

Group AddGroupMembers(const Client& c, std::stop_token ctx, const std::string& id,
                      const std::vector<std::string>& memberIDs) {
    // The doubled braces build an object with one member; an empty memberIDs is sent as an empty
    // list.
    return groupCall(c, ctx, "POST", groupPath(id) + "/members", Json{{"user_ids", memberIDs}});
}

Group RemoveGroupMember(const Client& c, std::stop_token ctx, const std::string& id, const std::string& memberID) {
    // Unlike DeleteGroup, this DELETE is answered with a group, so it goes through groupCall.
    return groupCall(c, ctx, "DELETE", groupPath(id) + "/members/" + segment(memberID));
}

}  // namespace zelk::api
