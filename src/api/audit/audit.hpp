// The organisation's audit log: the filter that selects events, the event and settings
// records, and the operations that list events, fetch one, stream an export and read or
// change the retention.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/models/services.hpp"
#include "api/types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;
struct Download;

// Selects events; sent as query keys, never as JSON. The commands check the values.
struct AuditFilter {
    std::string Actor;
    std::string Action;
    std::string TargetType;
    std::string TargetID;
    std::string Target;
    std::string Result;
    std::string From;
    std::string To;
    std::string RequestID;
    std::string Query;
    std::string TenantID;
    int64_t PerPage = 0;

    // The non-empty texts unchanged, and per_page when above 0.
    std::map<std::string, std::vector<std::string>> values() const;
};

// The filter's query keys in their order (per_page not included).
const std::vector<std::string>& auditFilterKeys();
// The fields of one event, as dotted paths.
const std::vector<std::string>& auditEventFields();

struct AuditImpersonator {
    FlexID ID;
    std::string Name;
};
ZELK_RECORD_DECLARE(AuditImpersonator)

struct AuditActor {
    std::string Type;
    FlexID ID;
    std::string Name;
    std::string Email;
    std::string AuthMethod;
    std::optional<AuditImpersonator> Impersonator;
};
ZELK_RECORD_DECLARE(AuditActor)

struct AuditTarget {
    std::string Type;
    FlexID ID;
    std::string Name;
};
ZELK_RECORD_DECLARE(AuditTarget)

struct AuditEvent {
    std::string ID;
    std::string OccurredAt;
    std::string TenantID;
    AuditActor Actor;
    std::string Action;
    std::string Result;
    std::optional<AuditTarget> Target;
    std::string IPAddress;
    std::string UserAgent;
    std::string RequestID;
    std::string HTTPMethod;
    std::string Route;
    int64_t StatusCode = 0;
    RawJSON Metadata;  // kept as sent
};
ZELK_RECORD_DECLARE(AuditEvent)

struct AuditPage {
    std::vector<AuditEvent> Events;  // empty, never null
    api::Page Page;
    bool CanExport = false;
    std::string Scope;
};
ZELK_RECORD_DECLARE(AuditPage)

struct AuditSettings {
    int64_t RetentionDays = 0;  // 0: forever
    int64_t MaxDays = 0;        // 0: no limit
    bool ForwardEnabled = false;
    bool CanUpdate = false;
};
ZELK_RECORD_DECLARE(AuditSettings)

AuditPage ListAuditEvents(const Client& c, std::stop_token ctx, const AuditFilter& f);
AuditEvent GetAuditEvent(const Client& c, std::stop_token ctx, const std::string& id);
// Streams the matching events into d as the server writes them (CSV or JSON); the filter's
// page size is not sent. Runs without the client's overall time limit: an export may be large.
void ExportAuditEvents(const Client& c, std::stop_token ctx, const AuditFilter& f, const std::string& format,
                       Download& d);
AuditSettings GetAuditSettings(const Client& c, std::stop_token ctx);
AuditSettings SetAuditRetention(const Client& c, std::stop_token ctx, int64_t days);

}  // namespace zelk::api
