// Request replay: the failed requests the platform captured for a project, sending one again to
// the current revision with the server's comparison of the answers, and deleting captures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/observability/attrs.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

// A captured request with the answer it got.
struct ReplayCapture {
    std::string ID;
    std::string CapturedAt, ExpiresAt;
    std::string Trigger;
    std::string Method, Path;
    std::string Query;  // without the leading "?"
    int64_t Status = 0;
    bool TimedOut = false;
    std::optional<double> DurationMs;
    std::string TraceID, RequestID, Revision;
    int64_t BodySize = 0;
    int64_t ReplayCount = 0;
    std::string LastReplayedAt;
    std::optional<int64_t> LastReplayStatus;
    ObsAttrs Headers;
    std::vector<std::string> RedactedHeaders;
    std::string Body;
    bool BodyBase64 = false, BodyTruncated = false;
    ObsAttrs ResponseHeaders;
    std::string ResponseBody;
    bool ResponseBodyBase64 = false, ResponseTruncated = false;
    std::optional<Json> LastReplay;
};
ZELK_RECORD(ReplayCapture, F("id", &ReplayCapture::ID), F("captured_at", &ReplayCapture::CapturedAt, OmitEmpty),
            F("expires_at", &ReplayCapture::ExpiresAt, OmitEmpty), F("trigger", &ReplayCapture::Trigger, OmitEmpty),
            F("method", &ReplayCapture::Method), F("path", &ReplayCapture::Path),
            F("query", &ReplayCapture::Query, OmitEmpty), F("status", &ReplayCapture::Status),
            F("timed_out", &ReplayCapture::TimedOut), F("duration_ms", &ReplayCapture::DurationMs, OmitEmpty),
            F("trace_id", &ReplayCapture::TraceID, OmitEmpty), F("request_id", &ReplayCapture::RequestID, OmitEmpty),
            F("revision", &ReplayCapture::Revision, OmitEmpty), F("body_size", &ReplayCapture::BodySize),
            F("replay_count", &ReplayCapture::ReplayCount),
            F("last_replayed_at", &ReplayCapture::LastReplayedAt, OmitEmpty),
            F("last_replay_status", &ReplayCapture::LastReplayStatus, OmitEmpty),
            F("headers", &ReplayCapture::Headers, OmitEmpty),
            F("redacted_headers", &ReplayCapture::RedactedHeaders, OmitEmpty),
            F("body", &ReplayCapture::Body, OmitEmpty), F("body_base64", &ReplayCapture::BodyBase64, OmitEmpty),
            F("body_truncated", &ReplayCapture::BodyTruncated, OmitEmpty),
            F("response_headers", &ReplayCapture::ResponseHeaders, OmitEmpty),
            F("response_body", &ReplayCapture::ResponseBody, OmitEmpty),
            F("response_body_base64", &ReplayCapture::ResponseBodyBase64, OmitEmpty),
            F("response_truncated", &ReplayCapture::ResponseTruncated, OmitEmpty),
            F("last_replay", &ReplayCapture::LastReplay, OmitEmpty))

// One answer: the captured one or the replay's.
struct ReplayResponse {
    int64_t Status = 0;
    ObsAttrs Headers;
    std::string Body;
    bool BodyBase64 = false, Truncated = false;
    std::string Error;  // why the replay got no answer
    double DurationMs = 0;
    std::string ReplayedAt;
    std::string URL;
    std::optional<int64_t> Version;
};
ZELK_RECORD(ReplayResponse, F("status", &ReplayResponse::Status), F("headers", &ReplayResponse::Headers),
            F("body", &ReplayResponse::Body), F("body_base64", &ReplayResponse::BodyBase64),
            F("truncated", &ReplayResponse::Truncated), F("error", &ReplayResponse::Error, OmitEmpty),
            F("duration_ms", &ReplayResponse::DurationMs, OmitEmpty),
            F("replayed_at", &ReplayResponse::ReplayedAt, OmitEmpty), F("url", &ReplayResponse::URL, OmitEmpty),
            F("version", &ReplayResponse::Version))

struct ReplayStatusDiff {
    int64_t Before = 0, After = 0;
    bool Changed = false;
};
ZELK_RECORD(ReplayStatusDiff, F("before", &ReplayStatusDiff::Before), F("after", &ReplayStatusDiff::After),
            F("changed", &ReplayStatusDiff::Changed))

struct ReplayHeaderDiff {
    ObsAttrs Added, Removed, Changed;
};
ZELK_RECORD(ReplayHeaderDiff, F("added", &ReplayHeaderDiff::Added), F("removed", &ReplayHeaderDiff::Removed),
            F("changed", &ReplayHeaderDiff::Changed))

struct ReplayDiffLine {
    std::string Op;  // the line's mark
    std::string Text;
};
ZELK_RECORD(ReplayDiffLine, F("op", &ReplayDiffLine::Op), F("text", &ReplayDiffLine::Text))

struct ReplayBodyDiff {
    bool Changed = false;
    bool Truncated = false;  // the line list was cut
    std::vector<ReplayDiffLine> Lines;
};
ZELK_RECORD(ReplayBodyDiff, F("changed", &ReplayBodyDiff::Changed), F("truncated", &ReplayBodyDiff::Truncated),
            F("lines", &ReplayBodyDiff::Lines))

struct ReplayDiff {
    ReplayStatusDiff Status;
    ReplayHeaderDiff Headers;
    ReplayBodyDiff Body;
    bool Changed = false;
};
ZELK_RECORD(ReplayDiff, F("status", &ReplayDiff::Status), F("headers", &ReplayDiff::Headers),
            F("body", &ReplayDiff::Body), F("changed", &ReplayDiff::Changed))

struct ReplayResult {
    ReplayCapture Capture;
    ReplayResponse Original;
    ReplayResponse Replay;
    ReplayDiff Diff;
};
ZELK_RECORD(ReplayResult, F("capture", &ReplayResult::Capture), F("original", &ReplayResult::Original),
            F("replay", &ReplayResult::Replay), F("diff", &ReplayResult::Diff))

// GET /projects/{project}/replays: status and page are sent when above 0 and 1, path when set.
std::vector<ReplayCapture> ListReplays(const Client& c, std::stop_token ctx, const std::string& projectID,
                                       int64_t status, const std::string& path, int64_t page, Page& pageOut);

// GET /projects/{project}/replays/{capture}; 404: NotFoundError "captured request".
ReplayCapture GetReplay(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& captureID);

// POST /projects/{project}/replays/{capture}/replay; headers are sent when there are any, the
// query when given (an empty one drops the captured query string).
ReplayResult Replay(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& captureID,
                    const std::map<std::string, std::string>& headers, const std::optional<std::string>& query);

// DELETE /projects/{project}/replays/{capture}.
void DeleteReplay(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& captureID);

// DELETE /projects/{project}/replays; returns how many the server deleted.
int64_t DeleteAllReplays(const Client& c, std::stop_token ctx, const std::string& projectID);

}  // namespace zelk::api
