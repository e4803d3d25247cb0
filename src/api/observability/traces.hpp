// Distributed traces of a project: searching trace summaries in a time range, reading one
// whole trace with its spans, and the log lines that carry a trace id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/observability/attrs.hpp"
#include "util/json.hpp"
#include "util/record_text.hpp"
#include "util/timefmt.hpp"

namespace zelk::api {

class Client;

// What a search asks the server for; unset members are not sent.
struct TraceFilter {
    std::string Status;           // all, error or ok
    double MinDurationMs = 0;     // 0: any
    std::string Path;
    std::optional<util::TimePoint> From, To;
    int Limit = 0;                // 0: the server's default
};

struct TraceSearchSpan {
    std::string SpanID;
    double DurationMs = 0;
    ObsAttrs Attributes;
};
ZELK_RECORD_DECLARE(TraceSearchSpan)

// One trace a search found.
struct TraceSummary {
    std::string TraceID;
    std::string RootService;
    std::string RootName;
    std::string Start;  // as the server writes it
    int64_t StartMs = 0;
    std::optional<double> DurationMs;
    std::optional<int64_t> StatusCode;
    std::string Path;
    std::optional<Json> ColdStart;  // true or "true" from different backends
    bool Error = false;
    int64_t Matched = 0;
    std::vector<TraceSearchSpan> Spans;

    bool IsColdStart() const {
        return ColdStart && ((ColdStart->is_boolean() && ColdStart->get<bool>()) ||
                             (ColdStart->is_string() && ColdStart->get_ref<const std::string&>() == "true"));
    }
};
ZELK_RECORD_DECLARE(TraceSummary)

// The answer of a search: the query the server ran, its range and what it found.
struct TraceSearch {
    std::string TraceQL;
    int64_t From = 0;
    int64_t To = 0;
    std::vector<TraceSummary> Traces;
};
ZELK_RECORD_DECLARE(TraceSearch)

struct SpanStatus {
    std::string Code;
    std::string Message;
};
ZELK_RECORD_TEXT_DECLARE(SpanStatus)

struct SpanEvent {
    std::string Name;
    std::string TimeNs;
    double OffsetMs = 0;
    ObsAttrs Attributes;
};
ZELK_RECORD_TEXT_DECLARE(SpanEvent)

struct Span {
    std::string TraceID, SpanID, ParentSpanID;
    std::string Name, Kind, Service, Scope;
    std::string StartNs, EndNs;  // nanosecond timestamps, kept as text
    SpanStatus Status;
    ObsAttrs Attributes;
    std::vector<SpanEvent> Events;
    ObsAttrs Resource;
    double StartOffsetMs = 0;
    double DurationMs = 0;
    int64_t Depth = 0;
    bool MissingParent = false;  // the parent span is not in the trace
};
ZELK_RECORD_TEXT_DECLARE(Span)

// One whole trace; the spans keep the server's order.
struct Trace {
    std::string TraceID;
    std::string Start;
    int64_t StartMs = 0, EndMs = 0;
    double DurationMs = 0;
    int64_t SpanCount = 0, ErrorCount = 0;
    std::vector<std::string> Services;
    std::vector<Span> Spans;
};
ZELK_RECORD_DECLARE(Trace)

// A log line that carries a trace id.
struct TraceLogLine {
    int64_t TsMs = 0;
    std::string Pod;
    std::string Container;
    std::string Line;
};
ZELK_RECORD_DECLARE(TraceLogLine)

// 32 hexadecimal digits, either case.
bool ValidTraceID(std::string_view id);

// GET /projects/{project}/traces.
TraceSearch SearchTraces(const Client& c, std::stop_token ctx, const std::string& projectID, const TraceFilter& f);

// GET /projects/{project}/traces/{traceId} (the id sent in lower case). An invalid id and an
// unknown trace are NotFoundError "trace" with the id as given.
Trace GetTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID);

// Receives the spans of a trace as they are read (see EachTraceSpan).
struct SpanSink {
    std::function<void()> restart;  // drop the spans handed out so far
    std::function<void(Span&&)> item;
};

// GetTrace for a trace too long to hold as records: each span goes to `sink` as soon as it is
// read, and the trace comes back without its spans. `restart` is called when the list of spans
// starts again (a repeated key) and when the answer turns out to hold none after all. Errors as
// GetTrace's; an error of `sink` passes as it is, after them.
Trace EachTraceSpan(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID,
                    const SpanSink& sink);

// GET /projects/{project}/traces/{traceId}/logs; errors as GetTrace.
std::vector<TraceLogLine> TraceLogs(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& traceID);

}  // namespace zelk::api
