// `zelk context current`: the context a command would use, and whether the environment
// overrides it.
#include "api/redact.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/context/context.hpp"
#include "cmd/errors.hpp"
#include "config/config.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

void runContextCurrent(App& app) {
    config::Resolved r = app.Config().Resolve(app.ContextName);
    if (r.Name.empty() && !r.FromEnv) throw usageErrorf("no current context: run `zelk login`");
    // Keys in sorted order, as a map prints.
    const std::string shownURL = api::redactPassword(r.APIURL);
    Json value = {{"api_url", shownURL}, {"from_env", r.FromEnv}, {"name", r.Name}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        std::string line = r.Name;
        if (r.FromEnv) line += " (ZELK_API_URL / ZELK_TOKEN override)";
        line += " " + shownURL;
        t.Note(std::string(util::trimSpace(line)));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newContextCurrentCmd(App& app) {
    return contextLeaf("current", {}, "Print the current context", cli::NoArgs(),
                       [&app](cli::Command&, const std::vector<std::string>&) { runContextCurrent(app); });
}

}  // namespace zelk::cmd
