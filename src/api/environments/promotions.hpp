// Promotions between a project's environments: the records of a planned and of a requested
// promotion, and the client operations that preview, request, list and decide them.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

// A version as promotions show it.
struct PromotionVersion {
    std::string ID{};
    int64_t Number = 0;
    std::string Label{};
    std::string CommitMessage{};
    std::string Image{};
    std::string CreatedAt{};
};
ZELK_RECORD_DECLARE(PromotionVersion)

// One end of a planned promotion.
struct PromotionSide {
    std::string Environment{};
    std::string EnvironmentID{};
    std::string RegionID{};
    std::string DeploymentID{};
    std::string Status{};
};
ZELK_RECORD_DECLARE(PromotionSide)

// One configuration difference: a plain setting's old and new value, or the names a list-like
// setting gains, loses or changes.
struct ConfigChange {
    std::string Field{};
    std::optional<Json> From{};
    std::optional<Json> To{};
    std::vector<std::string> Added{};
    std::vector<std::string> Removed{};
    std::vector<std::string> Changed{};
};
ZELK_RECORD_DECLARE(ConfigChange)

struct PromotionCode {
    std::optional<PromotionVersion> From{};  // what the target runs now
    std::optional<PromotionVersion> To{};    // the version that would be promoted
    bool Changes = false;
};
ZELK_RECORD_DECLARE(PromotionCode)

// What a promotion would change, as a dry run reports it.
struct PromotionPreview {
    PromotionSide Source{};
    PromotionSide Target{};
    std::optional<PromotionVersion> Version{};
    PromotionCode Code{};
    std::vector<ConfigChange> Config{};
    std::vector<ConfigChange> EnvironmentDifferences{};
    bool RequiresApproval = false;
    bool CanPromote = false;
    bool CanApprove = false;
    std::string Problem{};
};
ZELK_RECORD_DECLARE(PromotionPreview)

struct PromotionDiff {
    std::vector<ConfigChange> Config{};
};
ZELK_RECORD_DECLARE(PromotionDiff)

// A requested promotion; "pending_approval" while it waits for an approver.
struct Promotion {
    std::string ID{};
    std::string ProjectID{};
    std::optional<Ref> Project{};
    std::string Source{};
    std::string Target{};
    std::optional<PromotionVersion> Version{};
    std::string Image{};
    std::string Status{};
    std::string StatusMessage{};
    std::string Message{};
    std::string RequestedBy{};
    std::string DecidedBy{};
    std::string DecidedAt{};
    std::string DecisionComment{};
    std::string DeploymentID{};
    std::string CreatedAt{};
    bool CanApprove = false;
    bool CanCancel = false;
    std::optional<PromotionDiff> Diff{};
};
ZELK_RECORD_DECLARE(Promotion)

// GET …/environments/{source}/promote[?to=]; errors through environmentErr with the source.
PromotionPreview PreviewPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& source, const std::string& target);
// POST …/environments/{source}/promote with `to` and `message` when not empty.
Promotion Promote(const Client& c, std::stop_token ctx, const std::string& projectID,
                  const std::string& source, const std::string& target, const std::string& message);
// GET /projects/{project}/promotions[?status=]. A 404 is ErrNotSupported.
std::vector<Promotion> ListPromotions(const Client& c, std::stop_token ctx, const std::string& projectID,
                                      const std::string& status);
// GET /environment-promotions[?status=]: every project the caller may see. A 404 is
// ErrNotSupported.
std::vector<Promotion> ApprovalInbox(const Client& c, std::stop_token ctx, const std::string& status);
// POST /projects/{project}/promotions/{id}/{decision} with `comment` when not empty.
Promotion decidePromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id, const std::string& decision, const std::string& comment);
Promotion ApprovePromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& id, const std::string& comment);
Promotion RejectPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id, const std::string& comment);
// POST /projects/{project}/promotions/{id}/cancel, no body.
Promotion CancelPromotion(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& id);

}  // namespace zelk::api
