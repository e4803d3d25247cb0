// `zelk context`: list, switch and remove the saved contexts, and show the one a command would
// use. Works offline: nothing here talks to the API.
#include "api/errors.hpp"
#include "api/redact.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "config/config.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct contextRow {
    std::string Name;
    std::string APIURL;
    std::string User;
    bool Current = false;
};
ZELK_RECORD_DEFINE(contextRow, F("name", &contextRow::Name), F("api_url", &contextRow::APIURL),
                   F("user", &contextRow::User, OmitEmpty), F("current", &contextRow::Current))

void runContextLs(App& app) {
    config::File& f = app.Config();
    std::vector<contextRow> rows;
    for (const auto& name : f.Names()) {
        const auto& c = f.Contexts.at(name);
        rows.push_back({name, api::redactPassword(c.APIURL), c.User, name == f.CurrentContext});
    }
    app.Printer().Print(rows, [&](output::TableWriter& t) {
        t.Header("CURRENT", "NAME", "API", "USER");
        for (const auto& r : rows) t.Row(r.Current ? "*" : "", r.Name, r.APIURL, output::Dash(r.User));
        if (rows.empty()) t.Note("No contexts: run `zelk login`.");
    });
}

void runContextUse(App& app, const std::string& name) {
    config::File& f = app.Config();
    if (!f.Contexts.count(name)) throw api::NotFoundError("context", name);
    f.Use(name);
    f.Save();
    app.Progress("Switched to context {} ({}).", util::quote(name),
                 api::redactPassword(f.Contexts.at(name).APIURL));
}

void runContextRm(App& app, const std::string& name) {
    config::File& f = app.Config();
    if (!f.Contexts.count(name)) throw api::NotFoundError("context", name);
    f.Remove(name);
    f.Save();
    app.Progress("Removed context {}.", util::quote(name));
}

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

std::unique_ptr<cli::Command> leaf(const std::string& use, std::vector<std::string> aliases,
                                   const std::string& short_, cli::ArgsFunc args, cli::RunFunc run) {
    auto c = std::make_unique<cli::Command>();
    c->Use = use;
    c->Aliases = std::move(aliases);
    c->Short = short_;
    c->Args = std::move(args);
    c->Run = std::move(run);
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newContextCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "context";
    group->Aliases = {"contexts", "ctx"};
    group->Short = "List and switch between saved Zelk APIs";

    group->AddCommand(leaf("ls", {"list"}, "List contexts", cli::NoArgs(),
                           [&app](cli::Command&, const std::vector<std::string>&) { runContextLs(app); }));
    group->AddCommand(leaf("use NAME", {}, "Make a context the current one", cli::ExactArgs(1),
                           [&app](cli::Command&, const std::vector<std::string>& args) {
                               runContextUse(app, args[0]);
                           }));
    group->AddCommand(leaf("rm NAME", {"remove", "delete"}, "Remove a context", cli::ExactArgs(1),
                           [&app](cli::Command&, const std::vector<std::string>& args) {
                               runContextRm(app, args[0]);
                           }));
    group->AddCommand(leaf("current", {}, "Print the current context", cli::NoArgs(),
                           [&app](cli::Command&, const std::vector<std::string>&) { runContextCurrent(app); }));
    return group;
}

}  // namespace zelk::cmd
