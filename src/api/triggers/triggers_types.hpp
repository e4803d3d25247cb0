// Trigger records: one trigger of a project's whole trigger list in a request, a trigger as the
// API returns it, the answer of a list or replacement, the body of a single change, and the
// events a trigger stores.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

// One trigger in a request that replaces a project's trigger list. Secrets are write-only.
struct TriggerSpec {
    std::string Type{};
    std::string Name{};
    std::optional<bool> Enabled{};
    Json Config = Json::object();  // the trigger's settings, a text-keyed mapping
    std::map<std::string, std::string> Secrets{};
};
ZELK_RECORD(TriggerSpec, F("type", &TriggerSpec::Type), F("name", &TriggerSpec::Name, OmitEmpty),
            F("enabled", &TriggerSpec::Enabled, OmitEmpty),
            F("config", &TriggerSpec::Config, OmitEmpty),
            F("secrets", &TriggerSpec::Secrets, OmitEmpty))

// A trigger's settings as received. Always an object: a missing, null or non-object `config`
// reads as an empty one, so printed triggers show {} rather than null.
struct TriggerConfig {
    Json Value = Json::object();
};
void from_json(const Json& j, TriggerConfig& c);
inline void to_json(Json& j, const TriggerConfig& c) { j = c.Value; }

// Delivery settings of the event gateway.
struct TriggerDelivery {
    int64_t Concurrency = 0;
    int64_t MaxRetries = 0;
    int64_t RetryBackoffSeconds = 0;
    int64_t RetryBackoffMaxSeconds = 0;
};
ZELK_RECORD(TriggerDelivery, F("concurrency", &TriggerDelivery::Concurrency),
            F("max_retries", &TriggerDelivery::MaxRetries),
            F("retry_backoff_seconds", &TriggerDelivery::RetryBackoffSeconds),
            F("retry_backoff_max_seconds", &TriggerDelivery::RetryBackoffMaxSeconds))

// A server note on clean-up work that a change of the list involved.
struct TriggerCleanup {
    std::string Trigger;  // the trigger's name
    std::string Type;
    std::vector<std::string> Slots;
    std::string Publication;
    std::string Status;
    std::string Message;
};
ZELK_RECORD(TriggerCleanup, F("trigger", &TriggerCleanup::Trigger, OmitEmpty),
            F("type", &TriggerCleanup::Type, OmitEmpty),
            F("slots", &TriggerCleanup::Slots, OmitEmpty),
            F("publication", &TriggerCleanup::Publication, OmitEmpty),
            F("status", &TriggerCleanup::Status, OmitEmpty),
            F("message", &TriggerCleanup::Message))

// One trigger as the API returns it.
struct Trigger {
    std::string ID;
    std::string Name;
    std::string Type;
    std::string Label;
    bool Enabled = false;
    int64_t Position = 0;
    bool Primary = false;
    std::string RunsOn;
    TriggerConfig Config;
    std::vector<std::string> Secrets;  // names of the secrets that are set
    std::optional<TriggerDelivery> Delivery;
    std::optional<int64_t> RetentionDays;
    std::string URL;
    std::optional<bool> HasSigningSecret;
    std::string EffectiveTimezone;
    std::string CreatedAt;
    std::string UpdatedAt;
    // The clean-up notes of an update answer; never part of the JSON form.
    std::vector<TriggerCleanup> Cleanup;
};
ZELK_RECORD(Trigger, F("id", &Trigger::ID, OmitEmpty), F("name", &Trigger::Name),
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

// How the next deployment will run the list.
struct TriggerPlan {
    std::string Workload;
    bool Public = false;
    bool Gateway = false;
    std::string RuntimeTrigger;
    bool RequiresRedis = false;
};
ZELK_RECORD(TriggerPlan, F("workload", &TriggerPlan::Workload), F("public", &TriggerPlan::Public),
            F("gateway", &TriggerPlan::Gateway),
            F("runtime_trigger", &TriggerPlan::RuntimeTrigger, OmitEmpty),
            F("requires_redis", &TriggerPlan::RequiresRedis))

// The answer of the list and replace operations.
struct TriggerList {
    std::vector<Trigger> Triggers;
    TriggerPlan Plan;
    std::vector<TriggerCleanup> Cleanup;

    // The first trigger marked primary, or none.
    const Trigger* Primary() const;
    // The first trigger whose id or name equals ref exactly, or none.
    const Trigger* Find(const std::string& ref) const;
};
ZELK_RECORD(TriggerList, F("triggers", &TriggerList::Triggers), F("plan", &TriggerList::Plan),
            F("cleanup", &TriggerList::Cleanup, OmitEmpty))

// The body of a create or update; optional members are sent only when present, so a present
// Position of 0 is sent. An empty secret value asks the server to remove that secret.
struct TriggerInput {
    std::string Type{};
    std::optional<std::string> Name{};
    std::optional<bool> Enabled{};
    std::optional<int64_t> Position{};
    // None: the server keeps the configuration. An empty object is sent and empties it.
    std::optional<Json> Config{};
    std::map<std::string, std::string> Secrets{};
};
ZELK_RECORD(TriggerInput, F("type", &TriggerInput::Type, OmitEmpty),
            F("name", &TriggerInput::Name, OmitEmpty),
            F("enabled", &TriggerInput::Enabled, OmitEmpty),
            F("position", &TriggerInput::Position, OmitEmpty),
            F("config", &TriggerInput::Config, OmitEmpty),
            F("secrets", &TriggerInput::Secrets, OmitEmpty))

// One event a webhook or platform_event trigger stored. Only the answer for a single event
// carries the headers and the body.
struct TriggerEvent {
    std::string ID;
    std::string TriggerID;
    std::string Kind;
    std::string Type;
    std::string Subject;
    std::string DeliveryID;
    std::string ContentType;
    int64_t Size = 0;
    std::string Status;  // pending, delivering, delivered or failed
    int64_t Attempts = 0;
    int64_t Replays = 0;
    std::string LastError;
    std::string ReceivedAt;
    std::string DeliveredAt;
    std::string ExpiresAt;
    // The sender's headers, each as one text (a list's items joined with ", ").
    std::map<std::string, std::string> Headers;
    std::string BodyBase64;
    std::optional<std::string> BodyText;
};
ZELK_RECORD_FIELDS(TriggerEvent, F("id", &TriggerEvent::ID), F("trigger_id", &TriggerEvent::TriggerID),
                   F("kind", &TriggerEvent::Kind), F("type", &TriggerEvent::Type),
                   F("subject", &TriggerEvent::Subject, OmitEmpty),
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
// Headers read from an object only; a null, list or text `headers` leaves none.
void from_json(const Json& j, TriggerEvent& e);
inline void to_json(Json& j, const TriggerEvent& e) { rec::write(j, e); }

// Which stored events a list asks for.
struct TriggerEventFilter {
    std::string Status;
    int64_t PerPage = 0;

    // status when set, per_page when above 0.
    std::map<std::string, std::vector<std::string>> values() const;
};

}  // namespace zelk::api
