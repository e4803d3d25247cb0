/*
 * Lists, reads, replays and deletes the captured requests of a project. Calls about one capture go
 * through doCapture, which turns a 404 into an error naming that capture, while calls on the whole
 * collection talk to the client directly. Apart from deleting one capture, each call collects the
 * answer as text first and decodes it in a second step, outside the 404 handling, so a malformed
 * answer is not reported as an unknown capture. The private answer types remove the outer
 * wrapping, and callers receive the inner record.
 */
#include "api/observability/replays.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

// One record serves both the list and the single read. Members marked OmitEmpty are dropped when
// empty on writing, whereas status, timed_out, body_size and replay_count are written even when
// zero or false.
ZELK_RECORD_DEFINE(ReplayCapture, F("id", &ReplayCapture::ID),
                   F("captured_at", &ReplayCapture::CapturedAt, OmitEmpty),
                   F("expires_at", &ReplayCapture::ExpiresAt, OmitEmpty),
                   F("trigger", &ReplayCapture::Trigger, OmitEmpty),
                   F("method", &ReplayCapture::Method), F("path", &ReplayCapture::Path),
                   F("query", &ReplayCapture::Query, OmitEmpty),
                   F("status", &ReplayCapture::Status), F("timed_out", &ReplayCapture::TimedOut),
                   F("duration_ms", &ReplayCapture::DurationMs, OmitEmpty),
                   F("trace_id", &ReplayCapture::TraceID, OmitEmpty),
                   F("request_id", &ReplayCapture::RequestID, OmitEmpty),
                   F("revision", &ReplayCapture::Revision, OmitEmpty),
                   F("body_size", &ReplayCapture::BodySize),
                   F("replay_count", &ReplayCapture::ReplayCount),
                   F("last_replayed_at", &ReplayCapture::LastReplayedAt, OmitEmpty),
                   F("last_replay_status", &ReplayCapture::LastReplayStatus, OmitEmpty),
                   F("headers", &ReplayCapture::Headers, OmitEmpty),
                   F("redacted_headers", &ReplayCapture::RedactedHeaders, OmitEmpty),
                   F("body", &ReplayCapture::Body, OmitEmpty),
                   F("body_base64", &ReplayCapture::BodyBase64, OmitEmpty),
                   F("body_truncated", &ReplayCapture::BodyTruncated, OmitEmpty),
                   F("response_headers", &ReplayCapture::ResponseHeaders, OmitEmpty),
                   F("response_body", &ReplayCapture::ResponseBody, OmitEmpty),
                   F("response_body_base64", &ReplayCapture::ResponseBodyBase64, OmitEmpty),
                   F("response_truncated", &ReplayCapture::ResponseTruncated, OmitEmpty),
                   F("last_replay", &ReplayCapture::LastReplay, OmitEmpty))
ZELK_RECORD_DEFINE(ReplayResponse, F("status", &ReplayResponse::Status),
                   F("headers", &ReplayResponse::Headers), F("body", &ReplayResponse::Body),
                   F("body_base64", &ReplayResponse::BodyBase64),
                   F("truncated", &ReplayResponse::Truncated),
                   F("error", &ReplayResponse::Error, OmitEmpty),
                   F("duration_ms", &ReplayResponse::DurationMs, OmitEmpty),
                   F("replayed_at", &ReplayResponse::ReplayedAt, OmitEmpty),
                   F("url", &ReplayResponse::URL, OmitEmpty),
                   F("version", &ReplayResponse::Version))
ZELK_RECORD_DEFINE(ReplayStatusDiff, F("before", &ReplayStatusDiff::Before),
                   F("after", &ReplayStatusDiff::After), F("changed", &ReplayStatusDiff::Changed))
ZELK_RECORD_DEFINE(ReplayHeaderDiff, F("added", &ReplayHeaderDiff::Added),
                   F("removed", &ReplayHeaderDiff::Removed),
                   F("changed", &ReplayHeaderDiff::Changed))
ZELK_RECORD_DEFINE(ReplayDiffLine, F("op", &ReplayDiffLine::Op), F("text", &ReplayDiffLine::Text))
ZELK_RECORD_DEFINE(ReplayBodyDiff, F("changed", &ReplayBodyDiff::Changed),
                   F("truncated", &ReplayBodyDiff::Truncated), F("lines", &ReplayBodyDiff::Lines))
ZELK_RECORD_DEFINE(ReplayDiff, F("status", &ReplayDiff::Status), F("headers", &ReplayDiff::Headers),
                   F("body", &ReplayDiff::Body), F("changed", &ReplayDiff::Changed))
ZELK_RECORD_DEFINE(ReplayResult, F("capture", &ReplayResult::Capture),
                   F("original", &ReplayResult::Original), F("replay", &ReplayResult::Replay),
                   F("diff", &ReplayResult::Diff))

namespace {

// Envelope of a single read; GetReplay returns just the inner capture.
struct CaptureAnswer {
    ReplayCapture Data;
};
ZELK_RECORD_DEFINE(CaptureAnswer, F("data", &CaptureAnswer::Data))

struct ReplayAnswer {
    ReplayResult Data;
};
ZELK_RECORD_DEFINE(ReplayAnswer, F("data", &ReplayAnswer::Data))

struct DeletedAnswer {
    // This count sits at the top level of the answer, not under "data" as in the two envelopes
    // above.
    int64_t Deleted = 0;
};
ZELK_RECORD_DEFINE(DeletedAnswer, F("deleted", &DeletedAnswer::Deleted))

std::string replaysPath(const std::string& projectID) { return projectPath(projectID, "/replays"); }

// Shared by reading, deleting and replaying, the last of which appends "/replay". The id goes
// through segment before it joins the path.
std::string capturePath(const std::string& projectID, const std::string& captureID) {
    return replaysPath(projectID) + "/" + segment(captureID);
}

// Sends a request about one capture; a 404 means the capture is unknown.
void doCapture(const Client& c, std::stop_token ctx, const Request& r, Target target,
               const std::string& captureID) {
    // The try covers the sending alone. `target` belongs to the caller, who decodes it after this
    // function returns.
    try {
        c.do_(ctx, r, target);
    } catch (const std::exception& e) {
        // The catch is broad, so IsNotFound makes the decision. The bare throw below passes on
        // everything else with its original type, which a `throw e` would slice down to
        // std::exception.
        if (IsNotFound(e)) throw NotFoundError("captured request", captureID);
        throw;
    }
}

}  // namespace

std::vector<ReplayCapture> ListReplays(const Client& c, std::stop_token ctx, const std::string& projectID,
                                       int64_t status, const std::string& path, int64_t page, Page& pageOut) {
    Request r{.Method = "GET", .Path = replaysPath(projectID)};
    // Zero or a negative status means no filter, as does an empty path in the next line.
    if (status > 0) r.Query["status"] = {std::to_string(status)};
    if (!path.empty()) r.Query["path"] = {path};
    // The first page is the request without a page member: 3 sends page=3, while 1, 0 and negative
    // numbers send nothing.
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    std::string body;
    c.do_(ctx, r, &body);
    // Cleared so that an answer without paging does not leave the figures of an earlier call in
    // the caller's object. This happens after the request, so a failed request leaves pageOut
    // untouched.
    pageOut = Page{};
    return decodeList<ReplayCapture>(body, "replays", &pageOut);
}

ReplayCapture GetReplay(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& captureID) {
    std::string body;
    doCapture(c, ctx, {.Method = "GET", .Path = capturePath(projectID, captureID)}, &body, captureID);
    return decodeObject<CaptureAnswer>(body, "captured request").Data;
}

ReplayResult Replay(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& captureID,
                    const std::map<std::string, std::string>& headers, const std::optional<std::string>& query) {
    // Starting from an explicit object makes a replay without changes send {} instead of null,
    // which is what a default Json value would be.
    Json payload = Json::object();
    if (!headers.empty()) payload["headers"] = headers;
    // Presence decides, not content: an empty string is sent as "query": "", while nullopt leaves
    // the member out. Empty headers, in contrast, are never sent.
    if (query) payload["query"] = *query;
    std::string body;
    // The payload is complete at this point, since the request takes its body here. The 404
    // translation names the capture, not the replay.
    doCapture(c, ctx, {.Method = "POST", .Path = capturePath(projectID, captureID) + "/replay", .Body = payload},
              &body, captureID);
    return decodeObject<ReplayAnswer>(body, "replay").Data;
}

void DeleteReplay(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& captureID) {
    // The empty target means the answer's body is not kept; success is simply the absence of an
    // exception.
    doCapture(c, ctx, {.Method = "DELETE", .Path = capturePath(projectID, captureID)}, {}, captureID);
}

int64_t DeleteAllReplays(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    // Sent without doCapture because there is no single capture to name, so a 404 arrives as the
    // client threw it. The path has no id and thus addresses the project's whole collection.
    c.do_(ctx, {.Method = "DELETE", .Path = replaysPath(projectID)}, &body);
    return decodeObject<DeletedAnswer>(body, "deleted captures").Deleted;
}

}  // namespace zelk::api
