/*
 * Builds the requests for consumers, keys, plans and usage, sends each one and decodes the answer
 * into a typed record. The path helpers make the address, withBody attaches JSON where there is
 * some, and sendData returns only the `data` member of the answer; deletions use send and drop the
 * answer. Nothing is kept between calls: the client and the stop token come in with each one, and
 * failures leave as exceptions.
 */
#include "api/gateways/consumers.hpp"

#include "api/gateways/data_answer.hpp"
#include "api/url.hpp"

namespace zelk::api {

using gateway_detail::send;
using gateway_detail::sendData;

namespace {

// Makes send pass a caught error through unsupported(); named so that the calls below do not end
// in a bare `true`.
constexpr bool kWrap = true;

// Only the id goes through segment; suffixes such as "/keys" are appended afterwards, so their
// slash stays a separator.
std::string consumerPath(const std::string& id) { return "/api-consumers/" + segment(id); }
std::string keyPath(const std::string& id) { return "/api-keys/" + segment(id); }
std::string planPath(const std::string& id) { return "/api-plans/" + segment(id); }

// Takes the request by value so that a braced temporary can be filled and moved out again in one
// expression.
Request withBody(Request r, Json body) {
    r.Body.emplace(std::move(body));
    return r;
}

Request listRequest(const std::string& path, const std::string& gatewayID) {
    Request r{.Method = "GET", .Path = path};
    if (!gatewayID.empty()) r.Query["gateway_id"] = {gatewayID};
    return r;
}

}  // namespace

std::vector<APIConsumer> ListAPIConsumers(const Client& c, std::stop_token ctx, const std::string& gatewayID) {
    return sendData<std::vector<APIConsumer>>(c, ctx, listRequest("/api-consumers", gatewayID), kWrap);
}

APIConsumer GetAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendData<APIConsumer>(c, ctx, {.Method = "GET", .Path = consumerPath(id)}, kWrap);
}

APIConsumer CreateAPIConsumer(const Client& c, std::stop_token ctx, const APIConsumerInput& in) {
    return sendData<APIConsumer>(c, ctx, withBody({.Method = "POST", .Path = "/api-consumers"}, Json(in)), kWrap);
}

APIConsumer UpdateAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes) {
    return sendData<APIConsumer>(c, ctx, withBody({.Method = "PATCH", .Path = consumerPath(id)}, changes), kWrap);
}

void DeleteAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id) {
    send(c, ctx, {.Method = "DELETE", .Path = consumerPath(id)}, kWrap);
}

std::vector<APIKey> ListAPIKeys(const Client& c, std::stop_token ctx, const std::string& consumerID) {
    return sendData<std::vector<APIKey>>(c, ctx, {.Method = "GET", .Path = consumerPath(consumerID) + "/keys"},
                                         kWrap);
}

APIKey CreateAPIKey(const Client& c, std::stop_token ctx, const std::string& consumerID, const APIKeyInput& in) {
    return sendData<APIKey>(c, ctx, withBody({.Method = "POST", .Path = consumerPath(consumerID) + "/keys"}, Json(in)),
                            kWrap);
}

APIKey UpdateAPIKey(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes) {
    return sendData<APIKey>(c, ctx, withBody({.Method = "PATCH", .Path = keyPath(id)}, changes), kWrap);
}

APIKey RotateAPIKey(const Client& c, std::stop_token ctx, const std::string& id,
                    const std::optional<int64_t>& overlapMinutes) {
    // Starts as an object so that `{}` is sent when no overlap is given. The test is on the
    // optional, not on its value: 0 is sent as {"overlap_minutes":0}.
    Json body = Json::object();
    if (overlapMinutes) body["overlap_minutes"] = *overlapMinutes;
    return sendData<APIKey>(c, ctx, withBody({.Method = "POST", .Path = keyPath(id) + "/rotate"}, std::move(body)),
                            kWrap);
}

APIKey RevokeAPIKey(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendData<APIKey>(c, ctx, {.Method = "POST", .Path = keyPath(id) + "/revoke"}, kWrap);
}

std::vector<APIPlan> ListAPIPlans(const Client& c, std::stop_token ctx, const std::string& gatewayID) {
    return sendData<std::vector<APIPlan>>(c, ctx, listRequest("/api-plans", gatewayID), kWrap);
}

APIPlan CreateAPIPlan(const Client& c, std::stop_token ctx, const APIPlanInput& in) {
    return sendData<APIPlan>(c, ctx, withBody({.Method = "POST", .Path = "/api-plans"}, Json(in)), kWrap);
}

APIPlan UpdateAPIPlan(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes) {
    return sendData<APIPlan>(c, ctx, withBody({.Method = "PATCH", .Path = planPath(id)}, changes), kWrap);
}

void DeleteAPIPlan(const Client& c, std::stop_token ctx, const std::string& id) {
    send(c, ctx, {.Method = "DELETE", .Path = planPath(id)}, kWrap);
}

APIUsage GetAPIUsage(const Client& c, std::stop_token ctx, const APIUsageFilter& f) {
    Request r{.Method = "GET", .Path = "/api-usage"};
    // The pairs hold pointers to the filter's strings, so listing them copies none of the texts.
    // With only GatewayID and GroupBy filled, the query gets just gateway_id and group_by.
    for (const auto& [key, value] : {std::pair{"gateway_id", &f.GatewayID}, std::pair{"consumer_id", &f.ConsumerID},
                                     std::pair{"key_id", &f.KeyID}, std::pair{"route_id", &f.RouteID},
                                     std::pair{"from", &f.From}, std::pair{"to", &f.To},
                                     std::pair{"group_by", &f.GroupBy}})
        if (!value->empty()) r.Query[key] = {*value};
    // sendData would return just the `data` rows and lose from, to and totals, so the whole body
    // is decoded. The label for a decoding error is "GET /api-usage", without the query.
    return decodeObject<APIUsage>(send(c, ctx, r, kWrap), r.Method + " " + r.Path);
}

}  // namespace zelk::api
