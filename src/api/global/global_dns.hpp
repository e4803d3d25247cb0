// The global zone of global projects and the DNS server a region runs for it: the records,
// the zone's reading and sync, a region server's state, its enabling, removal and GeoIP
// source, and the wait for a server to settle. A 404 means the server has no global projects
// and is ErrNotSupported; every other error passes through.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/domains/domains_types.hpp"
#include "api/time_value.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// What the parent zone must hold to delegate the zone, and whether it does.
struct GlobalDNSDelegation {
    std::vector<DNSRecord> Records{};
    std::string Status{};  // ok, partial, missing or unknown
    std::string Message{};
};
ZELK_RECORD_DECLARE(GlobalDNSDelegation)

// The GeoIP database a server uses to find the closest region.
struct GlobalDNSGeoIP {
    std::string Source{};
    std::string URL{};
    std::string EffectiveURL{};
    std::string Status{};
    std::string Message{};
    std::optional<Time> CheckedAt{};
};
ZELK_RECORD_DECLARE(GlobalDNSGeoIP)

// A region's DNS server of the zone.
struct GlobalDNSServer {
    std::string RegionID{};
    std::string RegionName{};
    std::string Status{};  // installing and uninstalling while a change runs; error; settled states
    std::string StatusMessage{};
    std::string Address{};
    std::string NSName{};
    std::optional<bool> Reachable{};  // none: not checked
    std::string SyncStatus{};
    std::string SyncMessage{};
    std::optional<Time> SyncedAt{};
    std::string TLSStatus{};
    std::string TLSMessage{};
    std::optional<Time> TLSExpiresAt{};
    std::optional<GlobalDNSGeoIP> GeoIP{};
};
ZELK_RECORD_DECLARE(GlobalDNSServer)

// The global zone.
struct GlobalDNS {
    std::string Zone{};  // empty while the platform has no base domain
    std::string BaseDomain{};
    std::string TLS{};
    std::string UpdateRegionID{};
    GlobalDNSDelegation Delegation{};
    std::vector<GlobalDNSServer> Servers{};
    std::optional<Time> LastSyncAt{};
};
ZELK_RECORD_DECLARE(GlobalDNS)

// A region's server as the region operations return it.
struct RegionGlobalDNS {
    GlobalDNSServer Server{};  // its members sit at the top level of the same object
    bool Eligible = false;
    std::string Reason{};
};
ZELK_RECORD_DECLARE(RegionGlobalDNS)

// The last line of a status message, trimmed; empty for an empty message.
std::string LastLine(const std::string& message);

// GET /global-dns.
GlobalDNS GetGlobalDNS(const Client& c, std::stop_token ctx);
// POST /global-dns/sync.
void SyncGlobalDNS(const Client& c, std::stop_token ctx);

// GET, POST (enable) and DELETE (disable) on /knative-regions/{id}/global-dns.
RegionGlobalDNS GetRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionGlobalDNS EnableRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionGlobalDNS DisableRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID);

// PUT /knative-regions/{id}/global-dns/geoip with the source, and the URL when not empty.
RegionGlobalDNS SetRegionGeoIP(const Client& c, std::stop_token ctx, const std::string& regionID,
                               const std::string& source, const std::string& url);
// POST /knative-regions/{id}/global-dns/geoip/reload.
RegionGlobalDNS ReloadRegionGeoIP(const Client& c, std::stop_token ctx, const std::string& regionID);

// Reads the region's server until it leaves installing and uninstalling (10 minutes and 2
// seconds by default). "error" throws FailedError with the message's last line; the limit
// throws TimeoutError and Ctrl+C the cancellation. The record read last is kept in `last`
// when given, so a caller can print it beside the error; a failed read leaves it empty.
RegionGlobalDNS WaitRegionGlobalDNS(const Client& c, std::stop_token ctx, const std::string& regionID,
                                    const std::string& regionName, const WaitOptions& o,
                                    std::optional<RegionGlobalDNS>* last = nullptr);

}  // namespace zelk::api
