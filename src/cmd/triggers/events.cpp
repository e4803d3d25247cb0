// `zelk triggers events`: the events webhook and platform_event triggers store, and one event
// with its headers and raw body.
#include <ostream>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/triggers/triggers.hpp"
#include "output/printer.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

const char* kEventsLong =
    "Webhook and platform_event triggers store each event (for retention_days) and the event\n"
    "gateway delivers it to the function; an event that kept failing ends as failed and can be\n"
    "replayed (zelk triggers replay). With an EVENT id the command shows the event with the\n"
    "sender's headers and the body; --body writes only the body. Needs replay.manage.";

const char* kEventsExample = R"(  zelk triggers events github
  zelk triggers events github --status failed
  zelk triggers events github 01J… --body > payload.json)";

// status and limit serve the list, body serves a single event. Which of them apply is decided by
// the number of arguments, in runTriggerEvents.
struct TriggerEventsOptions {
    std::string status;
    int64_t limit = 25;
    bool body = false;
};

// Fetches one event and either prints it with its details or, for --body, writes the decoded body
// alone. The status and limit flags are not looked at on this path.
void showTriggerEvent(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                      const std::string& trigger, const std::string& id, bool bodyOnly) {
    auto e = api::GetTriggerEvent(c, ctx, p.ID, trigger, id);
    if (!bodyOnly) {
        app.Printer().Print(e, [&](output::TableWriter& w) { triggerEventDetail(w, e); });
        return;
    }
    // Decoded in full before the first byte is written, so a broken encoding gives an error and no
    // partial output.
    std::string body;
    try {
        body = util::decodeBase64(e.BodyBase64);
    } catch (const std::exception&) {
        // Works on the exception being handled, so it has to be called inside the catch block.
        rethrow_wrapped("decode the body");
    }
    // Bypasses the printer and adds no newline, so that redirecting to a file gives the body as
    // the sender wrote it.
    util::writeAll(*app.Out, body);
}

// Checks the flags, fetches one page and prints it. The checks stand here, after the project
// lookup but before the events are requested.
void listTriggerEvents(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                       const std::string& trigger, const TriggerEventsOptions& o) {
    // Without an event there is no single body to write, so the flag is refused instead of being
    // ignored.
    if (o.body) throw usageError("--body needs an EVENT id");
    // An empty status means no filter; other text must match one of the four exactly, so Failed is
    // refused.
    if (!o.status.empty() && o.status != "pending" && o.status != "delivering" && o.status != "delivered" &&
        o.status != "failed")
        throw usageError("--status must be pending, delivering, delivered or failed");
    if (o.limit < 1 || o.limit > 100) throw usageError("--limit must be between 1 and 100");

    api::Page page;
    // The limit is sent as the page size and only this page is fetched. page receives the total
    // that the note below compares with.
    auto events = api::ListTriggerEvents(c, ctx, p.ID, trigger, {.Status = o.status, .PerPage = o.limit}, &page);
    app.Printer().Print(events, [&](output::TableWriter& w) {
        w.Header("EVENT", "TYPE", "STATUS", "ATTEMPTS", "REPLAYS", "SIZE", "RECEIVED", "ERROR");
        // The text cells pass through dropControls so that control characters in stored data do
        // not reach the table. The error is first replaced by a dash if empty and cut to 50.
        for (const auto& e : events)
            w.Row(dropControls(e.ID), dropControls(e.Type), dropControls(e.Status), std::to_string(e.Attempts),
                  std::to_string(e.Replays), byteSize(e.Size), dropControls(wfAge(e.ReceivedAt)),
                  dropControls(output::Truncate(output::Dash(e.LastError), 50)));
        const auto rows = static_cast<int64_t>(events.size());
        // With 25 rows of 140 events the note reads 25 of 140; when all fit, it is left out.
        if (page.Total > rows)
            w.Note("{} of {} events; narrow the list with --status or raise --limit.", rows, page.Total);
        if (events.empty()) w.Note("No events.");
    });
}

// One argument lists the trigger's events, two show the one named second. It relies on the 1 to 2
// arguments allowed by the command, as args[0] is read unchecked.
void runTriggerEvents(std::stop_token ctx, App& app, const TriggerEventsOptions& o,
                      const std::vector<std::string>& args) {
    auto [c, p] = app.Project(ctx);
    if (args.size() == 2) return showTriggerEvent(ctx, app, *c, p, args[0], args[1], o.body);
    listTriggerEvents(ctx, app, *c, p, args[0], o);
}

}  // namespace

// The options live in a shared pointer because the flags point into them and Run reads them after
// parsing.
std::unique_ptr<cli::Command> newTriggersEventsCmd(App& app) {
    auto o = std::make_shared<TriggerEventsOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "events TRIGGER [EVENT]";
    cmd->Short = "List the stored events of a webhook or platform_event trigger, or show one";
    cmd->Long = kEventsLong;
    cmd->Example = kEventsExample;
    // This range is the precondition of runTriggerEvents: at least the trigger, at most one event.
    cmd->Args = cli::RangeArgs(1, 2);
    auto& f = cmd->Flags();
    f.StringVar(&o->status, "status", "", "", "only events in this status: pending, delivering, delivered or failed");
    f.Int64Var(&o->limit, "limit", "", 25, "how many events to show (1-100)");
    f.BoolVar(&o->body, "body", "", false, "with EVENT: write only the body (as received) to stdout");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerEvents(c.Context(), app, *o, args);
    };
    return cmd;
}

}  // namespace zelk::cmd
