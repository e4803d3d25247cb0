// Uptime checks of a project: the checks, their incidents, their recent results and a probe
// started by hand.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/record_text.hpp"

namespace zelk::api {

class Client;

// A check as the server reports it.
struct UptimeCheck {
    std::string ID, ProjectID, Name;
    std::string URL, Path, Method;
    std::vector<std::string> HeaderNames;  // values are write-only
    int64_t IntervalSeconds = 0, TimeoutSeconds = 0;
    std::string ExpectedStatus, BodyRegex;
    std::string Locations;  // control_plane or regions
    std::vector<std::string> RegionIDs;
    int64_t FailureThreshold = 0, RecoveryThreshold = 0;
    bool IsEnabled = false, ShowOnStatusPage = false;
    std::string StatusPageName;
    int64_t StatusPageOrder = 0;
    std::string Status;
    std::optional<Json> LocationState;
    std::string LastCheckedAt, NextCheckAt;
    std::optional<int64_t> LastResponseMs, LastStatusCode;
    std::string LastError;
    std::optional<double> Uptime24h, Uptime7d, Uptime30d;
    std::optional<int64_t> AvgResponseMs24h;

    // The URL when set, else the path when set, else "/".
    std::string Target() const;
};
ZELK_RECORD(UptimeCheck, F("id", &UptimeCheck::ID), F("project_id", &UptimeCheck::ProjectID),
            F("name", &UptimeCheck::Name), F("url", &UptimeCheck::URL, OmitEmpty),
            F("path", &UptimeCheck::Path, OmitEmpty), F("method", &UptimeCheck::Method, OmitEmpty),
            F("header_names", &UptimeCheck::HeaderNames, OmitEmpty),
            F("interval_seconds", &UptimeCheck::IntervalSeconds), F("timeout_seconds", &UptimeCheck::TimeoutSeconds),
            F("expected_status", &UptimeCheck::ExpectedStatus, OmitEmpty),
            F("body_regex", &UptimeCheck::BodyRegex, OmitEmpty), F("locations", &UptimeCheck::Locations, OmitEmpty),
            F("region_ids", &UptimeCheck::RegionIDs, OmitEmpty),
            F("failure_threshold", &UptimeCheck::FailureThreshold),
            F("recovery_threshold", &UptimeCheck::RecoveryThreshold), F("is_enabled", &UptimeCheck::IsEnabled),
            F("show_on_status_page", &UptimeCheck::ShowOnStatusPage),
            F("status_page_name", &UptimeCheck::StatusPageName, OmitEmpty),
            F("status_page_order", &UptimeCheck::StatusPageOrder), F("status", &UptimeCheck::Status),
            F("location_state", &UptimeCheck::LocationState, OmitEmpty),
            F("last_checked_at", &UptimeCheck::LastCheckedAt, OmitEmpty),
            F("next_check_at", &UptimeCheck::NextCheckAt, OmitEmpty),
            F("last_response_ms", &UptimeCheck::LastResponseMs, OmitEmpty),
            F("last_status_code", &UptimeCheck::LastStatusCode, OmitEmpty),
            F("last_error", &UptimeCheck::LastError, OmitEmpty), F("uptime_24h", &UptimeCheck::Uptime24h, OmitEmpty),
            F("uptime_7d", &UptimeCheck::Uptime7d, OmitEmpty), F("uptime_30d", &UptimeCheck::Uptime30d, OmitEmpty),
            F("avg_response_ms_24h", &UptimeCheck::AvgResponseMs24h, OmitEmpty))

// The body of a create or update: only the fields that are set are sent, even when empty.
struct UptimeCheckInput {
    std::optional<std::string> Name, URL, Path, Method;
    std::optional<std::map<std::string, std::string>> Headers;
    std::optional<int64_t> IntervalSeconds, TimeoutSeconds;
    std::optional<std::string> ExpectedStatus, BodyRegex, Locations;
    std::optional<std::vector<std::string>> RegionIDs;
    std::optional<int64_t> FailureThreshold, RecoveryThreshold;
    std::optional<bool> IsEnabled, ShowOnStatusPage;
    std::optional<std::string> StatusPageName;
    std::optional<int64_t> StatusPageOrder;
};
ZELK_RECORD(UptimeCheckInput, F("name", &UptimeCheckInput::Name, OmitEmpty),
            F("url", &UptimeCheckInput::URL, OmitEmpty), F("path", &UptimeCheckInput::Path, OmitEmpty),
            F("method", &UptimeCheckInput::Method, OmitEmpty), F("headers", &UptimeCheckInput::Headers, OmitEmpty),
            F("interval_seconds", &UptimeCheckInput::IntervalSeconds, OmitEmpty),
            F("timeout_seconds", &UptimeCheckInput::TimeoutSeconds, OmitEmpty),
            F("expected_status", &UptimeCheckInput::ExpectedStatus, OmitEmpty),
            F("body_regex", &UptimeCheckInput::BodyRegex, OmitEmpty),
            F("locations", &UptimeCheckInput::Locations, OmitEmpty),
            F("region_ids", &UptimeCheckInput::RegionIDs, OmitEmpty),
            F("failure_threshold", &UptimeCheckInput::FailureThreshold, OmitEmpty),
            F("recovery_threshold", &UptimeCheckInput::RecoveryThreshold, OmitEmpty),
            F("is_enabled", &UptimeCheckInput::IsEnabled, OmitEmpty),
            F("show_on_status_page", &UptimeCheckInput::ShowOnStatusPage, OmitEmpty),
            F("status_page_name", &UptimeCheckInput::StatusPageName, OmitEmpty),
            F("status_page_order", &UptimeCheckInput::StatusPageOrder, OmitEmpty))

// An outage of a check: open until the server resolves it.
struct UptimeIncident {
    std::string ID, Status, Title, Message;
    std::string StartedAt, ResolvedAt;
    std::optional<int64_t> DurationSeconds;
    std::string UptimeCheckID, ProjectID, Cause;
    int64_t FailedChecks = 0;

    // Not resolved yet, whatever the status says.
    bool Open() const { return ResolvedAt.empty(); }
};
ZELK_RECORD(UptimeIncident, F("id", &UptimeIncident::ID), F("status", &UptimeIncident::Status),
            F("title", &UptimeIncident::Title), F("message", &UptimeIncident::Message, OmitEmpty),
            F("started_at", &UptimeIncident::StartedAt, OmitEmpty),
            F("resolved_at", &UptimeIncident::ResolvedAt, OmitEmpty),
            F("duration_seconds", &UptimeIncident::DurationSeconds, OmitEmpty),
            F("uptime_check_id", &UptimeIncident::UptimeCheckID, OmitEmpty),
            F("project_id", &UptimeIncident::ProjectID, OmitEmpty), F("cause", &UptimeIncident::Cause, OmitEmpty),
            F("failed_checks", &UptimeIncident::FailedChecks, OmitEmpty))

// One probe from one location.
struct UptimeResult {
    std::string Location;
    bool OK = false;
    std::optional<int64_t> StatusCode, ResponseMs;
    std::string Error, CheckedAt;
};
ZELK_RECORD_TEXT_DECLARE(UptimeResult)

struct UptimeDay {
    std::string Date;
    int64_t Total = 0, Up = 0;
    std::optional<double> Uptime;
};
ZELK_RECORD(UptimeDay, F("date", &UptimeDay::Date), F("total", &UptimeDay::Total), F("up", &UptimeDay::Up),
            F("uptime", &UptimeDay::Uptime))

// Uptime percentages over three spans; absent ones are null.
struct UptimeSpans {
    std::optional<double> Day, Week, Month;
};
ZELK_RECORD(UptimeSpans, F("24h", &UptimeSpans::Day), F("7d", &UptimeSpans::Week), F("30d", &UptimeSpans::Month))

struct UptimeReport {
    UptimeCheck Check;
    std::vector<UptimeResult> Results;
    std::vector<std::string> Locations;
    UptimeSpans Uptime;
    std::optional<int64_t> AvgResponseMs24h;
    std::vector<UptimeDay> Days;
    std::vector<UptimeIncident> Incidents;
};
ZELK_RECORD(UptimeReport, F("check", &UptimeReport::Check), F("results", &UptimeReport::Results),
            F("locations", &UptimeReport::Locations), F("uptime", &UptimeReport::Uptime),
            F("avg_response_ms_24h", &UptimeReport::AvgResponseMs24h, OmitEmpty), F("days", &UptimeReport::Days),
            F("incidents", &UptimeReport::Incidents))

// The answer of a probe started by hand.
struct UptimeRun {
    bool OK = false;
    std::optional<int64_t> StatusCode, ResponseMs;
    std::string Error;
    UptimeCheck Check;
};
ZELK_RECORD(UptimeRun, F("ok", &UptimeRun::OK), F("status_code", &UptimeRun::StatusCode, OmitEmpty),
            F("response_ms", &UptimeRun::ResponseMs, OmitEmpty), F("error", &UptimeRun::Error, OmitEmpty),
            F("check", &UptimeRun::Check))

// Bool EqualFold of the lookups, declared here to keep the header light.
bool EqualFold(std::string_view a, std::string_view b);

// The first item whose id is the reference; otherwise the items whose name matches it ignoring
// case (Unicode folding). Returns the one match, or null with `named` set to the count.
template <class T>
const T* pickUptime(const std::vector<T>& items, const std::string& ref, size_t& named) {
    for (const auto& it : items)
        if (it.ID == ref) return &it;
    const T* found = nullptr;
    named = 0;
    for (const auto& it : items)
        if (EqualFold(it.Name, ref)) {
            found = &it;
            ++named;
        }
    return named == 1 ? found : nullptr;
}

// GET /projects/{project}/uptime-checks.
std::vector<UptimeCheck> ListUptimeChecks(const Client& c, std::stop_token ctx, const std::string& projectID);

// An exact id first, then the one check whose name matches ignoring case. Several names:
// "%d uptime checks are named %q; use the id"; none: NotFoundError "uptime check".
UptimeCheck FindUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& ref);

UptimeCheck CreateUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const UptimeCheckInput& in);
UptimeCheck UpdateUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const std::string& checkID, const UptimeCheckInput& in);
void DeleteUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& checkID);

// GET /projects/{project}/uptime-incidents.
std::vector<UptimeIncident> ListUptimeIncidents(const Client& c, std::stop_token ctx, const std::string& projectID);

// PATCH /projects/{project}/uptime-incidents/{incident}; 404: NotFoundError "uptime incident".
UptimeIncident UpdateUptimeIncident(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& incidentID, const std::optional<std::string>& title,
                                    const std::optional<std::string>& message);

// GET .../uptime-checks/{check}/results; hours sent when above 0, location when not empty.
UptimeReport UptimeResults(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& checkID, int64_t hours, const std::string& location);

// POST .../uptime-checks/{check}/run.
UptimeRun RunUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& checkID);

}  // namespace zelk::api
