/*
 * Manages a region's OpenBao through four HTTP methods on a single path. The answers share one
 * envelope, a message with the record under "data"; install and removal return it whole, while
 * reading and setting the default return just the record. Install and removal may still be running
 * when their calls return, so WaitRegionOpenBao polls the read call through the shared addonWait
 * until the status settles.
 */
#include "api/regions/openbao.hpp"

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/url.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(RegionOpenBao, F("status", &RegionOpenBao::Status), F("message", &RegionOpenBao::Message, OmitEmpty),
                   F("version", &RegionOpenBao::Version, OmitEmpty),
                   F("release_version", &RegionOpenBao::ReleaseVersion, OmitEmpty),
                   F("installed_at", &RegionOpenBao::InstalledAt, OmitEmpty),
                   F("default_for_values", &RegionOpenBao::DefaultForValues), F("values", &RegionOpenBao::Values),
                   F("eso_status", &RegionOpenBao::EsoStatus, OmitEmpty), F("can_manage", &RegionOpenBao::CanManage))

ZELK_RECORD_DEFINE(RegionOpenBaoResult, F("message", &RegionOpenBaoResult::Message),
                   F("data", &RegionOpenBaoResult::Data))

namespace {

std::string openBaoPath(const std::string& regionID) { return "/knative-regions/" + segment(regionID) + "/openbao"; }

}  // namespace

RegionOpenBao GetRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID) {
    // The read answer uses the same envelope as install; its message is dropped here.
    return doObject<RegionOpenBaoResult>(c, ctx, {.Method = "GET", .Path = openBaoPath(regionID)}).Data;
}

RegionOpenBaoResult InstallRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<RegionOpenBaoResult>(c, ctx, {.Method = "POST", .Path = openBaoPath(regionID)});
}

RegionOpenBaoResult UninstallRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<RegionOpenBaoResult>(c, ctx, {.Method = "DELETE", .Path = openBaoPath(regionID)});
}

RegionOpenBao SetRegionOpenBaoDefault(const Client& c, std::stop_token ctx, const std::string& regionID, bool on) {
    // The body holds one key, so no other field of the record is sent along.
    return doObject<RegionOpenBaoResult>(
               c, ctx, {.Method = "PATCH", .Path = openBaoPath(regionID), .Body = Json{{"default_for_values", on}}})
        .Data;
}

RegionOpenBao WaitRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::string& regionName, const WaitOptions& o,
                                std::optional<RegionOpenBao>* last) {
    // Read gives addonWait the status and message of each record, and Polling tells it which
    // statuses mean the work goes on. For a region named "eu" a timeout is labelled "OpenBao of
    // eu", while a failure is built from "OpenBao of region" and "eu". Since "ready" and
    // "not_installed" are both settled states, a caller that waited for an install should check
    // the returned Status. The lambda may capture by reference because the wait ends before this
    // function returns.
    return addonWait<RegionOpenBao>(
        ctx, o,
        {.TimeoutWhat = "OpenBao of " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionOpenBao(c, t, regionID); },
         .Read = [](const RegionOpenBao& r) { return std::pair(r.Status, r.Message); },
         .Polling = installingOrUninstalling,
         .FailWhat = "OpenBao of region",
         .FailRef = regionName},
        last);
}

}  // namespace zelk::api
