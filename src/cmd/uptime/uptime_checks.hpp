// What several `uptime` commands share: the flags of create and update, the detail of one
// check, the list (the group runs it too) and the cells of times and status codes.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct UptimeCheck;
struct UptimeCheckInput;
}

namespace zelk::cmd {

struct App;

// The flag values of one create or update command.
struct obsCheckFlags {
    std::string url, path, method, expect, bodyRegex, locations, statusPageName;
    std::vector<std::string> headers, regions;
    Duration interval{0}, timeout{0};
    int64_t failure = 0, recovery = 0, statusPageOrder = 0;
    bool enabled = true, statusPage = false;

    void register_(cli::Command& cmd);

    // The given flags as a request body, checked in a fixed order; regions are looked up.
    api::UptimeCheckInput input(cli::Command& cmd, const api::Client& c) const;
};

// A span of seconds in the compact form of the tables ("30s", "1m").
std::string uptimeSeconds(int64_t s);

// "120ms", or "-" when absent.
std::string uptimeMsCell(const std::optional<int64_t>& ms);

// The HTTP status code, or "-" when absent.
std::string uptimeStatusCode(const std::optional<int64_t>& code);

// The detail of one check.
void printUptimeCheck(App& app, const api::UptimeCheck& c);

// The project's checks with their uptime.
void runUptimeList(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
