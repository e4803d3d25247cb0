// The region argument the region commands share: the region a reference names, the first
// argument, the storage size rule, and the groups whose bare form runs their first subcommand.

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/regions/regions.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

std::pair<std::shared_ptr<api::Client>, api::Region> radmRegion(std::stop_token ctx, App& app,
                                                               const std::string& ref) {
    auto c = app.Client();
    api::Region r = api::FindRegion(*c, ctx, ref);
    return {std::move(c), std::move(r)};
}

std::string radmArg(const std::vector<std::string>& args) { return args.empty() ? "" : args[0]; }

bool radmSize(const std::string& text) {
    for (const char* suffix : {"Mi", "Gi", "Ti"}) {
        std::string_view s(text);
        if (!s.ends_with(suffix)) continue;
        s.remove_suffix(2);
        if (s.empty() || s.size() > 5) return false;
        // One leading sign is accepted, as the integer parse takes it; the server judges the value.
        return util::decimalInteger<int64_t>(s, true).has_value();
    }
    return false;
}

// A command group whose bare form runs its first subcommand with the same argument.
cli::RunFunc regionArgRun(App& app, void (*run)(std::stop_token, App&, const std::vector<std::string>&)) {
    return [&app, run](cli::Command& c, const std::vector<std::string>& args) { run(c.Context(), app, args); };
}

std::unique_ptr<cli::Command> regionArgCmd(const char* use, std::vector<std::string> aliases, const char* short_,
                                           cli::RunFunc run) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = use;
    cmd->Aliases = std::move(aliases);
    cmd->Short = short_;
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = std::move(run);
    return cmd;
}

}  // namespace zelk::cmd
