/*
 * Maps the trigger records to and from JSON. A field table pairs each JSON key with a struct
 * member, and OmitEmpty leaves an empty member out on writing. The records nest, so reading a
 * TriggerList reads its Trigger entries, which in turn read their TriggerConfig and
 * TriggerDelivery. TriggerConfig and TriggerEvent have hand-written readers, because a config must
 * end up an object whatever arrives and a header's value may be a list.
 */
#include "api/triggers/triggers_types.hpp"

#include "api/decode.hpp"
#include "api/types.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

// TriggerSpec writes its type even when empty, while TriggerInput further down omits an empty one;
// UpdateTrigger relies on that difference. A member without a row is neither read nor written, as
// with Trigger::Cleanup, so a new struct member needs its row here too.
ZELK_RECORD_DEFINE(TriggerSpec, F("type", &TriggerSpec::Type),
                   F("name", &TriggerSpec::Name, OmitEmpty),
                   F("enabled", &TriggerSpec::Enabled, OmitEmpty),
                   F("config", &TriggerSpec::Config, OmitEmpty),
                   F("secrets", &TriggerSpec::Secrets, OmitEmpty))
ZELK_RECORD_DEFINE(TriggerDelivery, F("concurrency", &TriggerDelivery::Concurrency),
                   F("max_retries", &TriggerDelivery::MaxRetries),
                   F("retry_backoff_seconds", &TriggerDelivery::RetryBackoffSeconds),
                   F("retry_backoff_max_seconds", &TriggerDelivery::RetryBackoffMaxSeconds))
ZELK_RECORD_DEFINE(TriggerCleanup, F("trigger", &TriggerCleanup::Trigger, OmitEmpty),
                   F("type", &TriggerCleanup::Type, OmitEmpty),
                   F("slots", &TriggerCleanup::Slots, OmitEmpty),
                   F("publication", &TriggerCleanup::Publication, OmitEmpty),
                   F("status", &TriggerCleanup::Status, OmitEmpty),
                   F("message", &TriggerCleanup::Message))
ZELK_RECORD_DEFINE(Trigger, F("id", &Trigger::ID, OmitEmpty), F("name", &Trigger::Name),
                   F("type", &Trigger::Type), F("label", &Trigger::Label, OmitEmpty),
                   F("enabled", &Trigger::Enabled), F("position", &Trigger::Position),
                   F("primary", &Trigger::Primary), F("runs_on", &Trigger::RunsOn, OmitEmpty),
                   F("config", &Trigger::Config), F("secrets", &Trigger::Secrets),
                   F("delivery", &Trigger::Delivery, OmitEmpty),
                   F("retention_days", &Trigger::RetentionDays, OmitEmpty),
                   F("url", &Trigger::URL, OmitEmpty),
                   F("has_signing_secret", &Trigger::HasSigningSecret, OmitEmpty),
                   F("effective_timezone", &Trigger::EffectiveTimezone, OmitEmpty),
                   F("created_at", &Trigger::CreatedAt, OmitEmpty),
                   F("updated_at", &Trigger::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(TriggerPlan, F("workload", &TriggerPlan::Workload),
                   F("public", &TriggerPlan::Public), F("gateway", &TriggerPlan::Gateway),
                   F("runtime_trigger", &TriggerPlan::RuntimeTrigger, OmitEmpty),
                   F("requires_redis", &TriggerPlan::RequiresRedis))
ZELK_RECORD_DEFINE(TriggerList, F("triggers", &TriggerList::Triggers),
                   F("plan", &TriggerList::Plan), F("cleanup", &TriggerList::Cleanup, OmitEmpty))
ZELK_RECORD_DEFINE(TriggerInput, F("type", &TriggerInput::Type, OmitEmpty),
                   F("name", &TriggerInput::Name, OmitEmpty),
                   F("enabled", &TriggerInput::Enabled, OmitEmpty),
                   F("position", &TriggerInput::Position, OmitEmpty),
                   F("config", &TriggerInput::Config, OmitEmpty),
                   F("secrets", &TriggerInput::Secrets, OmitEmpty))
ZELK_RECORD_FIELDS(TriggerEvent, F("id", &TriggerEvent::ID),
                   F("trigger_id", &TriggerEvent::TriggerID), F("kind", &TriggerEvent::Kind),
                   F("type", &TriggerEvent::Type), F("subject", &TriggerEvent::Subject, OmitEmpty),
                   F("delivery_id", &TriggerEvent::DeliveryID, OmitEmpty),
                   F("content_type", &TriggerEvent::ContentType, OmitEmpty),
                   F("size", &TriggerEvent::Size), F("status", &TriggerEvent::Status),
                   F("attempts", &TriggerEvent::Attempts), F("replays", &TriggerEvent::Replays),
                   F("last_error", &TriggerEvent::LastError, OmitEmpty),
                   F("received_at", &TriggerEvent::ReceivedAt, OmitEmpty),
                   F("delivered_at", &TriggerEvent::DeliveredAt, OmitEmpty),
                   F("expires_at", &TriggerEvent::ExpiresAt, OmitEmpty),
                   F("headers", &TriggerEvent::Headers, OmitEmpty),
                   F("body_base64", &TriggerEvent::BodyBase64, OmitEmpty),
                   F("body_text", &TriggerEvent::BodyText, OmitEmpty))

void to_json(Json& j, const TriggerEvent& e) { rec::write(j, e); }

void from_json(const Json& j, TriggerConfig& c) {
    // The reset comes before the kind check, so null, a list or a text leaves {} and a reused
    // record keeps no old settings. With an object, {"b":1,"a":2} is stored as {"a":2,"b":1}.
    c.Value = Json::object();
    // Keys in byte order, as every printed mapping; numbers stay exactly as received.
    if (j.is_object()) c.Value = Json(nlohmann::json(j));
}

void from_json(const Json& j, TriggerEvent& e) {
    // The table reads the other members, and "headers" is held back because its values may be
    // lists, which a map of texts cannot take directly.
    const Json headers = readExcept(j, e, "headers");
    // This must precede the early return: an event read into a used record would otherwise keep
    // the headers of the one before.
    e.Headers.clear();
    if (!headers.is_object()) return;
    for (const auto& [name, value] : headers.items()) {
        // A single value becomes its plain text, so numbers and other non-text values are accepted
        // too. Headers is a std::map, so the result is ordered by name and not as received.
        if (!value.is_array()) {
            e.Headers[name] = util::plainText(value);
            continue;
        }
        std::string joined;
        // The separator goes in front of every item but the first: ["a","b"] adds "a", then ", b",
        // giving "a, b". An empty list adds nothing, and the header stays in the map with an empty
        // text.
        for (size_t i = 0; i < value.size(); i++) joined += (i ? ", " : "") + util::plainText(value[i]);
        e.Headers[name] = joined;
    }
}

}  // namespace zelk::api
