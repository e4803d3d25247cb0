// The model library client: Hub search and descriptions, serving engines, the organization's
// Hub token, the library's models with their lookup by name, id or Hub id, and the offline
// copies of a model in regions with the wait for one to be ready.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/models/models_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// The hits of one page and the cursor of the next (empty on the last page).
std::pair<std::vector<HubModel>, std::string> SearchHub(const Client& c, std::stop_token ctx, const HubSearch& s);
HubModelInfo HubInfo(const Client& c, std::stop_token ctx, const std::string& hubID, const std::string& revision,
                     const std::string& regionID);
EngineCatalog ModelEngines(const Client& c, std::stop_token ctx);
HubTokenStatus HubToken(const Client& c, std::stop_token ctx);
// The token goes in the body only; `validate` asks the platform to check it with the Hub first.
HubTokenStatus SetHubToken(const Client& c, std::stop_token ctx, const std::string& token, bool validate);
void DeleteHubToken(const Client& c, std::stop_token ctx);

std::vector<AIModel> ListModels(const Client& c, std::stop_token ctx);
AIModel GetModel(const Client& c, std::stop_token ctx, const std::string& id);
// An empty Source is sent as "hub".
AIModel AddModel(const Client& c, std::stop_token ctx, AddModelInput in);
AIModel UpdateModel(const Client& c, std::stop_token ctx, const std::string& id, const UpdateModelInput& in);
void DeleteModel(const Client& c, std::stop_token ctx, const std::string& id);

// A library id is fetched first (a 404 falls through to the list); then the first model whose
// name or id is the reference exactly, else the one model with that Hub id. Several models
// with the Hub id fail naming them; none is a NotFoundError of kind "model".
AIModel FindModel(const Client& c, std::stop_token ctx, const std::string& ref);

std::vector<ModelSnapshot> ListSnapshots(const Client& c, std::stop_token ctx, const std::string& modelID);
ModelSnapshot CreateSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID,
                             const std::string& regionID);
void DeleteSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& snapshotID);
std::string SnapshotLogs(const Client& c, std::stop_token ctx, const std::string& modelID,
                         const std::string& snapshotID);

// Polls the model's copies until the awaited one is ready (10 minutes and 2 seconds by
// default). Throws FailedError ("failed", "deleting"), TimeoutError, the cancellation, a
// NotFoundError of kind "snapshot" when the copy left the list, or a request's error; `last`
// receives every copy seen, so the caller can show it after a failure.
ModelSnapshot WaitSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID,
                           const std::string& snapshotID, const WaitOptions& o,
                           std::optional<ModelSnapshot>* last = nullptr);

}  // namespace zelk::api
