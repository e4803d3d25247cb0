/*
 * Reads and controls the global DNS service, both as a whole and for single regions, and waits for
 * a region's change to settle. Requests go through one send helper that turns a 404 into
 * ErrNotSupported, so callers can tell a server without this feature from other failures. Region
 * calls share a path builder and decode the same record. Enabling or disabling returns the record
 * from that answer; WaitRegionGlobalDNS then polls the region until its status is no longer a
 * transitional one.
 */
#include "api/global/global_dns.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/wait.hpp"
#include "util/text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(GlobalDNSDelegation, F("records", &GlobalDNSDelegation::Records),
                   F("status", &GlobalDNSDelegation::Status, OmitEmpty),
                   F("message", &GlobalDNSDelegation::Message, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalDNSGeoIP, F("source", &GlobalDNSGeoIP::Source), F("url", &GlobalDNSGeoIP::URL, OmitEmpty),
                   F("effective_url", &GlobalDNSGeoIP::EffectiveURL, OmitEmpty),
                   F("status", &GlobalDNSGeoIP::Status), F("message", &GlobalDNSGeoIP::Message, OmitEmpty),
                   F("checked_at", &GlobalDNSGeoIP::CheckedAt, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalDNSServer, F("region_id", &GlobalDNSServer::RegionID),
                   F("region_name", &GlobalDNSServer::RegionName), F("status", &GlobalDNSServer::Status),
                   F("status_message", &GlobalDNSServer::StatusMessage, OmitEmpty),
                   F("address", &GlobalDNSServer::Address, OmitEmpty),
                   F("ns_name", &GlobalDNSServer::NSName, OmitEmpty), F("reachable", &GlobalDNSServer::Reachable),
                   F("sync_status", &GlobalDNSServer::SyncStatus, OmitEmpty),
                   F("sync_message", &GlobalDNSServer::SyncMessage, OmitEmpty),
                   F("synced_at", &GlobalDNSServer::SyncedAt, OmitEmpty),
                   F("tls_status", &GlobalDNSServer::TLSStatus, OmitEmpty),
                   F("tls_message", &GlobalDNSServer::TLSMessage, OmitEmpty),
                   F("tls_expires_at", &GlobalDNSServer::TLSExpiresAt, OmitEmpty),
                   F("geoip", &GlobalDNSServer::GeoIP, OmitEmpty))
ZELK_RECORD_DEFINE(GlobalDNS, F("zone", &GlobalDNS::Zone, OmitEmpty),
                   F("base_domain", &GlobalDNS::BaseDomain, OmitEmpty), F("tls", &GlobalDNS::TLS, OmitEmpty),
                   F("update_region_id", &GlobalDNS::UpdateRegionID, OmitEmpty),
                   F("delegation", &GlobalDNS::Delegation), F("servers", &GlobalDNS::Servers),
                   F("last_sync_at", &GlobalDNS::LastSyncAt, OmitEmpty))
ZELK_RECORD_DEFINE(RegionGlobalDNS, Embed(&RegionGlobalDNS::Server), F("eligible", &RegionGlobalDNS::Eligible),
                   F("reason", &RegionGlobalDNS::Reason, OmitEmpty))

namespace {

// Sends r; a 404 becomes ErrNotSupported.
void send(const Client& c, std::stop_token ctx, const Request& r, std::string* body) {
    // Other API errors are rethrown unchanged, and other exception types pass straight through.
    // The 404 stays attached as the nested exception, so its details can still be reached. This
    // holds for each 404, whether the path names the whole service or one region.
    try {
        c.do_(ctx, r, body);
    } catch (const APIError& e) {
        if (e.StatusCode != 404) throw;
        std::throw_with_nested(SentinelError(ErrNotSupported));
    }
}

std::string regionDNSPath(const std::string& regionID, const std::string& below = "") {
    // The region id is put through segment, but `below` is appended as it stands, so it must bring
    // its own leading slash, as in "/geoip/reload".
    return "/knative-regions/" + segment(regionID) + "/global-dns" + below;
}

// Read, enable and disable differ just in the method, GET, POST or DELETE, on one path, and all
// three answer with the region's record.
RegionGlobalDNS regionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& method,
                                const std::string& regionID) {
    std::string body;
    send(c, ctx, {.Method = method, .Path = regionDNSPath(regionID)}, &body);
    return decodeData<RegionGlobalDNS>(body, "global DNS of the region");
}

// `suffix` follows "/geoip": empty to set the source, "/reload" to load it again.
RegionGlobalDNS regionGeoIP(const Client& c, std::stop_token ctx, const std::string& method,
                            const std::string& regionID, const std::string& suffix, JsonBody payload) {
    std::string body;
    send(c, ctx, {.Method = method, .Path = regionDNSPath(regionID, "/geoip" + suffix), .Body = std::move(payload)},
         &body);
    return decodeData<RegionGlobalDNS>(body, "global DNS of the region");
}

}  // namespace

std::string LastLine(const std::string& message) {
    // Trimming before the search keeps a trailing newline from yielding an empty last line: "a\n
    // b\n" is cut to "a\n  b", the part after the last newline is "  b", and the second trim gives
    // "b". A message of one line comes back trimmed, a blank one as an empty text.
    std::string_view m = util::trimSpace(message);
    auto nl = m.rfind('\n');
    if (nl != std::string_view::npos) m = m.substr(nl + 1);
    return std::string(util::trimSpace(m));
}

GlobalDNS GetGlobalDNS(const Client& c, std::stop_token ctx) {
    std::string body;
    send(c, ctx, {.Method = "GET", .Path = "/global-dns"}, &body);
    return decodeData<GlobalDNS>(body, "global DNS");
}

void SyncGlobalDNS(const Client& c, std::stop_token ctx) {
    // The null body pointer means the answer's text is not kept; failures still arrive as
    // exceptions, ErrNotSupported among them.
    send(c, ctx, {.Method = "POST", .Path = "/global-dns/sync"}, nullptr);
}

RegionGlobalDNS GetRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionGlobalDNS(c, ctx, "GET", regionID);
}

RegionGlobalDNS EnableRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionGlobalDNS(c, ctx, "POST", regionID);
}

RegionGlobalDNS DisableRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionGlobalDNS(c, ctx, "DELETE", regionID);
}

RegionGlobalDNS SetRegionGeoIP(const Client& c, std::stop_token ctx, const std::string& regionID,
                               const std::string& source, const std::string& url) {
    // `source` is sent whatever it holds, while an empty `url` is left out of the body instead of
    // being sent as an empty text.
    Json payload = Json::object();
    payload["source"] = source;
    if (!url.empty()) payload["url"] = url;
    return regionGeoIP(c, ctx, "PUT", regionID, "", payload);
}

RegionGlobalDNS ReloadRegionGeoIP(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionGeoIP(c, ctx, "POST", regionID, "/reload", {});
}

// Serves both enabling and disabling, because it waits for a transitional status to end and not
// for a particular final one. `last` may be null; otherwise it shows the caller the latest record
// even when the wait throws.
RegionGlobalDNS WaitRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID,
                                    const std::string& regionName, const WaitOptions& o,
                                    std::optional<RegionGlobalDNS>* last) {
    return Wait<RegionGlobalDNS>(
        ctx, o, {.What = "global DNS of " + regionName},
        [&](std::stop_token t) {
            // A failed read ends the wait without a record.
            if (last) last->reset();
            // `last` is cleared before this read and filled after it. If the read throws, `last`
            // is empty; if the status check throws on an error status, `last` still holds the
            // record that caused it.
            auto s = regionGlobalDNS(c, t, "GET", regionID);
            if (last) *last = s;
            return s;
        },
        [&](const RegionGlobalDNS& s, std::string& progress) {
            const std::string& status = s.Server.Status;
            // This check must come before the next one, which would take "error" for a finished
            // change. The status message may run over several lines, so its last line alone goes
            // into the error.
            if (status == "error")
                throw FailedError("global DNS of region", regionName, status, LastLine(s.Server.StatusMessage));
            // Any status besides these two and "error" ends the wait successfully, an empty one
            // included. A caller who needs a certain outcome has to look at the returned record's
            // status.
            if (status != "installing" && status != "uninstalling") return true;
            progress = status;
            return false;
        });
}

}  // namespace zelk::api
