// A region's Redis (the streams of queue triggers) through the API: its status, a connection
// test from the cluster, installing or connecting one, removing it and waiting for a change.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RegionRedisStatus {
    std::string Mode{};
    std::string Status{};  // installing / uninstalling while a change runs, error when it failed
    std::string Address{};
    std::string StatusMessage{};
    bool HasRedis = false;
};
ZELK_RECORD_DECLARE(RegionRedisStatus)

struct RedisTest {
    bool Reachable = false;
    std::string Message{};
};
ZELK_RECORD_DECLARE(RedisTest)

RegionRedisStatus RegionRedis(const Client& c, std::stop_token ctx, const std::string& id);
RedisTest TestRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& address, const std::string& password);
RegionOperation ConfigureRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& mode, const std::string& address,
                                     const std::string& password);
RegionOperation RemoveRegionRedis(const Client& c, std::stop_token ctx, const std::string& id);
// Polls while the Redis is installing or uninstalling; "error" is a FailedError ("Redis of
// region <name> failed: <last message line>"), the limit (10 minutes unless given) a
// TimeoutError, Ctrl+C the cancellation. `last` receives the last status read (none when a
// status request failed).
RegionRedisStatus WaitRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                                  const std::string& name, const WaitOptions& o,
                                  std::optional<RegionRedisStatus>* last = nullptr);

}  // namespace zelk::api
