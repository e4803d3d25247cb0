/*
 * Sends the promotion calls of the API client and reads their answers into records. The JSON
 * mappings come first, then small helpers that build paths and the status filter, then the
 * operations. An operation builds its request, sends it and decodes the body into a local string
 * that decodeData or decodeList turns into records. The send function decides how errors look:
 * doScoped for calls under a source environment, doOrUnsupported for the two lists, and the
 * client's plain do_ for deciding or cancelling one promotion. No state is kept between calls.
 */
#include "api/environments/promotions.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/environments/environments.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Each F pairs a JSON key with the member that holds it. The key strings are the contract with the
// server: a member can be renamed freely, but a changed key no longer matches what the API
// exchanges.
ZELK_RECORD_DEFINE(PromotionVersion, F("id", &PromotionVersion::ID),
                   F("number", &PromotionVersion::Number), F("label", &PromotionVersion::Label),
                   F("commit_message", &PromotionVersion::CommitMessage, OmitEmpty),
                   F("image", &PromotionVersion::Image, OmitEmpty),
                   F("created_at", &PromotionVersion::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(PromotionSide, F("environment", &PromotionSide::Environment),
                   F("environment_id", &PromotionSide::EnvironmentID, OmitEmpty),
                   F("region_id", &PromotionSide::RegionID, OmitEmpty),
                   F("deployment_id", &PromotionSide::DeploymentID, OmitEmpty),
                   F("status", &PromotionSide::Status, OmitEmpty))
ZELK_RECORD_DEFINE(ConfigChange, F("field", &ConfigChange::Field),
                   F("from", &ConfigChange::From, OmitEmpty), F("to", &ConfigChange::To, OmitEmpty),
                   F("added", &ConfigChange::Added, OmitEmpty),
                   F("removed", &ConfigChange::Removed, OmitEmpty),
                   F("changed", &ConfigChange::Changed, OmitEmpty))
ZELK_RECORD_DEFINE(PromotionCode, F("from", &PromotionCode::From, OmitEmpty),
                   F("to", &PromotionCode::To, OmitEmpty), F("changes", &PromotionCode::Changes))
ZELK_RECORD_DEFINE(PromotionPreview, F("source", &PromotionPreview::Source),
                   F("target", &PromotionPreview::Target),
                   F("version", &PromotionPreview::Version, OmitEmpty),
                   F("code", &PromotionPreview::Code), F("config", &PromotionPreview::Config),
                   F("environment_differences", &PromotionPreview::EnvironmentDifferences),
                   F("requires_approval", &PromotionPreview::RequiresApproval),
                   F("can_promote", &PromotionPreview::CanPromote),
                   F("can_approve", &PromotionPreview::CanApprove),
                   F("problem", &PromotionPreview::Problem, OmitEmpty))
ZELK_RECORD_DEFINE(PromotionDiff, F("config", &PromotionDiff::Config, OmitEmpty))
ZELK_RECORD_DEFINE(Promotion, F("id", &Promotion::ID), F("project_id", &Promotion::ProjectID),
                   F("project", &Promotion::Project, OmitEmpty), F("source", &Promotion::Source),
                   F("target", &Promotion::Target), F("version", &Promotion::Version, OmitEmpty),
                   F("image", &Promotion::Image, OmitEmpty), F("status", &Promotion::Status),
                   F("status_message", &Promotion::StatusMessage, OmitEmpty),
                   F("message", &Promotion::Message, OmitEmpty),
                   F("requested_by", &Promotion::RequestedBy, OmitEmpty),
                   F("decided_by", &Promotion::DecidedBy, OmitEmpty),
                   F("decided_at", &Promotion::DecidedAt, OmitEmpty),
                   F("decision_comment", &Promotion::DecisionComment, OmitEmpty),
                   F("deployment_id", &Promotion::DeploymentID, OmitEmpty),
                   F("created_at", &Promotion::CreatedAt, OmitEmpty),
                   F("can_approve", &Promotion::CanApprove), F("can_cancel", &Promotion::CanCancel),
                   F("diff", &Promotion::Diff, OmitEmpty))

namespace {

// Preview and request share this path and differ by method: GET is the dry run, POST makes the
// promotion. The caller's values go through segment one by one, so the slashes written here stay
// the ones that divide the path.
std::string promotePath(const std::string& projectID, const std::string& source) {
    return "/projects/" + segment(projectID) + "/environments/" + segment(source) + "/promote";
}

std::string promotionPath(const std::string& projectID, const std::string& id) {
    return "/projects/" + segment(projectID) + "/promotions/" + segment(id);
}

// An empty status gives an empty map, so no filter is sent at all rather than one with an empty
// value. With "pending_approval" the map holds the single key "status" with a list of one value,
// since a query key may carry several.
std::map<std::string, std::vector<std::string>> statusQuery(const std::string& status) {
    if (status.empty()) return {};
    return {{"status", {status}}};
}

}  // namespace

PromotionPreview PreviewPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& source, const std::string& target) {
    // The request is a named variable here because the query is filled in afterwards, and only
    // when a target was given; without one, no "to" is sent and the choice of target is left to
    // the server.
    Request r{.Method = "GET", .Path = promotePath(projectID, source)};
    if (!target.empty()) r.Query["to"] = {target};
    std::string body;
    // The source doubles as the environment name for environmentErr, so an "environment_not_found"
    // answer becomes a NotFoundError that names the source.
    doScoped(c, ctx, r, &body, source);
    return decodeData<PromotionPreview>(body, "promotion preview");
}

Promotion Promote(const Client& c, std::stop_token ctx, const std::string& projectID,
                  const std::string& source, const std::string& target, const std::string& message) {
    // Starting from an object matters when both texts are empty: the body is then {}, while a
    // default Json would be sent as null.
    Json payload = Json::object();
    if (!target.empty()) payload["to"] = target;
    if (!message.empty()) payload["message"] = message;
    std::string body;
    doScoped(c, ctx, {.Method = "POST", .Path = promotePath(projectID, source), .Body = payload}, &body,
             source);
    return decodeData<Promotion>(body, "promotion");
}

std::vector<Promotion> ListPromotions(const Client& c, std::stop_token ctx, const std::string& projectID,
                                      const std::string& status) {
    std::string body;
    // A project id that the server answers with 404 also ends up as ErrNotSupported, since the
    // mapping goes by the status of this call alone.
    doOrUnsupported(c, ctx,
                    {.Method = "GET",
                     .Path = "/projects/" + segment(projectID) + "/promotions",
                     .Query = statusQuery(status)},
                    &body);
    return decodeList<Promotion>(body, "promotions");
}

// The path has no project segment, so this call needs no project id; the records carry ProjectID
// to tell the projects apart.
std::vector<Promotion> ApprovalInbox(const Client& c, std::stop_token ctx, const std::string& status) {
    std::string body;
    doOrUnsupported(c, ctx,
                    {.Method = "GET", .Path = "/environment-promotions", .Query = statusQuery(status)},
                    &body);
    return decodeList<Promotion>(body, "promotions");
}

// Common part of approving and rejecting. The decision is put into the path as it is, without
// segment, so it must be a plain path word; the two wrappers below pass fixed ones.
Promotion decidePromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id, const std::string& decision, const std::string& comment) {
    Json payload = Json::object();
    if (!comment.empty()) payload["comment"] = comment;
    std::string body;
    // Sent with do_ and not doOrUnsupported: a 404 here can mean an unknown promotion id, so it is
    // not turned into ErrNotSupported.
    c.do_(ctx, {.Method = "POST", .Path = promotionPath(projectID, id) + "/" + decision, .Body = payload},
          &body);
    return decodeData<Promotion>(body, "promotion");
}

Promotion ApprovePromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& id, const std::string& comment) {
    return decidePromotion(c, ctx, projectID, id, "approve", comment);
}

Promotion RejectPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id, const std::string& comment) {
    return decidePromotion(c, ctx, projectID, id, "reject", comment);
}

// Does not go through decidePromotion because that sends a body even without a comment, at least
// {}; this request leaves Body unset.
Promotion CancelPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = promotionPath(projectID, id) + "/cancel"}, &body);
    return decodeData<Promotion>(body, "promotion");
}

}  // namespace zelk::api
