// One event sent to the function `zelk dev` runs, in the form the platform's trigger delivers
// it: a plain request, a queue message with CloudEvent headers, a schedule tick over HTTP or a
// wrapper tick run inside the container.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::api {
struct HTTPSettings;
}

namespace zelk::dev {

class Docker;

// Answers are held in memory up to this size.
inline constexpr int64_t maxInvokeBody = 16LL << 20;

struct InvokeOptions {
    std::string URL{};
    std::string Trigger{};
    std::string Event{};  // JSON text; empty or blank: none
    std::string Method{};
    std::string Path{};
    std::string Stream{};
    std::map<std::string, std::string> Headers{};
    std::shared_ptr<api::HTTPSettings> Client{};  // none: a limit of 300 seconds
    bool CloudEventSchedule = false;
    // The current time; none: the clock.
    std::optional<std::chrono::system_clock::time_point> Now{};
};

struct InvokeResult {
    int Status = 0;
    std::map<std::string, std::string> Headers{};
    std::string Body{};
    std::string Logs{};
    Duration Elapsed{};
    bool Cut = false;  // the body was longer than maxInvokeBody and is cut there
};

// The request an invocation sends.
struct InvokeRequest {
    std::string Method{};
    std::string URL{};
    std::map<std::string, std::string> Headers{};  // canonical names
    std::optional<std::string> Body{};
};

InvokeRequest BuildRequest(const InvokeOptions& o);
InvokeResult Invoke(std::stop_token ctx, const InvokeOptions& o);
// One schedule tick of the wrapper inside the running container.
InvokeResult InvokeSchedule(std::stop_token ctx, Docker& docker, const std::string& container);

}  // namespace zelk::dev
