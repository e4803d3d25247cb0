// zelk traces disable: switching tracing off.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_settings.hpp"

namespace zelk::cmd {

// Switches tracing off through obsSetTracing, the call that also switches it on. No sample ratio
// is passed, and the shared options record holds the switch flags from parsing until the run.
std::unique_ptr<cli::Command> newTracesDisableCmd(App& app) {
    auto o = std::make_shared<SwitchOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable";
    cmd->Short = "Switch tracing off and redeploy the live version";
    cmd->Args = cli::NoArgs();
    addSwitchFlags(*cmd, *o);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        obsSetTracing(c.Context(), app, false, std::nullopt, *o);
    };
    return cmd;
}

}  // namespace zelk::cmd
