// `zelk triggers enable`: enable a trigger and redeploy.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"

namespace zelk::cmd {

// Shares its work with disable: both call setTriggerEnabled and differ only in the last argument,
// so a change of behaviour belongs there. Only the deploy flags are registered, as no config or
// secrets change here.
std::unique_ptr<cli::Command> newTriggersEnableCmd(App& app) {
    auto f = std::make_shared<triggerChangeFlags>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable TRIGGER";
    cmd->Short = "Enable a trigger (name or id)";
    cmd->Args = cli::ExactArgs(1);
    f->registerDeployFlags(*cmd);
    cmd->Run = [&app, f](cli::Command& c, const std::vector<std::string>& args) {
        setTriggerEnabled(c.Context(), app, *f, args[0], true);
    };
    return cmd;
}

}  // namespace zelk::cmd
