#include "api/environments/promotions.hpp"

#include "api/client.hpp"
#include "api/environments/environments.hpp"
#include "api/url.hpp"

namespace zelk::api {

namespace {

std::string promotePath(const std::string& projectID, const std::string& source) {
    return "/projects/" + segment(projectID) + "/environments/" + segment(source) + "/promote";
}

std::string promotionPath(const std::string& projectID, const std::string& id) {
    return "/projects/" + segment(projectID) + "/promotions/" + segment(id);
}

std::map<std::string, std::vector<std::string>> statusQuery(const std::string& status) {
    if (status.empty()) return {};
    return {{"status", {status}}};
}

}  // namespace

PromotionPreview PreviewPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& source, const std::string& target) {
    Request r{.Method = "GET", .Path = promotePath(projectID, source)};
    if (!target.empty()) r.Query["to"] = {target};
    std::string body;
    doScoped(c, ctx, r, &body, source);
    return decodeData<PromotionPreview>(body, "promotion preview");
}

Promotion Promote(const Client& c, std::stop_token ctx, const std::string& projectID,
                  const std::string& source, const std::string& target, const std::string& message) {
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
    doOrUnsupported(c, ctx,
                    {.Method = "GET",
                     .Path = "/projects/" + segment(projectID) + "/promotions",
                     .Query = statusQuery(status)},
                    &body);
    return decodeList<Promotion>(body, "promotions");
}

std::vector<Promotion> ApprovalInbox(const Client& c, std::stop_token ctx, const std::string& status) {
    std::string body;
    doOrUnsupported(c, ctx,
                    {.Method = "GET", .Path = "/environment-promotions", .Query = statusQuery(status)},
                    &body);
    return decodeList<Promotion>(body, "promotions");
}

Promotion decidePromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id, const std::string& decision, const std::string& comment) {
    Json payload = Json::object();
    if (!comment.empty()) payload["comment"] = comment;
    std::string body;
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

Promotion CancelPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = promotionPath(projectID, id) + "/cancel"}, &body);
    return decodeData<Promotion>(body, "promotion");
}

}  // namespace zelk::api
