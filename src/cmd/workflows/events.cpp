// `zelk workflows events`: send events of the organisation, list the events received and show
// one with the runs it started.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects_types.hpp"
#include "api/workflows/workflow_runs.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Puts three actions on events under one group command: send, list and show. Each run function
// gathers its input, calls the API and hands the result to the printer together with a lambda that
// draws the table form. The group can run by itself and then lists with default options. The
// options of send and ls live in shared structs, because the flags write into them through raw
// pointers after newWfEventsCmd has returned.
const char* kWorkflowEventsLong =
    "Events belong to the organization: every workflow with a matching event trigger starts a\n"
    "run, waiting steps resume and cancel_on cancels matching runs. Sending needs events.send,\n"
    "listing workflows.view.";

const char* kSendExample = R"(  zelk workflows events send order.created --data '{"order_id":"o-1"}' --id order-o-1
  zelk workflows events send order.shipped --data @shipped.json)";

// ts stays 0 without --ts and goes into the request as 0, which the flag's help describes as now.
struct WfEventSendOptions {
    std::string data;
    std::string id;
    int64_t ts = 0;
    bool test = false;
};

// The bare group command uses these defaults without parsing any flag, so limit here and the
// default of --limit in newWfEventsCmd must stay the same number, 25, for both ways of listing to
// agree.
struct WfEventsLsOptions {
    std::string name;
    std::string source;
    std::string since;
    std::string from;
    std::string to;
    int64_t limit = 25;
};

void runWfEventSend(cli::Command& cmd, App& app, const WfEventSendOptions& o, const std::string& name) {
    api::EventInput in;
    in.Data = readJSONArg(app, "--data", o.data);
    // Only the first character after white space is looked at: [1] or "x" is refused, {"a":1}
    // passes. Empty data passes too and means an event without data.
    if (!in.Data.empty() && !util::trimSpace(in.Data).starts_with("{"))
        throw usageError("--data must be a JSON object");
    auto c = app.Client();
    in.Name = name;
    in.ID = o.id;
    in.TS = o.ts;
    // The call takes a list and this command sends one event in it; the table still loops over
    // whatever events the answer holds.
    auto res = api::SendEvents(*c, wfContext(cmd), {in}, o.test);
    app.Printer().Print(res, [&](output::TableWriter& w) {
        w.Header("EVENT", "NAME", "DUPLICATE", "RUNS STARTED", "RESUMED", "CANCELLED");
        for (const auto& e : res.Events) {
            std::string runs;
            // Joins the run ids without a leading comma: r1 and r2 give "r1, r2". With no runs the
            // string stays empty and the row shows "-".
            for (size_t i = 0; i < e.Runs.size(); i++) runs += (i ? ", " : "") + e.Runs[i];
            w.Row(e.ID, e.Name, e.Duplicate ? "yes" : "", runs.empty() ? "-" : runs, std::to_string(e.Resumed),
                  std::to_string(e.Cancelled));
        }
    });
}

void runWfEventsLs(cli::Command& cmd, App& app, const WfEventsLsOptions& o) {
    api::EventFilter f;
    // The filter has a single lower time bound, so --since and --from are reduced to one value
    // here, before the client is created.
    f.From = wfListFrom(app, o.limit, o.since, o.from);
    auto c = app.Client();
    const auto ctx = wfContext(cmd);
    // Only the global flag narrows the list: events belong to the organisation.
    if (!app.ProjectRef.empty()) f.ProjectID = api::FindProject(*c, ctx.Stop, app.ProjectRef).ID;
    f.Name = o.name;
    f.Source = o.source;
    f.To = o.to;
    f.PerPage = o.limit;
    api::Page page;
    // Besides the events it returns, the call fills page, whose Total tells the table whether the
    // list was cut short.
    auto events = api::ListEvents(*c, ctx, f, &page);
    app.Printer().Print(events, [&](output::TableWriter& w) {
        w.Header("EVENT", "NAME", "SOURCE", "RUNS", "RESUMED", "CANCELLED", "RECEIVED");
        for (const auto& e : events)
            w.Row(e.ID, e.Name, output::Dash(e.Source), std::to_string(e.RunsStarted), std::to_string(e.WaitsResumed),
                  std::to_string(e.RunsCancelled), wfAge(e.CreatedAt));
        // With 25 events shown out of a Total of 120 the note reads "25 of 120 events". The cast
        // keeps the comparison between signed numbers, as size() is unsigned.
        if (page.Total > static_cast<int64_t>(events.size()))
            w.Note("{} of {} events; narrow the list with --name, --source or --since, or raise --limit.",
                   events.size(), page.Total);
        if (events.empty()) w.Note("No events.");
    });
}

void runWfEventGet(cli::Command& cmd, App& app, const std::string& id) {
    auto c = app.Client();
    auto detail = api::GetEvent(*c, wfContext(cmd), id);
    // A reference into detail, which outlives the Print call below, so the lambda can capture it
    // by reference.
    const api::WorkflowEvent& e = detail.Event;
    app.Printer().Print(detail, [&](output::TableWriter& w) {
        w.KV("Event", e.ID);
        w.KV("Name", e.Name);
        w.KV("Source", output::Dash(e.Source));
        if (!e.ExternalID.empty()) w.KV("Id", e.ExternalID);
        const std::string age = wfAge(e.CreatedAt);
        // An age of "-" means there is no time to show; it stands alone so that the row does not
        // read "- ago".
        w.KV("Received", age == "-" ? age : age + " ago");
        // The cut to 200 applies to this table row only; Print receives detail itself with the
        // data whole.
        w.KV("Data", output::Truncate(output::Dash(wfCompact(e.Data)), 200));
        w.KV("Effects", fmt::format("{} runs started, {} waits resumed, {} runs cancelled", e.RunsStarted,
                                    e.WaitsResumed, e.RunsCancelled));
        // Leaves before the header so that an event that started no runs does not end in an empty
        // table.
        if (detail.Runs.empty()) return;
        w.Header("RUN", "WORKFLOW", "STATUS");
        for (const auto& r : detail.Runs) w.Row(r.ID, r.Workflow.Name, r.Status);
    });
}

}  // namespace

// Builds the group and its three children. The Run lambdas hold app by reference, so app must
// outlive the returned command.
std::unique_ptr<cli::Command> newWfEventsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "events";
    group->Aliases = {"event"};
    group->Short = "Send and list the organization's events";
    group->Long = kWorkflowEventsLong;
    group->Args = cli::NoArgs();
    // The list with its defaults; the group takes none of the list's flags.
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runWfEventsLs(c, app, WfEventsLsOptions{}); };

    // Captured by value in the Run lambda below, which keeps the struct alive for as long as the
    // command can run.
    auto so = std::make_shared<WfEventSendOptions>();
    auto send = std::make_unique<cli::Command>();
    send->Use = "send NAME";
    send->Short = "Send an event";
    send->Example = kSendExample;
    send->Args = cli::ExactArgs(1);
    auto& sf = send->Flags();
    sf.StringVar(&so->data, "data", "", "", "event data: a JSON object, @file.json or - (stdin)")
        .form = cli::ValueForm::TextOrFile;
    sf.StringVar(&so->id, "id", "", "", "deduplication id: an id sent before answers the original event");
    sf.Int64Var(&so->ts, "ts", "", 0, "event time in Unix milliseconds (default: now)");
    sf.BoolVar(&so->test, "test", "", false, "mark it as a test event");
    // args[0] relies on ExactArgs(1) above; loosening that check would make the index invalid.
    send->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runWfEventSend(c, app, *so, args[0]);
    };
    // Ownership moves to the group and send is null afterwards, so its flags and Run have to be
    // set before this line.
    group->AddCommand(std::move(send));

    auto lo = std::make_shared<WfEventsLsOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List received events, newest first (-p limits them to a project)";
    ls->Args = cli::NoArgs();
    auto& lf = ls->Flags();
    lf.StringVar(&lo->name, "name", "", "", "only events whose name starts with this");
    lf.StringVar(&lo->source, "source", "", "", "only events from api, workflow, queue, cron or test");
    lf.StringVar(&lo->since, "since", "", "", "only events received within this duration (e.g. 1h)");
    lf.StringVar(&lo->from, "from", "", "", "only events received at or after this time (ISO 8601)");
    lf.StringVar(&lo->to, "to", "", "", "only events received at or before this time (ISO 8601)");
    // The default repeats the initialiser of WfEventsLsOptions::limit; change both together.
    lf.Int64Var(&lo->limit, "limit", "", 25, "how many events to show (1-100)");
    ls->Run = [&app, lo](cli::Command& c, const std::vector<std::string>&) { runWfEventsLs(c, app, *lo); };
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get EVENT_ID";
    get->Short = "Show an event with its data and the runs it started";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runWfEventGet(c, app, args[0]); };
    group->AddCommand(std::move(get));
    return group;
}

}  // namespace zelk::cmd
