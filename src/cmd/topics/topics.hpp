// `zelk topics`: the organization's fan-out topics. The subcommand constructors and what they
// share.
#pragma once

#include <exception>
#include <memory>
#include <stop_token>

#include "api/errors.hpp"
#include "util/errors.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newTopicsCmd(App& app);
std::unique_ptr<cli::Command> newTopicsLsCmd(App& app);
std::unique_ptr<cli::Command> newTopicsCreateCmd(App& app);
std::unique_ptr<cli::Command> newTopicsDeleteCmd(App& app);
std::unique_ptr<cli::Command> newTopicsPublishCmd(App& app);

// Lists the organization's topics: the group run alone and ls.
void runTopicsLs(std::stop_token ctx, App& app);

inline constexpr const char* kNoTopics = "this Zelk API has no topics (an older Zelk version)";

// Runs a topics call; an older server's missing topics read as such.
template <class F>
auto withTopics(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw Error(kNoTopics);
        throw;
    }
}

}  // namespace zelk::cmd
