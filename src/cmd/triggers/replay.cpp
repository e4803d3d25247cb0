// `zelk triggers replay`: deliver stored events of a webhook or platform_event trigger again.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/triggers/triggers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Queues stored events for delivery again, either a single event or a whole group of them. The
// builder limits the command to one or two arguments, and runTriggerReplay then rejects
// contradictory combinations of EVENT, --failed and --all before it looks up the project. One
// event and a group take separate API calls and print different results.
const char* kReplayLong =
    "Replay sets stored events back to pending; the event gateway delivers them to the function\n"
    "again (with the CloudEvents extension zelkreplay). --failed replays every failed event,\n"
    "--all every event that is not waiting (at most 500 per call). Needs replay.manage.";

const char* kReplayExample = R"(  zelk triggers replay github 01J…
  zelk triggers replay github --failed)";

struct TriggerReplayOptions {
    bool failed = false;
    bool all = false;
};

void runTriggerReplay(std::stop_token ctx, App& app, const TriggerReplayOptions& o,
                      const std::vector<std::string>& args) {
    // Past these three checks there are either two arguments and no flag, or one argument and
    // exactly one flag. The code below relies on that.
    if (args.size() == 2 && (o.failed || o.all)) throw usageError("give an EVENT id or --failed / --all, not both");
    if (args.size() == 1 && !o.failed && !o.all) throw usageError("give an EVENT id, --failed or --all");
    if (args.size() == 1 && o.failed && o.all) throw usageError("--failed and --all exclude each other");

    auto [c, p] = app.Project(ctx);
    const std::string& trigger = args[0];
    if (args.size() == 2) {
        auto e = api::ReplayTriggerEvent(*c, ctx, p.ID, trigger, args[1]);
        app.Printer().Print(e, [&](output::TableWriter& w) {
            // The id and status come from the server, so control characters are dropped before
            // they reach the terminal; the record handed to Print is left as received.
            w.Note("Event {} of {} is queued for delivery again (status {}).", dropControls(e.ID), trigger,
                   dropControls(e.Status));
        });
        return;
    }
    // With one argument exactly one flag is set, so testing o.all is enough: false here means
    // --failed.
    int64_t n = api::ReplayTriggerEvents(*c, ctx, p.ID, trigger, o.all ? "all" : "failed");
    Json value = Json::object();
    value["replayed"] = n;
    app.Printer().Print(value, [&](output::TableWriter& w) {
        w.Note("{} of {} queued for delivery again.", countLabel(n, o.all ? "event" : "failed event"), trigger);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTriggersReplayCmd(App& app) {
    auto o = std::make_shared<TriggerReplayOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "replay TRIGGER [EVENT]";
    cmd->Short = "Deliver stored events again: one event, --failed or --all";
    cmd->Long = kReplayLong;
    cmd->Example = kReplayExample;
    // At least one argument makes args[0] valid in the run function; the second is the optional
    // EVENT.
    cmd->Args = cli::RangeArgs(1, 2);
    auto& f = cmd->Flags();
    f.BoolVar(&o->failed, "failed", "", false, "replay every failed event");
    f.BoolVar(&o->all, "all", "", false, "replay every delivered and failed event");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerReplay(c.Context(), app, *o, args);
    };
    return cmd;
}

}  // namespace zelk::cmd
