// zelk uptime incidents and its update: the outages of a project's checks with their public texts.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/uptime/uptime.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

// Lists a project's outages and edits their public texts. The parent command fetches the
// incidents, optionally keeps the open ones, and joins them with check names from a second
// request; its update subcommand sends a new title, a new message or both for one incident id.
// Each command keeps its flag values in a shared object that its Run closure owns together with
// the builder.
void runIncidentList(std::stop_token ctx, App& app, bool openOnly) {
    auto [c, p] = app.Project(ctx);
    auto incidents = api::ListUptimeIncidents(*c, ctx, p.ID);
    // The filter runs here on the fetched list and before Print, so it applies to the machine
    // formats as well as the table.
    if (openOnly) std::erase_if(incidents, [](const api::UptimeIncident& i) { return !i.Open(); });
    // Check names are a courtesy: without them the table shows check ids.
    std::map<std::string, std::string> names;
    try {
        for (const auto& k : api::ListUptimeChecks(*c, ctx, p.ID)) names[k.ID] = k.Name;
    } catch (const std::exception&) {
        // A failed name lookup is swallowed, but a cancelled command must still stop, so the
        // exception goes on when a stop was requested.
        if (ctx.stop_requested()) throw;
    }
    app.Printer().Print(incidents, [&](output::TableWriter& t) {
        t.Header("ID", "CHECK", "STATUS", "STARTED", "DURATION", "TITLE");
        for (const auto& i : incidents) {
            auto it = names.find(i.UptimeCheckID);
            // A check that is missing from the map or has an empty name is shown by its id.
            std::string check = it != names.end() && !it->second.empty() ? it->second : i.UptimeCheckID;
            // An incident without a duration shows "-"; the title is cut to 50.
            t.Row(i.ID, output::Dash(check), i.Status, output::Dash(i.StartedAt),
                  i.DurationSeconds ? output::Duration(util::saturatingDuration(*i.DurationSeconds, std::chrono::seconds(1))) : "-",
                  output::Dash(output::Truncate(i.Title, 50)));
        }
    });
}

struct IncidentUpdateOptions {
    std::string title, message;
};

void runIncidentUpdate(cli::Command& cmd, App& app, const IncidentUpdateOptions& o, const std::string& id) {
    // Tests whether the flags were given, not whether they are empty, so --title "" is passed on
    // as an empty title while a missing --title stays nullopt.
    bool hasTitle = cmd.Flags().Changed("title"), hasMessage = cmd.Flags().Changed("message");
    if (!hasTitle && !hasMessage) throw usageError("give --title or --message");
    std::optional<std::string> title, message;
    if (hasTitle) title = o.title;
    // The message may come from a file or standard input; it is read before the project lookup, so
    // a failed read ends the command before the update request.
    if (hasMessage) message = readArg(app, o.message, "--message");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto incident = api::UpdateUptimeIncident(*c, ctx, p.ID, id, title, message);
    app.Printer().Print(incident, [&](output::TableWriter& t) {
        t.KV("Incident", incident.ID);
        t.KV("Status", incident.Status);
        t.KV("Title", output::Dash(incident.Title));
        t.KV("Message", output::Dash(incident.Message));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeIncidentsCmd(App& app) {
    // On the heap because the flag parser writes through this pointer after the function has
    // returned; the Run closure holds the other reference.
    auto openOnly = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "incidents";
    cmd->Short = "List the incidents of the project's checks (newest first)";
    cmd->Args = cli::NoArgs();
    cmd->Flags().BoolVar(openOnly.get(), "open", "", false, "only incidents that are not resolved");
    cmd->Run = [&app, openOnly](cli::Command& c, const std::vector<std::string>&) {
        runIncidentList(c.Context(), app, *openOnly);
    };

    auto o = std::make_shared<IncidentUpdateOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update INCIDENT";
    update->Short = "Set the public title and message of an incident (shown on the status page)";
    update->Args = cli::ExactArgs(1);
    update->Flags().StringVar(&o->title, "title", "", "", "public title");
    update->Flags().StringVar(&o->message, "message", "", "", "public message (@file or - reads it)")
        .form = cli::ValueForm::TextOrFile;
    update->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runIncidentUpdate(c, app, *o, args[0]);
    };
    // Ownership moves to the parent here, so update must be fully set up before this line and is
    // null afterwards.
    cmd->AddCommand(std::move(update));
    return cmd;
}

}  // namespace zelk::cmd
