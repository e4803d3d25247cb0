// The bare command the consumer and key commands start from.
#include "cli/command.hpp"
#include "cmd/gateway/gateway.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> gatewayLeaf(const std::string& use, const std::string& short_, cli::ArgsFunc args) {
    auto c = std::make_unique<cli::Command>();
    c->Use = use;
    c->Short = short_;
    c->Args = std::move(args);
    return c;
}

}  // namespace zelk::cmd
