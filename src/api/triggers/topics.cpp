/*
 * Manages topics over the API and publishes messages to them. Calls that name a topic go through
 * one helper that reports a missing endpoint as an unknown topic; listing and creating name none
 * and use doOrUnsupported. Request bodies are built as JSON values, except for publishing, where
 * the text is put together by hand so that the caller's data stays byte for byte.
 */
#include "api/triggers/topics.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/types.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

// Subscriptions is listed for writing, where it goes out as a number; the reader below handles
// that member by itself.
ZELK_RECORD_FIELDS(Topic, F("id", &Topic::ID), F("name", &Topic::Name),
                   F("description", &Topic::Description, OmitEmpty),
                   F("knative_region_id", &Topic::RegionID),
                   F("region_name", &Topic::RegionName, OmitEmpty),
                   F("stream", &Topic::Stream, OmitEmpty),
                   F("created_by", &Topic::CreatedBy, OmitEmpty),
                   F("created_at", &Topic::CreatedAt, OmitEmpty),
                   F("subscriptions", &Topic::Subscriptions))

void to_json(Json& j, const Topic& t) { rec::write(j, t); }
ZELK_RECORD_DEFINE(Published, F("id", &Published::ID), F("stream_id", &Published::StreamID))

void from_json(const Json& j, Topic& t) {
    // This member comes either as a list or as a count, so it is kept out of the ordinary reading:
    // a list of three entries and the number 3 both give 3. Any other type leaves 0.
    const Json subscriptions = readExcept(j, t, "subscriptions");
    t.Subscriptions = 0;
    if (subscriptions.is_array()) t.Subscriptions = static_cast<int64_t>(subscriptions.size());
    else if (util::isNumber(subscriptions))
        rec::as_member("subscriptions", [&] { rec::read_integer(subscriptions, t.Subscriptions); });
}

namespace {

std::string topicPath(const std::string& ref) { return "/topics/" + segment(ref); }

void doTopic(const Client& c, std::stop_token ctx, const Request& r, Target body,
             const std::string& ref) {
    try {
        c.do_(ctx, r, body);
    } catch (const std::exception& e) {
        // The reference serves only for the message. Other failures are rethrown with their own
        // type.
        if (isMissingEndpoint(e)) throw NotFoundError("topic", ref);
        throw;
    }
}

}  // namespace

std::vector<Topic> ListTopics(const Client& c, std::stop_token ctx) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = "/topics"}, &body);
    return decodeList<Topic>(body, "topics");
}

Topic CreateTopic(const Client& c, std::stop_token ctx, const std::string& name,
                  const std::string& regionID, const std::string& description) {
    Json in = {{"name", name}, {"knative_region_id", regionID}};
    // An empty description is left out here, whereas the region is sent even when empty.
    if (!description.empty()) in["description"] = description;
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "POST", .Path = "/topics", .Body = in}, &body);
    return decodeData<Topic>(body, "topic");
}

Topic GetTopic(const Client& c, std::stop_token ctx, const std::string& ref) {
    std::string body;
    doTopic(c, ctx, {.Method = "GET", .Path = topicPath(ref)}, &body, ref);
    return decodeData<Topic>(body, "topic");
}

Topic UpdateTopicDescription(const Client& c, std::stop_token ctx, const std::string& ref,
                             const std::string& description) {
    Json in = Json::object();
    // An empty description is sent as null and not left out, so the request still names the member
    // it changes.
    in["description"] = description.empty() ? Json(nullptr) : Json(description);
    std::string body;
    doTopic(c, ctx, {.Method = "PATCH", .Path = topicPath(ref), .Body = in}, &body, ref);
    return decodeData<Topic>(body, "topic");
}

void DeleteTopic(const Client& c, std::stop_token ctx, const std::string& ref) {
    // The empty target means that no answer text is collected.
    doTopic(c, ctx, {.Method = "DELETE", .Path = topicPath(ref)}, {}, ref);
}

Published PublishTopic(const Client& c, std::stop_token ctx, const std::string& ref,
                       const PublishInput& in) {
    // The data goes out as written: re-encoding it could change numbers the JSON reader holds
    // as doubles.
    Json rest = Json::object();
    if (!in.ContentType.empty()) rest["content_type"] = in.ContentType;
    if (!in.Type.empty()) rest["type"] = in.Type;
    if (!in.Subject.empty()) rest["subject"] = in.Subject;
    if (!in.ID.empty()) rest["id"] = in.ID;
    // Data must already be JSON text, because it is inserted without being parsed; an empty one
    // becomes null. The object stays open here for the members that may follow.
    std::string payload = "{\"data\":" + (in.Data.empty() ? std::string("null") : in.Data);
    // Dropping the first character removes the opening brace of the encoded rest: data 1 and type
    // "a" give {"data":1 and then ,"type":"a"}, whose last brace closes the whole. With no other
    // members the brace is added alone, since a comma would break the JSON.
    if (!rest.empty()) payload += "," + util::encodeJSON(rest, {.escapeHTML = false}).substr(1);
    else payload += "}";
    std::string body;
    // Sent as raw text, so the content type is given explicitly.
    doTopic(c, ctx,
            {.Method = "POST", .Path = topicPath(ref) + "/publish", .Raw = payload,
             .ContentType = "application/json"},
            &body, ref);
    return decodeData<Published>(body, "publish answer");
}

}  // namespace zelk::api
