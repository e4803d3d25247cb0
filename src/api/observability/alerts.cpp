/*
 * Manages alert channels and alert rules and reads the events and deliveries that come from them.
 * Most functions build a request and hand it to dataOf, which sends it and unwraps the record or
 * list under the answer's data member. Channels and rules can be looked up by id or name, which
 * fetches the full list and searches it locally; updates, deletions and tests take the id itself.
 * Nothing is cached, so each lookup makes a new request.
 */
#include "api/observability/alerts.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"

namespace zelk::api {

// Each F ties a JSON member to a field. In the two input records every member is marked OmitEmpty,
// so what the caller leaves unset is not sent. A new input field needs the same mark, or updates
// would start sending it unasked.
ZELK_RECORD_DEFINE(AlertChannel, F("id", &AlertChannel::ID), F("name", &AlertChannel::Name),
                   F("type", &AlertChannel::Type), F("config", &AlertChannel::Config),
                   F("is_enabled", &AlertChannel::IsEnabled),
                   F("last_test_at", &AlertChannel::LastTestAt, OmitEmpty),
                   F("last_test_ok", &AlertChannel::LastTestOK, OmitEmpty),
                   F("last_test_error", &AlertChannel::LastTestError, OmitEmpty),
                   F("created_at", &AlertChannel::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(AlertChannelInput, F("name", &AlertChannelInput::Name, OmitEmpty),
                   F("type", &AlertChannelInput::Type, OmitEmpty), F("config", &AlertChannelInput::Config, OmitEmpty),
                   F("is_enabled", &AlertChannelInput::IsEnabled, OmitEmpty))
ZELK_RECORD_DEFINE(AlertChannelTest, F("ok", &AlertChannelTest::OK),
                   F("response_code", &AlertChannelTest::ResponseCode, OmitEmpty),
                   F("error", &AlertChannelTest::Error, OmitEmpty), F("channel", &AlertChannelTest::Channel))
ZELK_RECORD_DEFINE(AlertRule, F("id", &AlertRule::ID), F("name", &AlertRule::Name), F("type", &AlertRule::Type),
                   F("project_id", &AlertRule::ProjectID, OmitEmpty), F("region_id", &AlertRule::RegionID, OmitEmpty),
                   F("params", &AlertRule::Params), F("severity", &AlertRule::Severity),
                   F("cooldown_minutes", &AlertRule::CooldownMinutes), F("channel_ids", &AlertRule::ChannelIDs),
                   F("is_enabled", &AlertRule::IsEnabled), F("state", &AlertRule::State),
                   F("last_value", &AlertRule::LastValue, OmitEmpty),
                   F("last_evaluated_at", &AlertRule::LastEvaluatedAt, OmitEmpty),
                   F("last_fired_at", &AlertRule::LastFiredAt, OmitEmpty))
ZELK_RECORD_DEFINE(AlertRuleInput, F("name", &AlertRuleInput::Name, OmitEmpty),
                   F("type", &AlertRuleInput::Type, OmitEmpty), F("project_id", &AlertRuleInput::ProjectID, OmitEmpty),
                   F("region_id", &AlertRuleInput::RegionID, OmitEmpty), F("params", &AlertRuleInput::Params, OmitEmpty),
                   F("severity", &AlertRuleInput::Severity, OmitEmpty),
                   F("cooldown_minutes", &AlertRuleInput::CooldownMinutes, OmitEmpty),
                   F("channel_ids", &AlertRuleInput::ChannelIDs, OmitEmpty),
                   F("is_enabled", &AlertRuleInput::IsEnabled, OmitEmpty))
ZELK_RECORD_DEFINE(AlertEvent, F("id", &AlertEvent::ID), F("alert_rule_id", &AlertEvent::AlertRuleID, OmitEmpty),
                   F("type", &AlertEvent::Type), F("severity", &AlertEvent::Severity),
                   F("status", &AlertEvent::Status), F("title", &AlertEvent::Title),
                   F("message", &AlertEvent::Message, OmitEmpty), F("data", &AlertEvent::Data, OmitEmpty),
                   F("project_id", &AlertEvent::ProjectID, OmitEmpty), F("fired_at", &AlertEvent::FiredAt, OmitEmpty),
                   F("resolved_at", &AlertEvent::ResolvedAt, OmitEmpty))
ZELK_RECORD_DEFINE(AlertDeliveryEvent, F("title", &AlertDeliveryEvent::Title),
                   F("severity", &AlertDeliveryEvent::Severity), F("status", &AlertDeliveryEvent::Status))
ZELK_RECORD_DEFINE(AlertDelivery, F("id", &AlertDelivery::ID),
                   F("alert_event_id", &AlertDelivery::AlertEventID, OmitEmpty),
                   F("alert_channel_id", &AlertDelivery::AlertChannelID),
                   F("channel_name", &AlertDelivery::ChannelName, OmitEmpty),
                   F("channel_type", &AlertDelivery::ChannelType, OmitEmpty), F("kind", &AlertDelivery::Kind),
                   F("status", &AlertDelivery::Status), F("attempts", &AlertDelivery::Attempts),
                   F("response_code", &AlertDelivery::ResponseCode, OmitEmpty),
                   F("last_error", &AlertDelivery::LastError, OmitEmpty),
                   F("next_attempt_at", &AlertDelivery::NextAttemptAt, OmitEmpty),
                   F("sent_at", &AlertDelivery::SentAt, OmitEmpty), F("created_at", &AlertDelivery::CreatedAt, OmitEmpty),
                   F("event", &AlertDelivery::Event, OmitEmpty))
ZELK_RECORD_DEFINE(AlertDeliveryLog, F("deliveries", &AlertDeliveryLog::Deliveries),
                   F("page", &AlertDeliveryLog::Paging))

namespace {

// Answers carry the record or the list in `data`; a missing or null list reads as empty.
template <class T>
struct DataAnswer {
    // Keeps its default when the answer has no data: an empty list, or a record with default
    // fields.
    T Data;
};
template <class T>
void from_json(const Json& j, DataAnswer<T>& v) {
    // A null answer is treated like one without data. Any other value that is not an object, such
    // as a bare array, is a type error.
    if (!j.is_object()) {
        if (j.is_null()) return;
        throw rec::typeError("object", j);
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) it->get_to(v.Data);
}

// Sends the request and returns what its answer holds under data. T chooses between a single
// record and a list, and what labels the answer for the decoder.
template <class T>
T dataOf(const Client& c, std::stop_token ctx, const Request& r, const std::string& what) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeObject<DataAnswer<T>>(body, what).Data;
}

const std::string kChannels = "/observability/alert-channels";
const std::string kRules = "/observability/alert-rules";

// Alert channels and rules share their lookup: an exact id first, then the first name that
// matches ignoring case.
template <class T>
const T* pickByIDOrName(const std::vector<T>& items, const std::string& ref) {
    // The ids are searched through the whole list before any name is looked at. For "b7", an item
    // with the id "b7" wins even if an earlier one is named "B7".
    for (const auto& it : items)
        if (it.ID == ref) return &it;
    // Names need not be unique for this search; among several that match, the order of the list
    // decides.
    for (const auto& it : items)
        if (EqualFold(it.Name, ref)) return &it;
    // Null means no match. A pointer returned above points into items and is valid only as long as
    // that vector is alive and unchanged.
    return nullptr;
}

}  // namespace

std::vector<AlertChannel> ListAlertChannels(const Client& c, std::stop_token ctx) {
    return dataOf<std::vector<AlertChannel>>(c, ctx, {.Method = "GET", .Path = kChannels}, "alert channels");
}

// The result points into channels, so the caller must keep that list for as long as it uses the
// pointer.
const AlertChannel* PickAlertChannel(const std::vector<AlertChannel>& channels, const std::string& ref) {
    return pickByIDOrName(channels, ref);
}

static AlertChannel findAlertChannelAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    auto channels = ListAlertChannels(c, ctx);
    // Returns a copy, because found points into the local list, which is gone once the function
    // returns.
    if (const auto* found = PickAlertChannel(channels, ref)) return *found;
    throw NotFoundError("alert channel", ref);
}

// What a lookup finds is acted on by its id.
AlertChannel FindAlertChannel(const Client& c, std::stop_token ctx, const std::string& ref) {
    // A match by name says nothing about the id, so it goes through requireID before a caller puts
    // it into a path.
    return requireID(findAlertChannelAnswer(c, ctx, ref), "alert channel");
}

AlertChannel CreateAlertChannel(const Client& c, std::stop_token ctx, const AlertChannelInput& in) {
    Request r{.Method = "POST", .Path = kChannels};
    // The input record is converted to JSON here, and its empty members drop out in the process.
    r.Body.emplace(in);
    return dataOf<AlertChannel>(c, ctx, r, "alert channel");
}

AlertChannel UpdateAlertChannel(const Client& c, std::stop_token ctx, const std::string& id, AlertChannelInput in) {
    // The type is never sent with an update: once reset, it is left out of the body, and a type
    // the caller had set is dropped silently. in is passed by value, so the caller's own record
    // keeps it.
    in.Type.reset();
    Request r{.Method = "PUT", .Path = kChannels + "/" + segment(id)};
    r.Body.emplace(in);
    return dataOf<AlertChannel>(c, ctx, r, "alert channel");
}

// Takes an id and not a name; a name has to be resolved with FindAlertChannel first.
void DeleteAlertChannel(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = kChannels + "/" + segment(id)});
}

// The request carries no body. How the test went is read from the returned record, while an
// exception means that the request or its decoding failed.
AlertChannelTest TestAlertChannel(const Client& c, std::stop_token ctx, const std::string& id) {
    return dataOf<AlertChannelTest>(c, ctx, {.Method = "POST", .Path = kChannels + "/" + segment(id) + "/test"},
                                    "alert channel test");
}

std::vector<AlertRule> ListAlertRules(const Client& c, std::stop_token ctx) {
    return dataOf<std::vector<AlertRule>>(c, ctx, {.Method = "GET", .Path = kRules}, "alert rules");
}

static AlertRule findAlertRuleAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    auto rules = ListAlertRules(c, ctx);
    // Follows the same order as for channels, the id before the name, and copies the match out of
    // the local list.
    if (const auto* found = pickByIDOrName(rules, ref)) return *found;
    throw NotFoundError("alert rule", ref);
}

// What a lookup finds is acted on by its id.
AlertRule FindAlertRule(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findAlertRuleAnswer(c, ctx, ref), "alert rule");
}

AlertRule CreateAlertRule(const Client& c, std::stop_token ctx, const AlertRuleInput& in) {
    Request r{.Method = "POST", .Path = kRules};
    r.Body.emplace(in);
    return dataOf<AlertRule>(c, ctx, r, "alert rule");
}

AlertRule UpdateAlertRule(const Client& c, std::stop_token ctx, const std::string& id, AlertRuleInput in) {
    // As with channels, an update leaves the type out, and only this function's copy of the input
    // is changed.
    in.Type.reset();
    Request r{.Method = "PUT", .Path = kRules + "/" + segment(id)};
    r.Body.emplace(in);
    return dataOf<AlertRule>(c, ctx, r, "alert rule");
}

void DeleteAlertRule(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = kRules + "/" + segment(id)});
}

std::vector<AlertEvent> ListAlertEvents(const Client& c, std::stop_token ctx, const std::string& status) {
    Request r{.Method = "GET", .Path = "/observability/alert-events"};
    // An empty status adds no query member at all, so the list is not filtered by it.
    if (!status.empty()) r.Query["status"] = {status};
    return dataOf<std::vector<AlertEvent>>(c, ctx, r, "alert events");
}

AlertDeliveryLog ListAlertDeliveries(const Client& c, std::stop_token ctx, const std::string& channelID,
                                     const std::string& status) {
    Request r{.Method = "GET", .Path = "/observability/alert-deliveries"};
    // The two filters are independent: either, both or neither can be sent.
    if (!channelID.empty()) r.Query["channel_id"] = {channelID};
    if (!status.empty()) r.Query["status"] = {status};
    std::string body;
    c.do_(ctx, r, &body);
    AlertDeliveryLog out;
    // The page record stands beside the list in the answer, and dataOf would lose it. decodeList
    // therefore reads the body directly and fills out.Paging along with the deliveries.
    out.Deliveries = decodeList<AlertDelivery>(body, "alert deliveries", &out.Paging);
    return out;
}

AlertDelivery RetryAlertDelivery(const Client& c, std::stop_token ctx, const std::string& id) {
    Request r{.Method = "POST", .Path = "/observability/alert-deliveries/" + segment(id) + "/retry"};
    try {
        return dataOf<AlertDelivery>(c, ctx, r, "alert delivery");
    } catch (const std::exception& e) {
        // A not-found answer is turned into an error that names the delivery's id.
        if (IsNotFound(e)) throw NotFoundError("alert delivery", id);
        // A bare throw passes on the original exception with its full type; throwing e would cut
        // it down to std::exception.
        throw;
    }
}

}  // namespace zelk::api
