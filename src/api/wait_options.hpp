// Settings of every polling wait: its limit, the pause between status requests, and a
// progress callback that receives the new status text when it changes.
#pragma once

#include <functional>
#include <string>

#include "util/gotext.hpp"

namespace zelk::api {

struct WaitOptions {
    Duration Timeout{0};   // zero or negative: the wait's own default
    Duration Interval{0};  // zero or negative: the wait's own default
    std::function<void(const std::string&)> Progress{};
};

}  // namespace zelk::api
