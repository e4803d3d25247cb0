// Consumers of the gateways' API, their keys, plans, and the usage the gateways measured.
// Every error passes through `unsupported` (gateways.hpp): a 404 is the not-supported error.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/gateways/gateways_types.hpp"

namespace zelk::api {

class Client;

// GET /api-consumers[?gateway_id=]: with a gateway, its consumers and the organisation's.
std::vector<APIConsumer> ListAPIConsumers(const Client& c, std::stop_token ctx, const std::string& gatewayID);
APIConsumer GetAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id);
APIConsumer CreateAPIConsumer(const Client& c, std::stop_token ctx, const APIConsumerInput& in);
// PATCH /api-consumers/{id} with the body as given (null clears a member).
APIConsumer UpdateAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes);
void DeleteAPIConsumer(const Client& c, std::stop_token ctx, const std::string& id);

std::vector<APIKey> ListAPIKeys(const Client& c, std::stop_token ctx, const std::string& consumerID);
// POST /api-consumers/{id}/keys: the new key with its secret, which no later answer repeats.
APIKey CreateAPIKey(const Client& c, std::stop_token ctx, const std::string& consumerID, const APIKeyInput& in);
APIKey UpdateAPIKey(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes);
// POST /api-keys/{id}/rotate with overlap_minutes when given (the server's default otherwise).
APIKey RotateAPIKey(const Client& c, std::stop_token ctx, const std::string& id,
                    const std::optional<int64_t>& overlapMinutes);
APIKey RevokeAPIKey(const Client& c, std::stop_token ctx, const std::string& id);

// GET /api-plans[?gateway_id=]: with a gateway, its plans and the organisation's.
std::vector<APIPlan> ListAPIPlans(const Client& c, std::stop_token ctx, const std::string& gatewayID);
APIPlan CreateAPIPlan(const Client& c, std::stop_token ctx, const APIPlanInput& in);
APIPlan UpdateAPIPlan(const Client& c, std::stop_token ctx, const std::string& id, const Json& changes);
void DeleteAPIPlan(const Client& c, std::stop_token ctx, const std::string& id);

// GET /api-usage with the filter's non-empty members; the answer is read whole (its own
// `data` member holds the rows).
APIUsage GetAPIUsage(const Client& c, std::stop_token ctx, const APIUsageFilter& filter);

}  // namespace zelk::api
