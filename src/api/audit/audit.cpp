/*
 * Maps audit records to and from JSON and runs the audit requests: listing, fetching and exporting
 * events, and reading or changing the retention settings. AuditFilter::values() turns a filter
 * into query parameters for both the listing and the export. It pairs its texts with
 * auditFilterKeys() by position, so the two lists must change together. A listing reads its body
 * twice, first strictly for the events and the page, then leniently for extras in `meta`.
 */
#include "api/audit/audit.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(AuditImpersonator, F("id", &AuditImpersonator::ID), F("name", &AuditImpersonator::Name))
ZELK_RECORD_DEFINE(AuditActor, F("type", &AuditActor::Type), F("id", &AuditActor::ID, OmitEmpty),
                   F("name", &AuditActor::Name, OmitEmpty), F("email", &AuditActor::Email, OmitEmpty),
                   F("auth_method", &AuditActor::AuthMethod, OmitEmpty),
                   F("impersonator", &AuditActor::Impersonator, OmitEmpty))
ZELK_RECORD_DEFINE(AuditTarget, F("type", &AuditTarget::Type), F("id", &AuditTarget::ID, OmitEmpty),
                   F("name", &AuditTarget::Name, OmitEmpty))
ZELK_RECORD_DEFINE(AuditEvent, F("id", &AuditEvent::ID), F("occurred_at", &AuditEvent::OccurredAt),
                   F("tenant_id", &AuditEvent::TenantID, OmitEmpty), F("actor", &AuditEvent::Actor),
                   F("action", &AuditEvent::Action), F("result", &AuditEvent::Result),
                   F("target", &AuditEvent::Target, OmitEmpty),
                   F("ip_address", &AuditEvent::IPAddress, OmitEmpty),
                   F("user_agent", &AuditEvent::UserAgent, OmitEmpty),
                   F("request_id", &AuditEvent::RequestID, OmitEmpty),
                   F("http_method", &AuditEvent::HTTPMethod, OmitEmpty),
                   F("route", &AuditEvent::Route, OmitEmpty),
                   F("status_code", &AuditEvent::StatusCode, OmitEmpty),
                   F("metadata", &AuditEvent::Metadata, OmitEmpty))
ZELK_RECORD_DEFINE(AuditPage, F("events", &AuditPage::Events), F("page", &AuditPage::Page),
                   F("can_export", &AuditPage::CanExport), F("scope", &AuditPage::Scope, OmitEmpty))
ZELK_RECORD_DEFINE(AuditSettings, F("retention_days", &AuditSettings::RetentionDays),
                   F("max_days", &AuditSettings::MaxDays), F("forward_enabled", &AuditSettings::ForwardEnabled),
                   F("can_update", &AuditSettings::CanUpdate))

const std::vector<std::string>& auditFilterKeys() {
    // The order is part of the contract with AuditFilter::values(). The list is built once, on
    // first use, and the returned reference stays valid afterwards. `per_page` is not in it
    // because it comes from a number, not a text.
    static const std::vector<std::string> keys = {"actor", "action",     "target_type", "target_id",
                                                  "target", "result",    "from",        "to",
                                                  "request_id", "q",     "tenant_id"};
    return keys;
}

const std::vector<std::string>& auditEventFields() {
    // Dotted names are paths into nested records: "actor.impersonator.name" is the Name of the
    // Impersonator of the event's Actor. The order follows the record definitions above, and a
    // field added there needs its entry here as well. `metadata` is listed as a whole.
    static const std::vector<std::string> fields = {
        "id", "occurred_at", "tenant_id", "actor.type", "actor.id", "actor.name", "actor.email",
        "actor.auth_method", "actor.impersonator.id", "actor.impersonator.name", "action", "result",
        "target.type", "target.id", "target.name", "ip_address", "user_agent", "request_id", "http_method",
        "route", "status_code", "metadata"};
    return fields;
}

std::map<std::string, std::vector<std::string>> AuditFilter::values() const {
    // Entry i belongs to key i: index 9 is Query, sent as `q`. The loop runs to keys.size(), so a
    // key added without its text here would read past this array.
    const std::string* texts[] = {&Actor, &Action, &TargetType, &TargetID, &Target,  &Result,
                                  &From,  &To,     &RequestID,  &Query,    &TenantID};
    std::map<std::string, std::vector<std::string>> q;
    const auto& keys = auditFilterKeys();
    for (size_t i = 0; i < keys.size(); i++)
        if (!texts[i]->empty()) q[keys[i]] = {*texts[i]};
    // Zero or a negative number leaves the parameter out; 50 is sent as "50".
    if (PerPage > 0) q["per_page"] = {std::to_string(PerPage)};
    return q;
}

AuditPage ListAuditEvents(const Client& c, std::stop_token ctx, const AuditFilter& f) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/audit-events", .Query = f.values()}, &body);
    AuditPage p;
    // A failure here reaches the caller, unlike one in the `meta` step below.
    p.Events = decodeList<AuditEvent>(body, "GET /audit-events", &p.Page);
    // The export right and the scope ride along in meta; an odd meta costs only those two.
    try {
        // decodeList fills only the events and the page, so the body is parsed again. Calling find
        // before is_object is fine, since it returns end() for a value that is not an object.
        Json doc = parseJSON<Json>(body);
        if (auto m = doc.find("meta"); doc.is_object() && m != doc.end() && m->is_object()) {
            // Each member is tested for its type before it is read. A `can_export` of "yes" thus
            // leaves CanExport as it was, and `scope` is still picked up.
            if (auto e = m->find("can_export"); e != m->end() && e->is_boolean()) p.CanExport = e->get<bool>();
            if (auto s = m->find("scope"); s != m->end() && s->is_string()) p.Scope = s->get<std::string>();
        }
    } catch (...) {
    }
    return p;
}

AuditEvent GetAuditEvent(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string path = "/audit-events/" + segment(id);
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = path}, &body);
    return decodeData<AuditEvent>(body, "GET " + path);
}

void ExportAuditEvents(const Client& c, std::stop_token ctx, const AuditFilter& f, const std::string& format,
                       Download& d) {
    // The caller's filter is const, so a copy is changed. PerPage 0 makes values() drop
    // `per_page`, so a page size set for listing is not sent with the export.
    AuditFilter all = f;
    all.PerPage = 0;
    auto q = all.values();
    if (!format.empty()) q["format"] = {format};
    // An export may take long, so the time limit is lifted for this call, and ctx remains the
    // caller's way to stop it. The answer goes into the Download instead of a text to decode.
    c.WithoutTimeout().do_(ctx, {.Method = "GET", .Path = "/audit-events/export", .Query = std::move(q),
                                 .Accept = "text/csv, application/json"},
                           &d);
}

AuditSettings GetAuditSettings(const Client& c, std::stop_token ctx) {
    return doObject<AuditSettings>(c, ctx, {.Method = "GET", .Path = "/audit-settings"});
}

AuditSettings SetAuditRetention(const Client& c, std::stop_token ctx, int64_t days) {
    // Returns the settings from the server's answer, so callers should read RetentionDays there
    // instead of assuming the value they sent.
    return doObject<AuditSettings>(
        c, ctx, {.Method = "PUT", .Path = "/audit-settings", .Body = Json{{"retention_days", days}}});
}

}  // namespace zelk::api
