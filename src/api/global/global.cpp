/*
 * Reads and changes a project's global placement, with each call building on the project's /global
 * path. Read, update and failover share one helper that sends the request and decodes the
 * placement from the answer, while sync sends its request and returns nothing.
 */
#include "api/global/global.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"

namespace zelk::api {

namespace {

std::string globalPath(const std::string& projectID) {
    return projectPath(projectID, "/global");
}

ProjectGlobal send(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeData<ProjectGlobal>(body, "global project");
}

}  // namespace

ProjectGlobal GetProjectGlobal(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return send(c, ctx, {.Method = "GET", .Path = globalPath(projectID)});
}

ProjectGlobal UpdateProjectGlobal(const Client& c, std::stop_token ctx,
                                  const std::string& projectID, const GlobalUpdateInput& in) {
    return send(c, ctx, {.Method = "PUT", .Path = globalPath(projectID), .Body = Json(in)});
}

ProjectGlobal FailoverProjectGlobal(const Client& c, std::stop_token ctx,
                                    const std::string& projectID, const std::string& regionID) {
    // Starts as an object so that a failover without a region still sends {} as its body; the
    // region_id key is left out, not sent empty.
    Json payload = Json::object();
    if (!regionID.empty()) payload["region_id"] = regionID;
    return send(c, ctx, {.Method = "POST", .Path = globalPath(projectID) + "/failover", .Body = payload});
}

void SyncProjectGlobal(const Client& c, std::stop_token ctx, const std::string& projectID) {
    // No body buffer is passed, so a caller who wants the placement after a sync has to read it
    // with GetProjectGlobal.
    c.do_(ctx, {.Method = "POST", .Path = globalPath(projectID) + "/sync"});
}

}  // namespace zelk::api
