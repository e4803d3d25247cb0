// The time a big request body (an upload chunk) is given to travel, on top of the client's own
// limit: enough for the slowest link an upload is expected to work on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "api/client.hpp"

namespace zelk::api {

inline constexpr int64_t SlowLinkBytesPerSecond = 64 << 10;

// A copy of the client whose limit also covers sending `bytes` at SlowLinkBytesPerSecond.
inline Client withTimeToSend(const Client& c, int64_t bytes) {
    return c.WithExtraTime(std::chrono::seconds(std::max<int64_t>(bytes, 0) / SlowLinkBytesPerSecond));
}

}  // namespace zelk::api
