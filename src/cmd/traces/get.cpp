// zelk traces get: one trace as a waterfall of spans, with the log lines that carry its id.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/traces.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/traces/traces.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

std::string spanStatus(const api::Span& s) {
    std::string out = s.Status.Code;
    if (auto code = s.Attributes.String("http.response.status_code"); !code.empty()) out += " " + code;
    if (!s.Status.Message.empty()) out += ": " + output::Truncate(s.Status.Message, 40);
    return out;
}

// The waterfall's lines about the trace as a whole; its rows are the spans' (spanRow).
void waterfall(output::TableWriter& t, const api::Trace& tr) {
    t.KV("Trace", tr.TraceID);
    t.KV("Start", output::Dash(tr.Start));
    t.KV("Duration", obsMs(tr.DurationMs));
    std::string spans = countLabel(tr.SpanCount, "span");
    if (tr.ErrorCount >= 1) spans += ", " + countLabel(tr.ErrorCount, "error");
    t.KV("Spans", spans);
    t.KV("Services", joinOrDash(tr.Services));
    t.Header("SPAN", "SERVICE", "KIND", "START", "DURATION", "STATUS");
}

// The deepest level drawn by indentation alone. The depth is the server's number: a deeper span
// keeps this indentation and shows its level written out, so no depth sizes the line.
constexpr int64_t kDeepestIndent = 32;

// The SPAN cell's lead: two blanks per level; deeper than kDeepestIndent, "[level] " after them. A
// depth below zero from the server is drawn as a root.
std::string spanIndent(int64_t depth) {
    std::string lead(static_cast<size_t>(std::clamp<int64_t>(depth, 0, kDeepestIndent)) * 2, ' ');
    if (depth > kDeepestIndent) lead += fmt::format("[{}] ", depth);
    return lead;
}

void spanRow(output::TableWriter& t, const api::Span& s) {
    std::string name = spanIndent(s.Depth);
    name += s.Name;
    if (s.MissingParent) name += " (parent not recorded)";
    t.Row(name, s.Service, s.Kind, "+" + obsMs(s.StartOffsetMs), obsMs(s.DurationMs), spanStatus(s));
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
    auto printer = app.Printer();
    if (printer.Machine()) {
        if (!withLogs) {
            // The spans go out as they are read: the trace is held neither as records nor as one
            // JSON value.
            output::MemberListOutput spans = printer.StartList("spans");
            auto trace = api::EachTraceSpan(*c, ctx, project.ID, id,
                                            {[&] { spans.Clear(); }, [&](api::Span&& s) { spans.Add(s); }});
            return spans.Finish(Json(trace));
        }
        auto trace = api::GetTrace(*c, ctx, project.ID, id);
        auto logs = api::TraceLogs(*c, ctx, project.ID, id);
        Json both = Json::object();
        both["trace"] = traceJSON(std::move(trace));
        both["logs"] = logs;
        return printer.Print(both);
    }
    // Each span's row is made as it is read.
    output::TableWriter t;
    auto trace = api::EachTraceSpan(*c, ctx, project.ID, id,
                                    {[&] { t = {}; }, [&](api::Span&& s) { spanRow(t, s); }});
    waterfall(t, trace);
    if (withLogs) logNotes(t, api::TraceLogs(*c, ctx, project.ID, id));
    printer.PrintTable(t);
}

}  // namespace

std::unique_ptr<cli::Command> newTracesGetCmd(App& app) {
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
    return get;
}

}  // namespace zelk::cmd
