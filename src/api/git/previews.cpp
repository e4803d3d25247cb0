/*
 * Reads, picks, changes and waits on preview environments through the API client. ListPreviews is
 * the one read: FindPreview picks from its full list by a reference, and WaitPreview looks for one
 * id in the same list on each poll. Redeploy and delete take a preview id, so a caller holding
 * just a reference goes through FindPreview first. Their answers carry the record under `data`,
 * which the preview helper unwraps.
 */
#include "api/git/previews.hpp"


#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/text.hpp"
#include "util/numtext.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(GitPreview, F("id", &GitPreview::ID), F("number", &GitPreview::Number),
                   F("provider", &GitPreview::Provider, OmitEmpty), F("title", &GitPreview::Title, OmitEmpty),
                   F("branch", &GitPreview::Branch, OmitEmpty),
                   F("base_branch", &GitPreview::BaseBranch, OmitEmpty),
                   F("head_sha", &GitPreview::HeadSHA, OmitEmpty), F("short_sha", &GitPreview::ShortSHA, OmitEmpty),
                   F("author", &GitPreview::Author, OmitEmpty), F("pr_url", &GitPreview::PRURL, OmitEmpty),
                   F("is_fork", &GitPreview::IsFork), F("service_name", &GitPreview::ServiceName, OmitEmpty),
                   F("url", &GitPreview::URL, OmitEmpty), F("status", &GitPreview::Status),
                   F("status_message", &GitPreview::StatusMessage, OmitEmpty),
                   F("last_deployed_at", &GitPreview::LastDeployedAt, OmitEmpty),
                   F("expires_at", &GitPreview::ExpiresAt, OmitEmpty),
                   F("closed_at", &GitPreview::ClosedAt, OmitEmpty),
                   F("created_at", &GitPreview::CreatedAt, OmitEmpty))

namespace {

struct PreviewAnswer {
    GitPreview Data;
};
ZELK_RECORD_DEFINE(PreviewAnswer, F("data", &PreviewAnswer::Data))

std::string previewsPath(const std::string& projectID, const std::string& previewID = "") {
    // Without an id this is the list's path, so redeploy and delete need a non-empty one to
    // address a single preview.
    std::string below = "/previews";
    if (!previewID.empty()) below += "/" + segment(previewID);
    return projectPath(projectID, below);
}

// The request about one preview; the answer holds it in `data`.
GitPreview preview(const Client& c, std::stop_token ctx, const Request& r) {
    return doObject<PreviewAnswer>(c, ctx, r).Data;
}

// A request number in a reference: "12", "#12", "pr-12", "#pr-12", "012", with an optional sign.
std::optional<int64_t> previewNumber(const std::string& ref) {
    // Lower-casing comes first so that "PR-" is recognised, and the hash goes before the prefix:
    // "#PR-12" becomes "#pr-12", "pr-12", then "12". "pr-#12" keeps its hash.
    std::string s = util::asciiLower(ref);
    if (s.starts_with("#")) s.erase(0, 1);
    if (s.starts_with("pr-")) s.erase(0, 3);
    return util::decimalInteger<int64_t>(s, true);
}

}  // namespace

std::vector<GitPreview> ListPreviews(const Client& c, std::stop_token ctx, const std::string& projectID, bool all) {
    Request r{.Method = "GET", .Path = previewsPath(projectID)};
    if (all) r.Query["all"] = {"1"};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeList<GitPreview>(body, "previews");
}

// The result points into `previews`, so the list must outlive it and stay unchanged while it is
// used.
const GitPreview* PickPreview(const std::vector<GitPreview>& previews, const std::string& ref) {
    // The whole list is searched by id first, so an id match wins over a number or branch match
    // that stands earlier.
    for (const auto& p : previews)
        if (p.ID == ref) return &p;
    const auto number = previewNumber(ref);
    const GitPreview* taken = nullptr;
    for (const auto& p : previews) {
        // Once the reference reads as a number, branches are not compared: a branch named "12" is
        // not found by that name.
        bool match = number ? p.Number == *number : p.Branch == ref;
        if (!match) continue;
        // The first match stays unless it is deleted and a later one is not: of deleted, ready and
        // failed records for one number, the ready one is returned.
        if (!taken || (taken->Status == "deleted" && p.Status != "deleted")) taken = &p;
    }
    return taken;
}

GitPreview FindPreview(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& ref) {
    // Deleted previews are asked for too, so a reference to one still resolves. The record is
    // returned by value because the list ends with this function.
    auto previews = ListPreviews(c, ctx, projectID, true);
    if (const GitPreview* p = PickPreview(previews, ref)) return requireID(*p, "preview");  // acted on by its id
    throw NotFoundError("preview", ref);
}

GitPreview RedeployPreview(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& previewID) {
    return preview(c, ctx, {.Method = "POST", .Path = previewsPath(projectID, previewID) + "/redeploy"});
}

GitPreview DeletePreview(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& previewID) {
    return preview(c, ctx, {.Method = "DELETE", .Path = previewsPath(projectID, previewID)});
}

void WaitPreview(const Client& c, std::stop_token ctx, const std::string& projectID, GitPreview& p,
                 const WaitOptions& o) {
    // Copied up front because each poll overwrites `p`, which may be the caller's sole record of
    // the id.
    const std::string id = p.ID;
    const std::string what = "preview #" + std::to_string(p.Number);
    Wait<GitPreview>(
        ctx, o, {.What = what}, p,
        [&](std::stop_token t) {
            // Listing deleted previews as well lets a deletion show up as a status, which ends the
            // wait as FailedError instead of NotFoundError.
            for (auto& found : ListPreviews(c, t, projectID, true)) {
                if (found.ID != id) continue;
                p = std::move(found);
                return p;
            }
            throw NotFoundError("preview", id);
        },
        [](const GitPreview& cur, std::string& progress) {
            const std::string& s = cur.Status;
            if (s == "ready") return true;
            // "deleting" counts as a failure although it is still in progress, since such a
            // preview is on its way out. A status not named here, an empty one included, keeps the
            // wait going and becomes its progress text.
            if (s == "failed" || s == "deleted" || s == "skipped" || s == "deleting")
                throw FailedError("preview", "#" + std::to_string(cur.Number), s, cur.StatusMessage);
            progress = s;
            return false;
        });
}

}  // namespace zelk::api
