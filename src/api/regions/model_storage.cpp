/*
 * Reads and changes the model storage of a region with a GET and a PUT on one path, both answered
 * by the full ModelStorage record.
 */
#include "api/regions/model_storage.hpp"

#include "api/decode.hpp"
#include "api/url.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(ModelStorage, F("storage_class", &ModelStorage::StorageClass), F("size_gi", &ModelStorage::SizeGi),
                   F("access_mode", &ModelStorage::AccessMode), F("pvc_name", &ModelStorage::PVCName),
                   F("status", &ModelStorage::Status), F("message", &ModelStorage::Message),
                   F("capacity", &ModelStorage::Capacity))

namespace {

std::string modelStoragePath(const std::string& regionID) {
    return "/knative-regions/" + segment(regionID) + "/model-storage";
}

}  // namespace

ModelStorage GetRegionModelStorage(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<ModelStorage>(c, ctx, {.Method = "GET", .Path = modelStoragePath(regionID)});
}

ModelStorage UpdateModelStorage(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::map<std::string, Json>& fields) {
    // The map becomes the JSON object as it stands, so just the keys the caller put in are sent.
    // To leave a setting out of the change, leave its key out of the map.
    return doObject<ModelStorage>(c, ctx, {.Method = "PUT", .Path = modelStoragePath(regionID), .Body = Json(fields)});
}

}  // namespace zelk::api
