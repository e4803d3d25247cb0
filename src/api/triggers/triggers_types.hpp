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
ZELK_RECORD_DECLARE(TriggerSpec)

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
ZELK_RECORD_DECLARE(TriggerDelivery)

// A server note on clean-up work that a change of the list involved.
struct TriggerCleanup {
    std::string Trigger;  // the trigger's name
    std::string Type;
    std::vector<std::string> Slots;
    std::string Publication;
    std::string Status;
    std::string Message;
};
ZELK_RECORD_DECLARE(TriggerCleanup)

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
ZELK_RECORD_DECLARE(Trigger)

// How the next deployment will run the list.
struct TriggerPlan {
    std::string Workload;
    bool Public = false;
    bool Gateway = false;
    std::string RuntimeTrigger;
    bool RequiresRedis = false;
};
ZELK_RECORD_DECLARE(TriggerPlan)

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
ZELK_RECORD_DECLARE(TriggerList)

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
ZELK_RECORD_DECLARE(TriggerInput)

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
// Headers read from an object only; a null, list or text `headers` leaves none.
void from_json(const Json& j, TriggerEvent& e);
void to_json(Json& j, const TriggerEvent& e);

// Which stored events a list asks for.
struct TriggerEventFilter {
    std::string Status;
    int64_t PerPage = 0;

    // status when set, per_page when above 0.
    std::map<std::string, std::vector<std::string>> values() const;
};

}  // namespace zelk::api
