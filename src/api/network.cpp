/*
 * Reads and changes a project's network settings and its list of permitted callers, with one
 * request per function on paths below the project's /network. Where a record is returned, it is
 * decoded from the server's answer and not built from the arguments. Nothing is kept between
 * calls.
 */
#include "api/network.hpp"

#include "api/client.hpp"
#include "api/types.hpp"

namespace zelk::api {

namespace {

std::string networkPath(const std::string& projectID) {
    return projectPath(projectID, "/network");
}

}  // namespace

Network GetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = networkPath(projectID)}, &body);
    return decodeData<Network>(body, "network");
}

Network SetNetwork(const Client& c, std::stop_token ctx, const std::string& projectID,
                   const std::string& access, const std::vector<std::string>& cidrs) {
    Json payload = Json::object();
    payload["access_mode"] = access;
    // In other modes cidrs is ignored. With "allowlist" an empty list is still sent, as an empty
    // array.
    if (access == "allowlist") payload["allowed_cidrs"] = cidrs;
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = networkPath(projectID), .Body = payload}, &body);
    return decodeData<Network>(body, "network");
}

NetworkCaller AddNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& caller) {
    Json payload = Json::object();
    payload["caller"] = caller;
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = networkPath(projectID) + "/callers", .Body = payload},
          &body);
    return decodeData<NetworkCaller>(body, "network caller");
}

void RemoveNetworkCaller(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& caller) {
    // The caller is part of the address here, so it goes through segment, whereas adding sends it
    // in the body.
    c.do_(ctx, {.Method = "DELETE", .Path = networkPath(projectID) + "/callers/" + segment(caller)});
}

}  // namespace zelk::api
