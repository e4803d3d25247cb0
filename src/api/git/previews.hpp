// Preview environments of pull and merge requests: the record, the list, the choice of one by
// a reference, redeploy and delete, and the wait until a preview is ready.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct GitPreview {
    std::string ID{};
    int64_t Number = 0;
    std::string Provider{};
    std::string Title{};
    std::string Branch{};
    std::string BaseBranch{};
    std::string HeadSHA{};
    std::string ShortSHA{};
    std::string Author{};
    std::string PRURL{};
    bool IsFork = false;
    std::string ServiceName{};
    std::string URL{};
    std::string Status{};
    std::string StatusMessage{};
    std::string LastDeployedAt{};
    std::string ExpiresAt{};
    std::string ClosedAt{};
    std::string CreatedAt{};
};
ZELK_RECORD_DECLARE(GitPreview)

// GET /projects/{project}/previews; with `all` also the deleted ones.
std::vector<GitPreview> ListPreviews(const Client& c, std::stop_token ctx, const std::string& projectID, bool all);

// The preview a reference names among all of the project's previews; NotFoundError "preview".
GitPreview FindPreview(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& ref);

// The preview a reference names: its exact id; else, when the reference reads as a request
// number (12, #12, pr-12, PR-12, 012), that request; else the branch of that exact name. A
// live match wins over a deleted one. Null when nothing matches.
const GitPreview* PickPreview(const std::vector<GitPreview>& previews, const std::string& ref);

// POST /projects/{project}/previews/{preview}/redeploy. Both read the preview from the
// answer's `data`; a blank answer, or one without it, gives an empty record.
GitPreview RedeployPreview(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& previewID);
// DELETE /projects/{project}/previews/{preview}.
GitPreview DeletePreview(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& previewID);

// Follows `p` in the project's previews until it is ready. `p` always holds the latest record
// seen, also when this throws: FailedError (failed, deleted, skipped, deleting), TimeoutError,
// NotFoundError (no longer listed), the cancellation or a request's error. A record whose
// status is already settled ends the wait without a request.
void WaitPreview(const Client& c, std::stop_token ctx, const std::string& projectID, GitPreview& p,
                 const WaitOptions& o);

}  // namespace zelk::api
