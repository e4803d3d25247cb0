// A flag that is set once; a thread waiting on it wakes at once when it is set. Tasks that also
// poll a stop token wait on it in slices (no stop callback crosses threads), so their end does
// not wait out a sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelk::util {

class Latch {
public:
    void set() {
        {
            std::lock_guard lk(mu_);
            set_.store(true);
        }
        cv_.notify_all();
    }
    bool isSet() const { return set_.load(); }
    // Waits until the flag is set, at most d; true when it is set.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, d, [&] { return set_.load(); });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> set_{false};
};

}  // namespace zelk::util
