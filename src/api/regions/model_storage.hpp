// The volume claim a region's model services keep their weights on: reading and changing it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct ModelStorage {
    std::string StorageClass{};  // empty: the cluster's default
    int64_t SizeGi = 0;
    std::string AccessMode{};  // ReadWriteMany or ReadWriteOnce
    std::string PVCName{};
    std::string Status{};
    std::optional<std::string> Message{};
    std::optional<std::string> Capacity{};  // as the bound volume reports it
};
ZELK_RECORD_DECLARE(ModelStorage)

// GET /knative-regions/{id}/model-storage.
ModelStorage GetRegionModelStorage(const Client& c, std::stop_token ctx, const std::string& regionID);
// PUT the same path with the fields given (JSON key to value).
ModelStorage UpdateModelStorage(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::map<std::string, Json>& fields);

}  // namespace zelk::api
