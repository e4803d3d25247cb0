// The data services of a region that bindings run on (kv, object, postgres): their records,
// the listing with its tolerant readers, install and uninstall, and the wait for one service.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// A boolean some answers send as true, "true", 1 or "1"; every other value reads as false and
// reading never fails. It writes as a plain boolean.
struct FlexBool {
    bool Value = false;
};
void from_json(const Json& j, FlexBool& b);
void to_json(Json& j, const FlexBool& b);

struct DataServiceHealth {
    std::string State{};
    std::string Message{};
    std::map<std::string, Json> Details{};
};
ZELK_RECORD_DECLARE(DataServiceHealth)

struct DataService {
    std::string Service{};  // kv, object, postgres, or another name the server reports
    bool Installed = false;
    std::string Mode{};
    std::string Status{};  // ready, not_installed, error, or a status while work runs
    std::string StatusMessage{};
    std::map<std::string, Json> Config{};  // kept only when the answer sends an object
    int64_t BindingsCount = 0;
    std::string UpdatedAt{};
    std::optional<DataServiceHealth> Health{};  // filled on a live read
};
void from_json(const Json& j, DataService& s);
void to_json(Json& j, const DataService& s);

struct DataServicesRedis {
    std::string Mode{};
    std::string Status{};
    bool HasPassword = false;
};
ZELK_RECORD_DECLARE(DataServicesRedis)

struct RegionDataServices {
    std::string RegionID{};
    std::string Namespace{};
    std::vector<DataService> Services{};  // the known services first, then the others by name
    std::optional<DataServicesRedis> RegionRedis{};
    bool CanManage = false;
    bool Connected = false;  // the region has a cluster connection

    // The first service of that name, or none.
    const DataService* Service(const std::string& name) const;
};
ZELK_RECORD_DECLARE(RegionDataServices)

// The answer of install and uninstall; Message is the answer's top-level message.
struct DataServiceInstall {
    std::string Service{};
    std::string Status{};
    std::string Mode{};
    std::string Message{};
};
ZELK_RECORD_DECLARE(DataServiceInstall)

// The services the commands accept, in display order.
inline constexpr std::array<std::string_view, 3> DataServiceNames{"kv", "object", "postgres"};

// GET /knative-regions/{id}/data-services, with live=1 to check the health of ready services.
RegionDataServices GetRegionDataServices(const Client& c, std::stop_token ctx, const std::string& regionID,
                                         bool live);
// POST /knative-regions/{id}/data-services/{service} with the settings ({} when none).
DataServiceInstall InstallDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                                      const std::string& service, const std::optional<Json>& settings);
// DELETE the same path.
DataServiceInstall UninstallDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& service);

// Polls one service until it is ready, not_installed or error (the failure); a service the
// list lacks ends it with NotFoundError ("data service", the key). `last` as in addonWait.
DataService WaitDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                            const std::string& regionName, const std::string& service, const WaitOptions& o,
                            std::optional<DataService>* last = nullptr);

}  // namespace zelk::api
