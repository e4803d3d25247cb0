/*
 * Reads, tests, configures and removes a region's Redis, and waits for a change to finish.
 * Configuring and removing go through regionOperation and return the server's operation record,
 * not the final state. WaitRegionRedis then polls the same status request as RegionRedis and
 * judges the result by its status text.
 */
#include "api/regions/redis.hpp"

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

// The JSON keys for mode, status, address and status message are the same ones RegionDetail reads,
// so a renamed key has to be changed in both records.
ZELK_RECORD_DEFINE(RegionRedisStatus, F("redis_mode", &RegionRedisStatus::Mode, OmitEmpty),
                   F("knative_redis_status", &RegionRedisStatus::Status, OmitEmpty),
                   F("redis_address", &RegionRedisStatus::Address, OmitEmpty),
                   F("knative_redis_status_message", &RegionRedisStatus::StatusMessage, OmitEmpty),
                   F("has_redis", &RegionRedisStatus::HasRedis))
ZELK_RECORD_DEFINE(RedisTest, F("reachable", &RedisTest::Reachable), F("message", &RedisTest::Message))

namespace {

// The request body of ConfigureRegionRedis, private to this file. The mode is a plain field, while
// address and password are marked OmitEmpty because not every configuration has them.
struct RedisConfig {
    std::string Mode;
    std::string Address;
    std::string Password;
};
ZELK_RECORD_DEFINE(RedisConfig, F("mode", &RedisConfig::Mode), F("address", &RedisConfig::Address, OmitEmpty),
                   F("password", &RedisConfig::Password, OmitEmpty))

}  // namespace

RegionRedisStatus RegionRedis(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<RegionRedisStatus>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/redis-status"});
}

RedisTest TestRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& address, const std::string& password) {
    Json body{{"address", address}};
    // An empty password means none was given, so the key is left out instead of sending an empty
    // string.
    if (!password.empty()) body["password"] = password;
    return doObject<RedisTest>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/test-redis", .Body = body});
}

RegionOperation ConfigureRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                                     const std::string& mode, const std::string& address,
                                     const std::string& password) {
    return regionOperation(c, ctx, "POST", regionPath(id) + "/redis",
                           Json(RedisConfig{.Mode = mode, .Address = address, .Password = password}));
}

RegionOperation RemoveRegionRedis(const Client& c, std::stop_token ctx, const std::string& id) {
    return regionOperation(c, ctx, "DELETE", regionPath(id) + "/redis");
}

RegionRedisStatus WaitRegionRedis(const Client& c, std::stop_token ctx, const std::string& id,
                                  const std::string& name, const WaitOptions& o,
                                  std::optional<RegionRedisStatus>* last) {
    // Each poll fetches with the token supplied by Wait, and keepingLast stores the status in
    // `last` if the caller asked for it.
    return Wait<RegionRedisStatus>(
        ctx, o, {.What = "the Redis of " + name},
        keepingLast<RegionRedisStatus>(last, [&](std::stop_token t) { return RegionRedis(c, t, id); }),
        [&](const RegionRedisStatus& s, std::string& progress) {
            // Checked first because "error" would also pass the next test and be returned as a
            // finished change. Only the last line of the message goes into the exception:
            // "pulling\ntimed out\n" is reported as "timed out".
            if (s.Status == "error")
                throw FailedError("Redis of region", name, "error", lastLogLine(s.StatusMessage));
            // Any status but these two ends the wait, an empty one too, so the same test serves
            // both installing and removing.
            if (s.Status != "installing" && s.Status != "uninstalling") return true;
            progress = s.Status;
            return false;
        });
}

}  // namespace zelk::api
