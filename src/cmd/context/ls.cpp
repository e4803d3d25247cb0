// `zelk context ls`: the saved contexts, the current one marked.
#include "api/redact.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/context/context.hpp"
#include "config/config.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Turns the saved contexts into rows and prints them, with a star on the current one in the table.
// The rows are built once and serve both as the printed value and as the source of the table.
// Passwords in the API URLs are redacted while the rows are built, so neither form sees the
// original URL.
struct contextRow {
    std::string Name;
    std::string APIURL;
    std::string User;
    bool Current = false;
};
// An empty user is left out of the record, whereas the table passes it through Dash.
ZELK_RECORD_DEFINE(contextRow, F("name", &contextRow::Name), F("api_url", &contextRow::APIURL),
                   F("user", &contextRow::User, OmitEmpty), F("current", &contextRow::Current))

void runContextLs(App& app) {
    config::File& f = app.Config();
    std::vector<contextRow> rows;
    for (const auto& name : f.Names()) {
        const auto& c = f.Contexts.at(name);
        // When CurrentContext matches no saved name, no row is marked as current.
        rows.push_back({name, api::redactPassword(c.APIURL), c.User, name == f.CurrentContext});
    }
    app.Printer().Print(rows, [&](output::TableWriter& t) {
        t.Header("CURRENT", "NAME", "API", "USER");
        for (const auto& r : rows) t.Row(r.Current ? "*" : "", r.Name, r.APIURL, output::Dash(r.User));
        if (rows.empty()) t.Note("No contexts: run `zelk login`.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newContextLsCmd(App& app) {
    return contextLeaf("ls", {"list"}, "List contexts", cli::NoArgs(),
                       [&app](cli::Command&, const std::vector<std::string>&) { runContextLs(app); });
}

}  // namespace zelk::cmd
