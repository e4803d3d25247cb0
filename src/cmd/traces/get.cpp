// zelk traces: searching the traces of a project and showing one trace as a waterfall of spans.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/traces.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/observability/observability.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

const char* kTracesLong =
    "Traces are read from the tracing backend of the project's region (OpenTelemetry Collector\n"
    "and Tempo). Switch tracing on with `zelk traces enable`; it applies with the next deployment,\n"
    "which runs at once unless --no-deploy is given. Reading traces needs traces.view, the log\n"
    "lines of a trace (--logs) also logs.view. A region whose backend Zelk cannot query (external\n"
    "or off) answers with exit code 5.";

const char* kTracesExample = R"(  zelk traces --status error --since 6h
  zelk traces get 4bf92f3577b34da6a3ce929d0e0e4736 --logs
  zelk traces enable --sample-ratio 0.2)";

// The search flags of one command run, shared by `traces` and `traces ls`.
struct obsTraceFlags {
    std::string since = "1h";
    std::string until;
    std::string status;
    std::string path;
    Duration minDuration{0};
    int limit = 50;

    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&since, "since", "", "1h",
                    "traces from this time on: a duration back from now (15m, 6h, 7d) or RFC 3339");
        f.StringVar(&until, "until", "", "",
                    "traces up to this time: a duration back from now or RFC 3339 (default: now)");
        f.StringVar(&status, "status", "", "", "all, error (5xx and timeouts) or ok");
        f.DurationVar(&minDuration, "min-duration", "", Duration{0},
                      "only traces whose server span took at least this long (250ms)");
        f.StringVar(&path, "path", "", "", "part of the request path");
        f.IntVar(&limit, "limit", "", 50, "at most this many traces (1-200)");
    }

    api::TraceFilter filter(App& app) const;
};

// An RFC 3339 time, or a duration back from now; empty: no bound.
std::optional<util::TimePoint> obsTime(App& app, const std::string& flag, const std::string& text) {
    std::string s(util::trimSpace(text));
    if (s.empty()) return std::nullopt;
    if (auto t = util::parseRFC3339(s)) return *t;
    try {
        Duration d = parseDays(s);
        return app.Now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    } catch (const Error&) {
    }
    throw usageErrorf("{} {} is neither a duration (15m, 6h, 7d) nor an RFC 3339 time", flag, util::quote(s));
}

api::TraceFilter obsTraceFlags::filter(App& app) const {
    if (!status.empty() && status != "all" && status != "error" && status != "ok")
        throw usageError("--status must be all, error or ok");
    if (limit < 1 || limit > 200) throw usageError("--limit must be between 1 and 200");
    if (minDuration < Duration::zero()) throw usageError("--min-duration must not be negative");
    api::TraceFilter f;
    f.MinDurationMs = static_cast<double>(minDuration.count()) / 1e6;
    f.From = obsTime(app, "--since", since);
    f.To = obsTime(app, "--until", until);
    if (f.From && f.To && !(*f.From < *f.To)) throw usageError("--since must be before --until");
    f.Status = status;
    f.Path = path;
    f.Limit = limit;
    return f;
}

void searchTable(output::TableWriter& t, const api::TraceSearch& s) {
    t.Header("TRACE ID", "START", "ROOT", "PATH", "STATUS", "DURATION", "COLD START");
    for (const auto& tr : s.Traces) {
        std::string root = tr.RootService.empty() ? tr.RootName : tr.RootService + ": " + tr.RootName;
        std::string status = tr.StatusCode ? std::to_string(*tr.StatusCode) : "-";
        if (tr.Error) status += " error";
        t.Row(tr.TraceID, obsClock(tr.StartMs), output::Dash(output::Truncate(root, 40)), output::Dash(tr.Path),
              status, tr.DurationMs ? obsMs(*tr.DurationMs) : "-", tr.IsColdStart() ? "yes" : "");
    }
    if (s.Traces.empty()) t.Note("No traces in this time range. Tracing is switched on with `zelk traces enable`.");
}

void runTraceSearch(std::stop_token ctx, App& app, const obsTraceFlags& flags) {
    auto filter = flags.filter(app);
    auto [c, project] = app.Project(ctx);
    auto found = api::SearchTraces(*c, ctx, project.ID, filter);
    app.Printer().Print(found, [&](output::TableWriter& t) { searchTable(t, found); });
}

std::string spanStatus(const api::Span& s) {
    std::string out = s.Status.Code;
    if (auto code = s.Attributes.String("http.response.status_code"); !code.empty()) out += " " + code;
    if (!s.Status.Message.empty()) out += ": " + output::Truncate(s.Status.Message, 40);
    return out;
}

void waterfall(output::TableWriter& t, const api::Trace& tr) {
    t.KV("Trace", tr.TraceID);
    t.KV("Start", output::Dash(tr.Start));
    t.KV("Duration", obsMs(tr.DurationMs));
    std::string spans = countLabel(tr.SpanCount, "span");
    if (tr.ErrorCount >= 1) spans += ", " + countLabel(tr.ErrorCount, "error");
    t.KV("Spans", spans);
    t.KV("Services", joinOrDash(tr.Services));
    t.Header("SPAN", "SERVICE", "KIND", "START", "DURATION", "STATUS");
    for (const auto& s : tr.Spans) {
        // A depth below zero from the server is drawn as a root.
        std::string name(static_cast<size_t>(std::max<int64_t>(s.Depth, 0)) * 2, ' ');
        name += s.Name;
        if (s.MissingParent) name += " (parent not recorded)";
        t.Row(std::move(name), s.Service, s.Kind, "+" + obsMs(s.StartOffsetMs), obsMs(s.DurationMs), spanStatus(s));
    }
}

void logNotes(output::TableWriter& t, const std::vector<api::TraceLogLine>& logs) {
    t.Note("");
    if (logs.empty()) {
        t.Note("No log lines carry this trace id.");
        return;
    }
    t.Note("Logs:");
    for (const auto& l : logs) {
        std::string line = l.Line;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        t.Note("{} {} {}", obsTimeOfDay(l.TsMs), l.Pod, line);
    }
}

// The trace as JSON, each span's record freed once it is written, so that a trace of many
// thousands of spans is not held twice in full.
Json traceJSON(api::Trace&& t) {
    std::vector<api::Span> spans = std::move(t.Spans);
    Json j = t;
    auto& list = j["spans"].get_ref<Json::array_t&>();
    list.reserve(spans.size());
    for (auto& s : spans) {
        list.emplace_back(s);
        s = api::Span{};
    }
    return j;
}

void runTraceGet(std::stop_token ctx, App& app, const std::string& id, bool withLogs) {
    if (!api::ValidTraceID(id)) throw usageErrorf("{} is not a trace id (32 hexadecimal digits)", util::quote(id));
    auto [c, project] = app.Project(ctx);
    auto trace = api::GetTrace(*c, ctx, project.ID, id);
    std::optional<std::vector<api::TraceLogLine>> logs;
    if (withLogs) logs = api::TraceLogs(*c, ctx, project.ID, id);

    auto printer = app.Printer();
    if (printer.Machine()) {
        if (!logs) {
            // The spans go out one at a time: the trace is never held as one JSON value.
            std::vector<api::Span> spans = std::move(trace.Spans);
            return printer.printWithList(Json(trace), "spans", spans.size(),
                                         [&spans](size_t i, Json& j) { j = spans[i]; });
        }
        Json both = Json::object();
        both["trace"] = traceJSON(std::move(trace));
        both["logs"] = *logs;
        return printer.Print(both);
    }
    printer.Print(Json(), [&](output::TableWriter& t) {
        waterfall(t, trace);
        if (logs) logNotes(t, *logs);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTracesCmd(App& app) {
    auto flags = std::make_shared<obsTraceFlags>();
    auto search = [&app, flags](cli::Command& cmd, const std::vector<std::string>&) {
        runTraceSearch(cmd.Context(), app, *flags);
    };

    auto group = std::make_unique<cli::Command>();
    group->Use = "traces";
    group->Aliases = {"trace"};
    group->Short = "Search and show the traces of a project; switch tracing and request replay";
    group->Long = kTracesLong;
    group->Example = kTracesExample;
    group->Args = cli::NoArgs();
    group->Run = search;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list", "search"};
    ls->Short = "Search traces (newest first)";
    ls->Args = cli::NoArgs();
    flags->register_(*ls);
    ls->Run = search;
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    auto withLogs = std::make_shared<bool>(false);
    auto get = std::make_unique<cli::Command>();
    get->Use = "get TRACE_ID";
    get->Short = "Show a trace as a waterfall (--logs adds its log lines)";
    get->Args = cli::ExactArgs(1);
    get->Flags().BoolVar(withLogs.get(), "logs", "", false,
                         "also print the log lines that carry the trace id (needs logs.view)");
    get->Run = [&app, withLogs](cli::Command& cmd, const std::vector<std::string>& args) {
        runTraceGet(cmd.Context(), app, args[0], *withLogs);
    };
    group->AddCommand(std::move(get));

    group->AddCommand(newTracesStatusCmd(app));
    group->AddCommand(newTracesEnableCmd(app));
    group->AddCommand(newTracesDisableCmd(app));
    group->AddCommand(newReplayCmd(app));
    return group;
}

}  // namespace zelk::cmd
