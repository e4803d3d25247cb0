#include "api/wait.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"
#include "util/errors.hpp"

namespace zelk::api {

WaitClock::WaitClock(std::stop_token parent, Duration limit) : parent_(parent) {
    if (parent_.stop_possible())
        forward_.emplace(parent_, std::function<void()>([this] { src_.request_stop(); }));
    if (limit > Duration::zero()) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        timer_ = std::jthread([this, deadline](std::stop_token own) {
            if (sleepUntil(own, deadline)) src_.request_stop();
        });
    }
}

WaitClock::~WaitClock() {
    if (timer_.joinable()) {
        timer_.request_stop();
        timer_.join();
    }
    forward_.reset();
}

bool WaitClock::sleep(Duration d) const { return sleepFor(src_.get_token(), d); }

void WaitClock::fail(const std::string& what, Duration limit, const std::string& last) const {
    // Ctrl+C ends the command as a cancellation, not as a wait that ran out.
    if (parent_.stop_requested()) throw CanceledError();
    throw TimeoutError(what, limit, last);
}

}  // namespace zelk::api
