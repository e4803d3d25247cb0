// The one polling loop behind every wait for a background operation: a limit derived from
// the command context, progress reported when it changes, a pause between status requests,
// a TimeoutError when the limit passes and the cancellation when the command is stopped.
//
//   Deployment d = api::Wait<Deployment>(ctx, opts,
//       {.What = "deployment " + id},
//       [&](std::stop_token t) { return c.GetDeployment(t, pid, id); },
//       [&](const Deployment& d, std::string& progress) {
//           progress = d.Status;
//           if (d.Status == "failed") throw FailedError("deployment", id, d.Status, d.Message);
//           return d.Status == "active";
//       });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "api/wait_options.hpp"
#include "util/latch.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

struct WaitSpec {
    std::string What;  // what is awaited, for the TimeoutError: "deployment 01H…"
    Duration DefaultTimeout = std::chrono::minutes(10);  // zero: no limit of its own
    Duration DefaultInterval = std::chrono::seconds(2);
    // Report the progress text on every poll that has one, not only when it changed, so a long
    // operation shows it is still going.
    bool ProgressEveryPoll = false;
};

// A stop source of its own that also stops once `parent` stops or `deadline` passes. A watcher
// thread looks at the parent in 20 ms slices rather than registering a stop callback on it:
// removing a callback that another thread's stop runs at that moment can hang for good in the
// Windows build (see sleepUntil). A stop of the parent reaches this token within one slice;
// stop_requested() sees it at once. Its end wakes the watcher at once.
class StopLink {
public:
    explicit StopLink(std::stop_token parent,
                      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    ~StopLink() { ended_.set(); }
    StopLink(const StopLink&) = delete;
    StopLink& operator=(const StopLink&) = delete;

    std::stop_token get_token() const noexcept { return src_.get_token(); }
    bool stop_requested() const noexcept { return src_.stop_requested() || parent_.stop_requested(); }
    bool request_stop() noexcept { return src_.request_stop(); }

private:
    std::stop_token parent_;
    std::stop_source src_;
    util::Latch ended_;
    std::jthread watcher_;  // last: joined before the source and the latch go
};

// A stop token that ends when the command context ends or when the limit has passed.
class WaitClock {
public:
    WaitClock(std::stop_token parent, Duration limit);  // limit <= 0: no limit

    std::stop_token token() const { return link_.get_token(); }
    bool ended() const { return link_.stop_requested(); }
    // Pauses d; false when the clock ended first.
    bool sleep(Duration d) const;
    // Throws CanceledError when the command was stopped, else the TimeoutError.
    [[noreturn]] void fail(const std::string& what, Duration limit, const std::string& last) const;

private:
    std::stop_token parent_;
    StopLink link_;
};

// Follows a background operation. `current` is the state the caller already has (none: the
// first status request is made at once). `fetch` requests the state under the token it is
// given; `check` sets the progress text and returns true when the state is final and good, or
// throws the wait's failure error when it is final and bad.
template <class T>
T Wait(std::stop_token ctx, const WaitOptions& o, const WaitSpec& ws, std::optional<T> current,
       const std::function<T(std::stop_token)>& fetch,
       const std::function<bool(const T&, std::string& progress)>& check) {
    const Duration limit = o.Timeout > Duration::zero() ? o.Timeout : ws.DefaultTimeout;
    const Duration interval = o.Interval > Duration::zero() ? o.Interval : ws.DefaultInterval;
    WaitClock clock(ctx, limit);
    std::string last;
    auto request = [&] {
        if (clock.ended()) clock.fail(ws.What, limit, last);
        try {
            return fetch(clock.token());
        } catch (...) {
            if (clock.ended()) clock.fail(ws.What, limit, last);
            throw;
        }
    };
    T state = current ? std::move(*current) : request();
    while (true) {
        std::string progress;
        bool done = check(state, progress);
        if (!progress.empty() && (progress != last || ws.ProgressEveryPoll)) {
            last = progress;
            if (o.Progress) o.Progress(progress);
        }
        if (done) return state;
        if (!clock.sleep(interval)) clock.fail(ws.What, limit, last);
        state = request();
    }
}

// Wraps a status request so that *last (when given) holds the last state it read, and nothing
// after a request that failed: the caller can still show that state after a failure or a
// time-out.
template <class T>
std::function<T(std::stop_token)> keepingLast(std::optional<T>* last, std::function<T(std::stop_token)> fetch) {
    if (last) last->reset();
    return [last, fetch = std::move(fetch)](std::stop_token t) {
        if (!last) return fetch(t);
        last->reset();
        *last = fetch(t);
        return **last;
    };
}

// The same without a starting state.
template <class T>
T Wait(std::stop_token ctx, const WaitOptions& o, const WaitSpec& ws,
       const std::function<T(std::stop_token)>& fetch,
       const std::function<bool(const T&, std::string& progress)>& check) {
    return Wait<T>(ctx, o, ws, std::nullopt, fetch, check);
}

// Wait that also hands the state read last to the caller in `last`, whether it ends well or
// throws: a failure or a time-out found after a read keeps that state, so the caller can show
// where the operation stood before reporting the error. A status request that fails clears
// it, unless the command was stopped (an interrupted wait still shows its last state).
template <class T>
T WaitKeeping(std::stop_token ctx, const WaitOptions& o, const WaitSpec& ws, std::optional<T>& last,
              const std::function<T(std::stop_token)>& fetch,
              const std::function<bool(const T&, std::string& progress)>& check) {
    last.reset();
    return Wait<T>(
        ctx, o, ws,
        [&](std::stop_token t) {
            try {
                last = fetch(t);
            } catch (...) {
                if (!ctx.stop_requested()) last.reset();
                throw;
            }
            return *last;
        },
        check);
}

}  // namespace zelk::api
