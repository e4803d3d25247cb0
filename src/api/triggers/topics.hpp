// The organisation's fan-out topics: records, listing, creating, changing, deleting and
// publishing an event to every project that subscribes with a topic trigger.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct Topic {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string RegionID;
    std::string RegionName;
    std::string Stream;
    std::string CreatedBy;
    std::string CreatedAt;
    int64_t Subscriptions = 0;  // topic triggers on it
};
// `subscriptions` is a count or the list itself (its length); anything else reads as 0.
void from_json(const Json& j, Topic& t);
void to_json(Json& j, const Topic& t);

// The body of a publish. Data is one JSON text; empty is sent as null.
struct PublishInput {
    std::string Data;
    std::string ContentType;
    std::string Type;
    std::string Subject;
    std::string ID;
};

// The answer of a publish.
struct Published {
    std::string ID;
    std::string StreamID;
};
ZELK_RECORD_DECLARE(Published)

// GET /topics; never absent. A 404 is ErrNotSupported.
std::vector<Topic> ListTopics(const Client& c, std::stop_token ctx);

// POST /topics; the description only when not empty. A 404 is ErrNotSupported.
Topic CreateTopic(const Client& c, std::stop_token ctx, const std::string& name,
                  const std::string& regionID, const std::string& description);

// GET /topics/{topic}. A 404 is the NotFoundError of kind "topic" (as for the calls below).
Topic GetTopic(const Client& c, std::stop_token ctx, const std::string& ref);

// PATCH /topics/{topic}; an empty description is sent as null, which clears it.
Topic UpdateTopicDescription(const Client& c, std::stop_token ctx, const std::string& ref,
                             const std::string& description);

// DELETE /topics/{topic}.
void DeleteTopic(const Client& c, std::stop_token ctx, const std::string& ref);

// POST /topics/{topic}/publish.
Published PublishTopic(const Client& c, std::stop_token ctx, const std::string& ref,
                       const PublishInput& in);

}  // namespace zelk::api
