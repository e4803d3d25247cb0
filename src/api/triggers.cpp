/*
 * Reads and changes the triggers of a project over the API. Calls on the whole collection go
 * through doOrUnsupported, while calls on one trigger go through a helper that turns a missing
 * endpoint into a not-found error carrying the caller's reference. Answers arrive as an envelope
 * with the cleanup entries beside the data, and private records decode it before the parts are
 * handed out. Looking up one trigger fetches the list and searches it here.
 */
#include "api/triggers.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/types.hpp"

namespace zelk::api {

// Anything but an object, null and arrays included, reads as an empty object, so Value is an
// object after each read.
void from_json(const Json& j, TriggerConfig& c) {
    c.Value = Json::object();
    if (j.is_object()) c.Value = j;
}

// The result points into Triggers, so it is valid only while the list lives and is not changed;
// null when no trigger is marked.
const Trigger* TriggerList::Primary() const {
    for (const auto& t : Triggers)
        if (t.Primary) return &t;
    return nullptr;
}

// Matches the ID or the exact name and returns the first hit in list order, so an ID has no
// priority over an earlier trigger's equal name. The pointer belongs to the list.
const Trigger* TriggerList::Find(const std::string& ref) const {
    for (const auto& t : Triggers)
        if (t.ID == ref || t.Name == ref) return &t;
    return nullptr;
}

namespace {

struct TriggerListAnswer {
    std::vector<Trigger> Data;
    TriggerPlan Plan;
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD(TriggerListAnswer, F("data", &TriggerListAnswer::Data),
            F("plan", &TriggerListAnswer::Plan), F("cleanup", &TriggerListAnswer::Cleanup))

struct TriggerAnswer {
    Trigger Data;
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD(TriggerAnswer, F("data", &TriggerAnswer::Data), F("cleanup", &TriggerAnswer::Cleanup))

struct CleanupAnswer {
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD(CleanupAnswer, F("cleanup", &CleanupAnswer::Cleanup))


std::string triggersPath(const std::string& projectID) {
    return projectPath(projectID, "/triggers");
}


// Sends r; a 404 means the trigger is unknown (an older server looks the same).
void doTrigger(const Client& c, std::stop_token ctx, const Request& r, std::string* body,
               const std::string& ref) {
    try {
        c.do_(ctx, r, body);
    } catch (const std::exception& e) {
        // Only this failure is replaced; the bare throw passes others on with their own type.
        if (isMissingEndpoint(e)) throw NotFoundError("trigger", ref);
        throw;
    }
}

std::string trimBlanks(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    // A blank text must end here, because substr would throw on a start of npos.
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
    // Returns a copy, since the list is gone after the return. Blanks around the reference are
    // ignored in the search, but the error repeats it as given.
    if (auto t = list.Find(trimBlanks(ref))) return *t;
    throw NotFoundError("trigger", ref);
}

Trigger CreateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const TriggerInput& in) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "POST", .Path = triggersPath(projectID), .Body = Json(in)},
                    &body);
    return decodeObject<TriggerAnswer>(body, "trigger").Data;
}

Trigger UpdateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const std::string& ref, TriggerInput in) {
    // The input is taken by value, so clearing the type leaves the caller's own input as it was.
    in.Type.clear();
    std::string body;
    doTrigger(c, ctx,
              {.Method = "PATCH", .Path = triggersPath(projectID) + "/" + segment(ref), .Body = Json(in)},
              &body, ref);
    auto a = decodeObject<TriggerAnswer>(body, "trigger");
    // The cleanup entries sit beside the trigger in the answer and are moved into it, so the
    // caller gets both in one value.
    a.Data.Cleanup = std::move(a.Cleanup);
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
    // Started as an array so that no specs at all still sends {"triggers": []} and not null.
    Json list = Json::array();
    for (const auto& s : specs) list.push_back(Json(s));
    Json payload = Json::object();
    payload["triggers"] = std::move(list);
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "PUT", .Path = triggersPath(projectID), .Body = payload},
                    &body);
    return decodeTriggerList(body);
}

}  // namespace zelk::api
