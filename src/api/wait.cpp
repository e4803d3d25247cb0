#include "api/wait.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"
#include "util/errors.hpp"

namespace zelk::api {

StopLink::StopLink(std::stop_token parent, std::optional<std::chrono::steady_clock::time_point> deadline)
    : parent_(parent) {
    if (!parent_.stop_possible() && !deadline) return;
    watcher_ = std::jthread([this, deadline] {
        constexpr auto kSlice = std::chrono::milliseconds(20);
        while (!parent_.stop_requested()) {
            auto now = std::chrono::steady_clock::now();
            if (deadline && now >= *deadline) break;
            if (ended_.waitFor(deadline ? std::min<std::chrono::steady_clock::duration>(*deadline - now, kSlice)
                                        : std::chrono::steady_clock::duration(kSlice)))
                return;
        }
        src_.request_stop();
    });
}

namespace {

// A limit past the clock's end is none: the sum would wrap into a deadline already passed.
std::optional<std::chrono::steady_clock::time_point> deadlineAfter(Duration limit) {
    if (limit <= Duration::zero()) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    if (limit >= std::chrono::steady_clock::time_point::max() - now) return std::nullopt;
    return now + limit;
}

}  // namespace

WaitClock::WaitClock(std::stop_token parent, Duration limit) : parent_(parent), link_(parent, deadlineAfter(limit)) {}

bool WaitClock::sleep(Duration d) const { return sleepFor(link_.get_token(), d) && !link_.stop_requested(); }

void WaitClock::fail(const std::string& what, Duration limit, const std::string& last) const {
    // Ctrl+C ends the command as a cancellation, not as a wait that ran out.
    if (parent_.stop_requested()) throw CanceledError();
    throw TimeoutError(what, limit, last);
}

}  // namespace zelk::api
