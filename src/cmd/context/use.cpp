// `zelk context use`: make a saved context the current one.
#include "api/errors.hpp"
#include "api/redact.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/context/context.hpp"
#include "config/config.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Makes a saved context the current one and saves the file. The name is checked before the change,
// so an unknown one leaves the current context as it was.
void runContextUse(App& app, const std::string& name) {
    config::File& f = app.Config();
    if (!f.Contexts.count(name)) throw api::NotFoundError("context", name);
    f.Use(name);
    f.Save();
    // The lookup by name cannot miss after the check above; the URL is redacted because it goes to
    // the terminal.
    app.Progress("Switched to context {} ({}).", util::quote(name),
                 api::redactPassword(f.Contexts.at(name).APIURL));
}

}  // namespace

std::unique_ptr<cli::Command> newContextUseCmd(App& app) {
    return contextLeaf("use NAME", {}, "Make a context the current one", cli::ExactArgs(1),
                       [&app](cli::Command&, const std::vector<std::string>& args) { runContextUse(app, args[0]); });
}

}  // namespace zelk::cmd
