// `zelk topics ls`: the organization's topics.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/topics/topics.hpp"

namespace zelk::cmd {

// Gives the topic listing a name of its own; the work is done by runTopicsLs, which the bare
// `topics` group runs too, so both print the same.
std::unique_ptr<cli::Command> newTopicsLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the organization's topics";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTopicsLs(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
