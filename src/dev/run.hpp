// The engine of `zelk dev`: the session state that `zelk dev invoke` reads, the run loop that
// prepares and starts the container, the change watch by polling and the restart.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dev/plan.hpp"

namespace zelk::dev {

// The running session's state, stored as state.json in the session directory.
struct State {
    std::string URL{};
    int64_t Port = 0;
    std::string Container{};
    std::string Trigger{};
    std::string Queue{};
    std::string Dir{};
    std::string StartedAt{};
    std::string Runtime{};
    bool ScheduleExec = false;
    bool CloudEventSchedule = false;
};

// The whole local session; returns when it ends (success on Ctrl+C).
void Run(std::stop_token ctx, RunOptions o);

// The state of the session of a project directory; a missing state is the error "no `zelk dev`
// session runs for this project (start one, or pass --url)".
State ReadState(const std::string& cacheDir, const std::string& projectDir);

// A fingerprint of the directory tree from names, sizes and modification times; ignored
// directories are not entered.
std::string Snapshot(const std::string& dir, const std::vector<std::string>& patterns);

// The patterns the change watch ignores: the fixed ones, then the project file's.
std::vector<std::string> watchPatterns(const std::vector<std::string>& fileIgnore);

// Writes state.json (two-space indent, no final line end, mode 0644).
void writeState(const std::string& sessionDir, const State& st);

// Waits one interval at a time until the snapshot differs from last (then updates it and
// returns true), or the context ends (false).
bool waitForChange(std::stop_token ctx, const std::string& dir, const std::vector<std::string>& patterns,
                   std::string& last, Duration interval);

// Force-removes the container within the limit (20 seconds), whatever the command's context;
// never fails.
void stop(Docker& docker, const std::string& container, Duration limit = std::chrono::seconds(20));

}  // namespace zelk::dev
