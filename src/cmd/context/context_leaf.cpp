// The bare command each context subcommand is.
#include "cli/command.hpp"
#include "cmd/context/context.hpp"

namespace zelk::cmd {

// Fills a new command and passes its ownership to the caller; the aliases and both callbacks
// arrive by value and are moved in, while the texts are copied.
std::unique_ptr<cli::Command> contextLeaf(const std::string& use, std::vector<std::string> aliases,
                                          const std::string& short_, ContextFunc args, ContextFunc run) {
    auto c = std::make_unique<cli::Command>();
    c->Use = use;
    c->Aliases = std::move(aliases);
    c->Short = short_;
    c->Args = std::move(args);
    c->Run = std::move(run);
    return c;
}

}  // namespace zelk::cmd
