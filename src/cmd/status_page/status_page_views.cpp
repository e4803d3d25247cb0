/*
 * Prints the status page for the group and for its get and set subcommands. runStatusPageGet
 * fetches the settings and passes them to printStatusPage, which set calls directly with the
 * answer to its save. The printer receives the settings themselves and a callback that draws them
 * with obsStatusPageTable.
 */
#include "cmd/status_page/status_page.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/status_page.hpp"
#include "cmd/app/app.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

void obsStatusPageTable(output::TableWriter& t, const api::StatusPageSettings& s, const std::string& console) {
    const auto& page = s.Page;
    // A page that was never saved gets only this note; its settings and the check list are
    // skipped.
    if (!page.Exists) {
        t.Note("The status page is not set up; save it with `zelk status-page set --slug NAME --title TITLE`.");
        return;
    }
    t.KV("Title", page.Title);
    t.KV("Slug", page.Slug);
    t.KV("Public", util::yesNo(page.IsPublic));
    // Trailing slashes come off a copy of the console address, so a public path that starts with a
    // slash joins with exactly one.
    std::string base = console;
    while (!base.empty() && base.back() == '/') base.pop_back();
    t.KV("URL", base + s.PublicPath);
    if (!page.CustomDomain.empty()) t.KV("Custom domain", "https://" + page.CustomDomain + "/status");
    t.KV("Incident history", page.ShowIncidentHistory ? fmt::format("{} days", page.HistoryDays) : "off");
    t.Header("CHECK", "PROJECT", "ON PAGE", "SHOWN AS", "ORDER", "STATUS");
    for (const auto& c : s.Components)
        t.Row(c.Name, output::Dash(c.ProjectName), util::yesNo(c.ShowOnStatusPage), output::Dash(c.StatusPageName),
              std::to_string(c.StatusPageOrder), c.Status);
}

}  // namespace

void printStatusPage(App& app, const api::Client& c, const api::StatusPageSettings& s) {
    std::string console = c.ConsoleURL();
    app.Printer().Print(s, [&](output::TableWriter& t) { obsStatusPageTable(t, s, console); });
}

void runStatusPageGet(std::stop_token ctx, App& app) {
    auto c = app.Client();
    printStatusPage(app, *c, api::GetStatusPage(*c, ctx));
}

}  // namespace zelk::cmd
