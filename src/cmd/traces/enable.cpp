// zelk traces enable: switching tracing on, with a sample ratio.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_settings.hpp"

namespace zelk::cmd {

// Switches tracing on through obsSetTracing, with a sample ratio only if the user gave one. The
// options record joins the common switch flags with that ratio.
std::unique_ptr<cli::Command> newTracesEnableCmd(App& app) {
    struct Options {
        SwitchOptions sw;
        double ratio = 1;
    };
    auto o = std::make_shared<Options>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable";
    cmd->Short = "Switch tracing on and redeploy the live version (--no-deploy: the next deployment applies it)";
    cmd->Args = cli::NoArgs();
    cmd->Flags().Float64Var(&o->ratio, "sample-ratio", "", 1,
                            "share of traces recorded, 0-1 (default: the project's ratio, 1 for a new one)");
    addSwitchFlags(*cmd, o->sw);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        std::optional<double> ratio;
        // Asks whether the flag was set, because its default of 1 looks the same as a typed 1.
        // Left out, the ratio stays empty and the project's own is not overwritten with 1.
        if (c.Changed("sample-ratio")) {
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too; 0 and 1 themselves are accepted.
            if (!(o->ratio >= 0 && o->ratio <= 1)) throw usageError("--sample-ratio must be between 0 and 1");
            ratio = o->ratio;
        }
        obsSetTracing(c.Context(), app, true, ratio, o->sw);
    };
    return cmd;
}

}  // namespace zelk::cmd
