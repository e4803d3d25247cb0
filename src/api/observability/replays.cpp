#include "api/observability/replays.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"

namespace zelk::api {

namespace {

struct CaptureAnswer {
    ReplayCapture Data;
};
ZELK_RECORD(CaptureAnswer, F("data", &CaptureAnswer::Data))

struct ReplayAnswer {
    ReplayResult Data;
};
ZELK_RECORD(ReplayAnswer, F("data", &ReplayAnswer::Data))

struct DeletedAnswer {
    int64_t Deleted = 0;
};
ZELK_RECORD(DeletedAnswer, F("deleted", &DeletedAnswer::Deleted))

std::string replaysPath(const std::string& projectID) { return projectPath(projectID, "/replays"); }

std::string capturePath(const std::string& projectID, const std::string& captureID) {
    return replaysPath(projectID) + "/" + segment(captureID);
}

// Sends a request about one capture; a 404 means the capture is unknown.
void doCapture(const Client& c, std::stop_token ctx, const Request& r, Target target,
               const std::string& captureID) {
    try {
        c.do_(ctx, r, target);
    } catch (const std::exception& e) {
        if (IsNotFound(e)) throw NotFoundError("captured request", captureID);
        throw;
    }
}

}  // namespace

std::vector<ReplayCapture> ListReplays(const Client& c, std::stop_token ctx, const std::string& projectID,
                                       int64_t status, const std::string& path, int64_t page, Page& pageOut) {
    Request r{.Method = "GET", .Path = replaysPath(projectID)};
    if (status > 0) r.Query["status"] = {std::to_string(status)};
    if (!path.empty()) r.Query["path"] = {path};
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    std::string body;
    c.do_(ctx, r, &body);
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
    Json payload = Json::object();
    if (!headers.empty()) payload["headers"] = headers;
    if (query) payload["query"] = *query;
    std::string body;
    doCapture(c, ctx, {.Method = "POST", .Path = capturePath(projectID, captureID) + "/replay", .Body = payload},
              &body, captureID);
    return decodeObject<ReplayAnswer>(body, "replay").Data;
}

void DeleteReplay(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& captureID) {
    doCapture(c, ctx, {.Method = "DELETE", .Path = capturePath(projectID, captureID)}, {}, captureID);
}

int64_t DeleteAllReplays(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "DELETE", .Path = replaysPath(projectID)}, &body);
    return decodeObject<DeletedAnswer>(body, "deleted captures").Deleted;
}

}  // namespace zelk::api
