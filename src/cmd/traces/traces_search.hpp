// The search of `traces` and `traces ls`: its flags, which the group and ls share, and the run.
#pragma once

#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct TraceFilter;
}

namespace zelk::cmd {

struct App;

// The search flags of one command run, shared by `traces` and `traces ls`.
struct obsTraceFlags {
    std::string since = "1h";
    std::string until;
    std::string status;
    std::string path;
    Duration minDuration{0};
    int limit = 50;

    void register_(cli::Command& cmd);

    api::TraceFilter filter(App& app) const;
};

// Searches the project's traces and prints them newest first.
void runTraceSearch(std::stop_token ctx, App& app, const obsTraceFlags& flags);

}  // namespace zelk::cmd
