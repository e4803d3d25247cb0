// Shared parts of the `zelk images` commands: the progress lines of a push.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// Turns the phases of a push into lines on standard error: the resume point, the upload at
// every 10 % a chunk boundary hits (and at the end), and each new status once.
class PushProgress {
public:
    PushProgress(App& app, std::string file, std::string region)
        : app_(app), file_(std::move(file)), region_(std::move(region)) {}
    void operator()(const std::string& phase, int64_t done, int64_t total);

private:
    App& app_;
    std::string file_;
    std::string region_;
    std::string last_;  // the last line or status handled, quiet or not
};

std::unique_ptr<cli::Command> newImagesPushCmd(App& app);

}  // namespace zelk::cmd
