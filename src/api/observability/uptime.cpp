/*
 * Calls the server about a project's uptime checks and incidents, and turns the answers into
 * records. Most calls build a path, send it through Client::do_ into a local body string, decode a
 * small wrapper and hand back its "data" member. A lookup by id or name runs over the full list of
 * checks, so it costs a request of its own. The results call goes another way: its list is read
 * record by record, the rest of the document is decoded apart, and the two are joined at the end.
 * No state is kept between calls.
 */
#include "api/observability/uptime.hpp"

#include <fmt/format.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/types.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Location and ok have no OmitEmpty, so a failed probe still writes "ok": false. Status code and
// response time are optionals: an unset one stays distinct from a real 0.
ZELK_RECORD_TEXT_DEFINE(UptimeResult, F("location", &UptimeResult::Location), F("ok", &UptimeResult::OK),
                        F("status_code", &UptimeResult::StatusCode, OmitEmpty),
                        F("response_ms", &UptimeResult::ResponseMs, OmitEmpty),
                        F("error", &UptimeResult::Error, OmitEmpty),
                        F("checked_at", &UptimeResult::CheckedAt, OmitEmpty))

namespace {

// The server puts the payload under "data"; this wrapper and the four after it exist only to
// decode that layer, and callers receive the inner value.
struct ChecksAnswer {
    std::vector<UptimeCheck> Data;
};
ZELK_RECORD(ChecksAnswer, F("data", &ChecksAnswer::Data))
struct CheckAnswer {
    // Create and update both answer with one check in this shape.
    UptimeCheck Data;
};
ZELK_RECORD(CheckAnswer, F("data", &CheckAnswer::Data))
struct IncidentsAnswer {
    std::vector<UptimeIncident> Data;
};
ZELK_RECORD(IncidentsAnswer, F("data", &IncidentsAnswer::Data))
struct IncidentAnswer {
    // Decodes the answer of the PATCH, which holds the incident as it stands after the change.
    UptimeIncident Data;
};
ZELK_RECORD(IncidentAnswer, F("data", &IncidentAnswer::Data))
struct RunAnswer {
    // The probe's outcome and the check it ran for arrive together: the check is nested inside
    // "data" under its own "check" key.
    UptimeRun Data;
};
ZELK_RECORD(RunAnswer, F("data", &RunAnswer::Data))

std::string checksPath(const std::string& projectID) { return projectPath(projectID, "/uptime-checks"); }

// Only the id passes through segment(). Callers append "/results" or "/run" to the returned path,
// so those slashes remain separators.
std::string checkPath(const std::string& projectID, const std::string& checkID) {
    return checksPath(projectID) + "/" + segment(checkID);
}

}  // namespace

std::string UptimeCheck::Target() const {
    // The URL wins outright and the path is not joined to it. With no URL and the path "/health"
    // the target is "/health".
    if (!URL.empty()) return URL;
    if (!Path.empty()) return Path;
    return "/";
}

// One request without paging: the list is what this single answer holds, and the lookup below can
// find nothing beyond it.
std::vector<UptimeCheck> ListUptimeChecks(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = checksPath(projectID)}, &body);
    return decodeObject<ChecksAnswer>(body, "uptime checks").Data;
}

static UptimeCheck findUptimeCheckAnswer(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& ref) {
    // The list must stay in a local variable: pickUptime returns a pointer into it, and the check
    // is copied out before the list goes away.
    auto checks = ListUptimeChecks(c, ctx, projectID);
    size_t named = 0;
    // A null result has two meanings, told apart by the count. Checks named "API" and "api" looked
    // up as "Api" give null with a count of 2, while an unknown name gives null with 0. An exact
    // id returns at once, even if another check bears that text as its name.
    if (const auto* found = pickUptime(checks, ref, named)) return *found;
    if (named > 1) throw Error(fmt::format("{} uptime checks are named {}; use the id", named, util::quote(ref)));
    throw NotFoundError("uptime check", ref);
}

// What a lookup finds is acted on by its id.
UptimeCheck FindUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& ref) {
    return requireID(findUptimeCheckAnswer(c, ctx, projectID, ref), "uptime check");
}

UptimeCheck CreateUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const UptimeCheckInput& in) {
    std::string body;
    Request r{.Method = "POST", .Path = checksPath(projectID)};
    r.Body.emplace(in);
    c.do_(ctx, r, &body);
    return decodeObject<CheckAnswer>(body, "uptime check").Data;
}

// Although the method is PUT, unset members are left out of the body: an input with just IsEnabled
// set to false sends only "is_enabled".
UptimeCheck UpdateUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const std::string& checkID, const UptimeCheckInput& in) {
    std::string body;
    Request r{.Method = "PUT", .Path = checkPath(projectID, checkID)};
    r.Body.emplace(in);
    c.do_(ctx, r, &body);
    return decodeObject<CheckAnswer>(body, "uptime check").Data;
}

void DeleteUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& checkID) {
    // No body is asked for, so nothing in the answer is decoded.
    c.do_(ctx, {.Method = "DELETE", .Path = checkPath(projectID, checkID)});
}

std::vector<UptimeIncident> ListUptimeIncidents(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = projectPath(projectID, "/uptime-incidents")}, &body);
    return decodeObject<IncidentsAnswer>(body, "uptime incidents").Data;
}

UptimeIncident UpdateUptimeIncident(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& incidentID, const std::optional<std::string>& title,
                                    const std::optional<std::string>& message) {
    // Starts as an object, because a default Json is null: with neither argument given the request
    // carries {} instead of null. A given but empty string is still sent, which differs from
    // leaving the argument out.
    Json payload = Json::object();
    if (title) payload["title"] = *title;
    if (message) payload["message"] = *message;
    Request r{.Method = "PATCH", .Path = projectPath(projectID, "/uptime-incidents") + "/" + segment(incidentID)};
    r.Body.emplace(std::move(payload));
    std::string body;
    // Only the request is inside the try, so a decoding error is never taken for a missing
    // incident. Other failures are rethrown with a bare throw, which keeps their original type.
    try {
        c.do_(ctx, r, &body);
    } catch (const std::exception& e) {
        if (IsNotFound(e)) throw NotFoundError("uptime incident", incidentID);
        throw;
    }
    return decodeObject<IncidentAnswer>(body, "uptime incident").Data;
}

UptimeReport UptimeResults(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& checkID, int64_t hours, const std::string& location) {
    Request r{.Method = "GET", .Path = checkPath(projectID, checkID) + "/results"};
    if (hours > 0) r.Query["hours"] = {std::to_string(hours)};
    if (!location.empty()) r.Query["location"] = {location};
    std::string body;
    c.do_(ctx, r, &body);
    UptimeReport out;
    // A month of results at a short interval is a long list: each result becomes its record as
    // soon as it is read, and the list is never held as one JSON value.
    const std::vector<std::string> path = {"data", "results"};
    // Kept apart from the report because decoding "data" below fills the whole report, its empty
    // result list included, and would overwrite records stored there earlier.
    std::vector<UptimeResult> results;
    // Has to run before the next call, which moves the body away.
    reserveList(results, body, path);
    readObjectWithList<UptimeResult>(std::move(body), path, KeptRecords<UptimeResult>{results}, "uptime results",
                                     [&](Json&& doc) {
                                         // Without a "data" member the report keeps its default
                                         // values.
                                         auto data = doc.find("data");
                                         if (data != doc.end()) data->get_to(out);  // the results stand empty
                                     });
    // Comes last, once the callback has filled the other members, so the empty list from the
    // document is replaced by the records read.
    out.Results = std::move(results);
    return out;
}

UptimeRun RunUptimeCheck(const Client& c, std::stop_token ctx, const std::string& projectID,
                         const std::string& checkID) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = checkPath(projectID, checkID) + "/run"}, &body);
    // A probe that found the target down is still a normal return value: nothing here looks at OK,
    // so the caller must.
    return decodeObject<RunAnswer>(body, "uptime probe").Data;
}

}  // namespace zelk::api
