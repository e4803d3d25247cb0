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
ZELK_RECORD_DECLARE(ReplayCapture)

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
ZELK_RECORD_DECLARE(ReplayResponse)

struct ReplayStatusDiff {
    int64_t Before = 0, After = 0;
    bool Changed = false;
};
ZELK_RECORD_DECLARE(ReplayStatusDiff)

struct ReplayHeaderDiff {
    ObsAttrs Added, Removed, Changed;
};
ZELK_RECORD_DECLARE(ReplayHeaderDiff)

struct ReplayDiffLine {
    std::string Op;  // the line's mark
    std::string Text;
};
ZELK_RECORD_DECLARE(ReplayDiffLine)

struct ReplayBodyDiff {
    bool Changed = false;
    bool Truncated = false;  // the line list was cut
    std::vector<ReplayDiffLine> Lines;
};
ZELK_RECORD_DECLARE(ReplayBodyDiff)

struct ReplayDiff {
    ReplayStatusDiff Status;
    ReplayHeaderDiff Headers;
    ReplayBodyDiff Body;
    bool Changed = false;
};
ZELK_RECORD_DECLARE(ReplayDiff)

struct ReplayResult {
    ReplayCapture Capture;
    ReplayResponse Original;
    ReplayResponse Replay;
    ReplayDiff Diff;
};
ZELK_RECORD_DECLARE(ReplayResult)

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
