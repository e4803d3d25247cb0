// `zelk triggers disable`: disable a trigger (it stays in the list) and redeploy.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newTriggersDisableCmd(App& app) {
    auto f = std::make_shared<triggerChangeFlags>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable TRIGGER";
    cmd->Short = "Disable a trigger; it stays in the list (name or id)";
    cmd->Args = cli::ExactArgs(1);
    f->registerDeployFlags(*cmd);
    cmd->Run = [&app, f](cli::Command& c, const std::vector<std::string>& args) {
        setTriggerEnabled(c.Context(), app, *f, args[0], false);
    };
    return cmd;
}

}  // namespace zelk::cmd
