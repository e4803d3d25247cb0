// `zelk context rm`: remove a saved context.
#include "api/errors.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/context/context.hpp"
#include "config/config.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Removes a saved context in memory and then saves the file. The name is checked first, so an
// unknown one ends in a not-found error before anything changes. The message comes last and so
// appears only once Save has returned without throwing.
void runContextRm(App& app, const std::string& name) {
    config::File& f = app.Config();
    if (!f.Contexts.count(name)) throw api::NotFoundError("context", name);
    f.Remove(name);
    f.Save();
    app.Progress("Removed context {}.", util::quote(name));
}

}  // namespace

std::unique_ptr<cli::Command> newContextRmCmd(App& app) {
    return contextLeaf("rm NAME", {"remove", "delete"}, "Remove a context", cli::ExactArgs(1),
                       [&app](cli::Command&, const std::vector<std::string>& args) { runContextRm(app, args[0]); });
}

}  // namespace zelk::cmd
