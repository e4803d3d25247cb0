// `zelk env unset`: remove plain or secret variables in one update.
#include "cli/command.hpp"
#include "cmd/env/env.hpp"

namespace zelk::cmd {

// Removes the named variables by calling applyEnv with an empty map of values and the arguments as
// the names to remove. At least one name is required, so a request without any change cannot be
// started from here.
std::unique_ptr<cli::Command> newEnvUnsetCmd(App& app) {
    auto uo = std::make_shared<EnvChangeOptions>();
    auto unset = std::make_unique<cli::Command>();
    unset->Use = "unset KEY...";
    unset->Aliases = {"rm"};
    unset->Short = "Remove variables (plain or secret)";
    unset->Args = cli::MinimumNArgs(1);
    bindEnvDeployFlags(*unset, *uo, "only save; the next deployment picks the change up");
    unset->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        applyEnv(c.Context(), app, {}, args, false, uo->noDeploy, uo->timeout);
    };
    return unset;
}

}  // namespace zelk::cmd
