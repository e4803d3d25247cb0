// zelk status-page set: changing the status page flag by flag, and which checks it shows.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/observability/status_page.hpp"
#include "api/observability/uptime.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/status_page/status_page.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Changes the status page by reading its current settings, laying the given flags over them and
// saving the result in one request. The command binds its flags to a shared options object, and
// runStatusPageSet asks the command which flags were given, so a flag's default does not overwrite
// a saved setting. Checks named with --show and --hide are looked up among the components read at
// the start. Flag checks and lookups come before the save, so a usage error leaves the page as it
// was.
const char* kStatusPageSetExample =
    "  zelk status-page set --slug acme --title \"Acme status\" --public\n"
    "  zelk status-page set --show api --hide staging-health";

// An exact id, else the one component whose name matches ignoring case.
const api::StatusPageComponent& obsComponent(const std::vector<api::StatusPageComponent>& components,
                                             const std::string& ref) {
    // The count is used only when no check was picked: above one the name is ambiguous, otherwise
    // the check is reported as not found.
    size_t named = 0;
    // The page lists the check it shows by the check's id.
    if (const auto* found = api::pickUptime(components, ref, named)) {
        // The id is checked here because the caller sends it back as the key of the component to
        // change.
        api::requireID(*found, "uptime check");
        return *found;
    }
    if (named > 1) throw usageErrorf("{} uptime checks are named {}; use the id", named, util::quote(ref));
    throw api::NotFoundError("uptime check", ref);
}

// The initial values match the defaults registered with the flags. Scalar fields are read only
// when their flag was given; show and hide are always walked, and an empty list adds nothing.
struct StatusPageSetOptions {
    std::string slug, title, description, logoURL, customDomain;
    bool isPublic = false, history = true;
    int64_t historyDays = 90;
    std::vector<std::string> show, hide;
};

void runStatusPageSet(cli::Command& cmd, App& app, const StatusPageSetOptions& o) {
    auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
    auto ctx = cmd.Context();
    auto c = app.Client();
    auto current = api::GetStatusPage(*c, ctx);
    const auto& page = current.Page;

    api::StatusPageInput in;
    in.Slug = page.Slug;
    in.Title = page.Title;
    in.IsPublic = page.IsPublic;
    // An existing page has its other settings copied too, so `--title` alone sends the old
    // description, logo, domain and history back with the new title. A page that does not exist
    // yet has nothing to copy and must get its slug and title from the flags.
    if (page.Exists) {
        in.Description = page.Description;
        in.LogoURL = page.LogoURL;
        in.CustomDomain = page.CustomDomain;
        in.ShowIncidentHistory = page.ShowIncidentHistory;
        in.HistoryDays = page.HistoryDays;
    } else if (!given("slug") || !given("title")) {
        throw usageError("the first save of the status page needs --slug and --title");
    }
    if (given("slug")) in.Slug = o.slug;
    if (given("title")) in.Title = o.title;
    if (given("description")) in.Description = o.description;
    if (given("logo-url")) in.LogoURL = o.logoURL;
    // Being given is what counts, not being non-empty: an explicit empty --custom-domain replaces
    // the saved domain with an empty one.
    if (given("custom-domain")) in.CustomDomain = o.customDomain;
    if (given("public")) in.IsPublic = o.isPublic;
    if (given("history")) in.ShowIncidentHistory = o.history;
    if (given("history-days")) {
        // Both bounds are accepted, so 7 and 90 pass while 6 and 91 are refused.
        if (o.historyDays < 7 || o.historyDays > 90) throw usageError("--history-days must be between 7 and 90");
        in.HistoryDays = o.historyDays;
    }
    // The pairs hold pointers, so the lists are not copied. Shows are added before hides, and a
    // check named in both gets two entries with the hide last. Checks that are not named get no
    // entry.
    for (auto [refs, shown] : {std::pair{&o.show, true}, std::pair{&o.hide, false}}) {
        for (const auto& ref : *refs) {
            const auto& comp = obsComponent(current.Components, ref);
            api::StatusPageComponentInput entry;
            entry.ID = comp.ID;
            entry.ShowOnStatusPage = shown;
            // The order and any custom name are carried over from the page, so showing or hiding a
            // check does not ask for a new position or name.
            entry.StatusPageOrder = comp.StatusPageOrder;
            if (!comp.StatusPageName.empty()) entry.StatusPageName = comp.StatusPageName;
            in.Components.push_back(std::move(entry));
        }
    }
    printStatusPage(app, *c, api::SetStatusPage(*c, ctx, in));
}

}  // namespace

std::unique_ptr<cli::Command> newStatusPageSetCmd(App& app) {
    auto o = std::make_shared<StatusPageSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Change the status page (only the flags given; the first save needs --slug and --title)";
    set->Example = kStatusPageSetExample;
    set->Args = cli::NoArgs();
    auto& f = set->Flags();
    f.StringVar(&o->slug, "slug", "", "", "the page's address: <console>/status/<slug>");
    f.StringVar(&o->title, "title", "", "", "title");
    f.StringVar(&o->description, "description", "", "", "description");
    f.StringVar(&o->logoURL, "logo-url", "", "", "https URL of a logo (default: the organization's brand)");
    f.StringVar(&o->customDomain, "custom-domain", "", "",
                "own domain (a CNAME to the console host; empty removes it)");
    f.BoolVar(&o->isPublic, "public", "", false, "publish the page (--public=false makes it private)");
    f.BoolVar(&o->history, "history", "", true, "show the incident history");
    f.Int64Var(&o->historyDays, "history-days", "", 90, "days of incident history (7-90)");
    f.StringArrayVar(&o->show, "show", "", {}, "show this uptime check on the page (name or id, repeatable)");
    f.StringArrayVar(&o->hide, "hide", "", {}, "hide this uptime check (name or id, repeatable)");
    // The flags hold raw pointers into the options, and the handler's shared pointer keeps that
    // object alive until the command runs.
    set->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runStatusPageSet(cmd, app, *o); };
    return set;
}

}  // namespace zelk::cmd
