// Project access grants: a role for a user or a group on one project.
#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"

namespace zelk::api {

namespace {

// The server nests the new grant under a `grant` key, so GrantAccess decodes this wrapper and
// returns its single field.
struct GrantAnswer {
    AccessGrant Grant;
};
ZELK_RECORD_DEFINE(GrantAnswer, F("grant", &GrantAnswer::Grant))

}  // namespace

AccessList ListAccess(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = projectPath(projectID, "/access")}, &body);
    return decodeData<AccessList>(body, "project access");
}

// subjectType is "user" or "group", as in AccessGrant, and subjectID goes out as a JSON text.
// roleKey is the role's Key, not its display name.
AccessGrant GrantAccess(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& subjectType, const std::string& subjectID, const std::string& roleKey) {
    std::string body;
    c.do_(ctx,
          {.Method = "POST",
           .Path = projectPath(projectID, "/access"),
           .Body = Json{{"subject_type", subjectType}, {"subject_id", subjectID}, {"role", roleKey}}},
          &body);
    return decodeData<GrantAnswer>(body, "access grant").Grant;
}

// Takes the id of the grant itself (AccessGrant.ID), not that of the user or group holding it.
void RevokeAccess(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& grantID) {
    c.do_(ctx, {.Method = "DELETE", .Path = projectPath(projectID, "/access/" + segment(grantID))});
}

}  // namespace zelk::api
