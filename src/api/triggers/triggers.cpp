/*
 * Sends the requests for a project's triggers and their stored events, and turns the answers into
 * records. A call builds its path with triggersPath or eventsPath and sends it through
 * doOrUnsupported when the path stops at the project's list, or through doTrigger when it names a
 * trigger or an event. The body filled by the request then goes to a decoder, and the answer
 * structs here match the JSON envelopes around the records. FindTrigger makes no request of its
 * own kind: it lists and searches. Nothing is kept between calls, and failures leave as
 * exceptions.
 */
#include "api/triggers/triggers.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "util/json_text.hpp"
#include "api/types.hpp"

namespace zelk::api {

std::map<std::string, std::vector<std::string>> TriggerEventFilter::values() const {
    std::map<std::string, std::vector<std::string>> q;
    // Unset members add no key, so a default filter gives an empty map. Status "failed" with
    // PerPage 20 gives status=failed and per_page=20; a negative PerPage is dropped like 0.
    if (!Status.empty()) q["status"] = {Status};
    if (PerPage > 0) q["per_page"] = {std::to_string(PerPage)};
    return q;
}

// The pointer refers into Triggers, so it is good only while this list lives and its vector is not
// changed.
const Trigger* TriggerList::Primary() const {
    for (const auto& t : Triggers)
        if (t.Primary) return &t;
    return nullptr;
}

// Id and name are compared in one pass, so list order decides: an earlier trigger named "x" wins
// over a later one whose id is "x". Nothing is trimmed here; FindTrigger does that before it
// calls.
const Trigger* TriggerList::Find(const std::string& ref) const {
    for (const auto& t : Triggers)
        if (t.ID == ref || t.Name == ref) return &t;
    return nullptr;
}

namespace {

// The answer holds the triggers under "data", while TriggerList's own JSON form calls them
// "triggers". That is why decodeTriggerList reads this struct first and moves its members over.
struct TriggerListAnswer {
    std::vector<Trigger> Data;
    TriggerPlan Plan;
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD_DEFINE(TriggerListAnswer, F("data", &TriggerListAnswer::Data),
                   F("plan", &TriggerListAnswer::Plan), F("cleanup", &TriggerListAnswer::Cleanup))

struct TriggerAnswer {
    Trigger Data;
    // The notes stand beside "data" in the answer and Trigger's field table has no row for them,
    // so UpdateTrigger has to move them into the trigger itself.
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD_DEFINE(TriggerAnswer, F("data", &TriggerAnswer::Data),
                   F("cleanup", &TriggerAnswer::Cleanup))

struct CleanupAnswer {
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD_DEFINE(CleanupAnswer, F("cleanup", &CleanupAnswer::Cleanup))


std::string triggersPath(const std::string& projectID) {
    return projectPath(projectID, "/triggers");
}


// Sends r; a 404 means the named thing is unknown (an older server looks the same).
void doTrigger(const Client& c, std::stop_token ctx, const Request& r, std::string* body,
               const std::string& ref, const std::string& kind = "trigger") {
    try {
        c.do_(ctx, r, body);
    } catch (const std::exception& e) {
        // Only a missing endpoint is translated. The bare throw below passes any other exception
        // on with its own type, where "throw e" would cut it down to std::exception.
        if (isMissingEndpoint(e)) throw NotFoundError(kind, ref);
        throw;
    }
}

std::string eventsPath(const std::string& projectID, const std::string& trigger) {
    return triggersPath(projectID) + "/" + segment(trigger) + "/events";
}

struct ReplayedAnswer {
    int64_t Replayed = 0;
};
ZELK_RECORD_DEFINE(ReplayedAnswer, F("replayed", &ReplayedAnswer::Replayed))

std::string trimBlanks(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    // A text of blanks alone must leave here, since substr throws when its start is npos.
    // Otherwise the length counts both ends: " web " has b = 1 and its last non-blank at 3, so 3 -
    // 1 + 1 = 3 characters are kept.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

TriggerList decodeTriggerList(const std::string& body) {
    auto a = decodeObject<TriggerListAnswer>(body, "triggers");
    return TriggerList{std::move(a.Data), std::move(a.Plan), std::move(a.Cleanup)};
}

TriggerList ListTriggers(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = triggersPath(projectID)}, &body);
    return decodeTriggerList(body);
}

Trigger FindTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                    const std::string& ref) {
    auto list = ListTriggers(c, ctx, projectID);
    // t points into the local list, so the trigger is copied out before the list goes away.
    if (auto t = list.Find(trimBlanks(ref))) return *t;
    throw NotFoundError("trigger", ref);
}

Trigger CreateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const TriggerInput& in) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "POST", .Path = triggersPath(projectID), .Body = Json(in)},
                    &body);
    // Just the trigger is returned; clean-up notes in a create answer are dropped, unlike in
    // UpdateTrigger.
    return decodeObject<TriggerAnswer>(body, "trigger").Data;
}

Trigger UpdateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const std::string& ref, TriggerInput in) {
    // The input is taken by value, so clearing the type leaves the caller's copy alone.
    // TriggerInput omits an empty type when written, which keeps the key out of the PATCH body.
    in.Type.clear();
    std::string body;
    doTrigger(c, ctx,
              {.Method = "PATCH", .Path = triggersPath(projectID) + "/" + segment(ref), .Body = Json(in)},
              &body, ref);
    auto a = decodeObject<TriggerAnswer>(body, "trigger");
    a.Data.Cleanup = std::move(a.Cleanup);
    // A member of a local is not moved by a plain return, so without std::move the whole trigger
    // would be copied.
    return std::move(a.Data);
}

std::vector<TriggerCleanup> DeleteTrigger(const Client& c, std::stop_token ctx,
                                          const std::string& projectID, const std::string& ref) {
    std::string body;
    doTrigger(c, ctx, {.Method = "DELETE", .Path = triggersPath(projectID) + "/" + segment(ref)},
              &body, ref);
    return decodeObject<CleanupAnswer>(body, "trigger").Cleanup;
}

TriggerList ReplaceTriggers(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::vector<TriggerSpec>& specs) {
    // Starting from an array makes empty specs go out as "triggers": [] and not as null.
    // TriggerSpec has no position member, so the order of this array is the only order the request
    // carries.
    Json list = Json::array();
    for (const auto& s : specs) list.push_back(Json(s));
    Json payload = Json::object();
    payload["triggers"] = std::move(list);
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "PUT", .Path = triggersPath(projectID), .Body = payload},
                    &body);
    return decodeTriggerList(body);
}

std::vector<TriggerEvent> ListTriggerEvents(const Client& c, std::stop_token ctx,
                                            const std::string& projectID, const std::string& trigger,
                                            const TriggerEventFilter& f, Page* page) {
    std::string body;
    doTrigger(c, ctx, {.Method = "GET", .Path = eventsPath(projectID, trigger), .Query = f.values()},
              &body, trigger, "trigger with stored events");
    return decodeList<TriggerEvent>(body, "trigger events", page);
}

TriggerEvent GetTriggerEvent(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& trigger, const std::string& event) {
    std::string body;
    // The path names both a trigger and an event, but doTrigger takes one reference. A 404 caused
    // by an unknown trigger is therefore also reported as the event not being found.
    doTrigger(c, ctx, {.Method = "GET", .Path = eventsPath(projectID, trigger) + "/" + segment(event)},
              &body, event, "trigger event");
    return decodeData<TriggerEvent>(body, "trigger event");
}

TriggerEvent ReplayTriggerEvent(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const std::string& trigger, const std::string& event) {
    std::string body;
    doTrigger(c, ctx,
              {.Method = "POST", .Path = eventsPath(projectID, trigger) + "/" + segment(event) + "/replay"},
              &body, event, "trigger event");
    return decodeData<TriggerEvent>(body, "trigger event");
}

int64_t ReplayTriggerEvents(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& trigger, const std::string& status) {
    std::string body;
    // Without an event segment the path addresses the trigger's events together, so the error
    // names the trigger and not an event. The status is sent as given, with no check of its value
    // here.
    doTrigger(c, ctx,
              {.Method = "POST", .Path = eventsPath(projectID, trigger) + "/replay",
               .Body = Json{{"status", status}}},
              &body, trigger, "trigger with stored events");
    return decodeObject<ReplayedAnswer>(body, "trigger events").Replayed;
}

}  // namespace zelk::api
