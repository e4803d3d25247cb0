// Distributed traces of a project: searching trace summaries in a time range, reading one
// whole trace with its spans, and the log lines that carry a trace id.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/observability/attrs.hpp"
#include "util/json.hpp"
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
ZELK_RECORD(TraceSearchSpan, F("span_id", &TraceSearchSpan::SpanID),
            F("duration_ms", &TraceSearchSpan::DurationMs), F("attributes", &TraceSearchSpan::Attributes))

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
ZELK_RECORD(TraceSummary, F("trace_id", &TraceSummary::TraceID),
            F("root_service", &TraceSummary::RootService, OmitEmpty),
            F("root_name", &TraceSummary::RootName, OmitEmpty), F("start", &TraceSummary::Start, OmitEmpty),
            F("start_ms", &TraceSummary::StartMs), F("duration_ms", &TraceSummary::DurationMs, OmitEmpty),
            F("status_code", &TraceSummary::StatusCode, OmitEmpty), F("path", &TraceSummary::Path, OmitEmpty),
            F("cold_start", &TraceSummary::ColdStart, OmitEmpty), F("error", &TraceSummary::Error),
            F("matched", &TraceSummary::Matched), F("spans", &TraceSummary::Spans, OmitEmpty))

// The answer of a search: the query the server ran, its range and what it found.
struct TraceSearch {
    std::string TraceQL;
    int64_t From = 0;
    int64_t To = 0;
    std::vector<TraceSummary> Traces;
};
ZELK_RECORD(TraceSearch, F("traceql", &TraceSearch::TraceQL), F("from", &TraceSearch::From),
            F("to", &TraceSearch::To), F("traces", &TraceSearch::Traces))

struct SpanStatus {
    std::string Code;
    std::string Message;
};
ZELK_RECORD(SpanStatus, F("code", &SpanStatus::Code), F("message", &SpanStatus::Message, OmitEmpty))

struct SpanEvent {
    std::string Name;
    std::string TimeNs;
    double OffsetMs = 0;
    ObsAttrs Attributes;
};
ZELK_RECORD(SpanEvent, F("name", &SpanEvent::Name), F("time_ns", &SpanEvent::TimeNs),
            F("offset_ms", &SpanEvent::OffsetMs), F("attributes", &SpanEvent::Attributes))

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
ZELK_RECORD(Span, F("trace_id", &Span::TraceID), F("span_id", &Span::SpanID),
            F("parent_span_id", &Span::ParentSpanID, OmitEmpty), F("name", &Span::Name), F("kind", &Span::Kind),
            F("service", &Span::Service), F("scope", &Span::Scope, OmitEmpty), F("start_ns", &Span::StartNs),
            F("end_ns", &Span::EndNs), F("status", &Span::Status), F("attributes", &Span::Attributes),
            F("events", &Span::Events, OmitEmpty), F("resource", &Span::Resource, OmitEmpty),
            F("start_offset_ms", &Span::StartOffsetMs), F("duration_ms", &Span::DurationMs),
            F("depth", &Span::Depth), F("missing_parent", &Span::MissingParent, OmitEmpty))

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
ZELK_RECORD(Trace, F("trace_id", &Trace::TraceID), F("start", &Trace::Start, OmitEmpty),
            F("start_ms", &Trace::StartMs), F("end_ms", &Trace::EndMs), F("duration_ms", &Trace::DurationMs),
            F("span_count", &Trace::SpanCount), F("error_count", &Trace::ErrorCount),
            F("services", &Trace::Services), F("spans", &Trace::Spans))

// A log line that carries a trace id.
struct TraceLogLine {
    int64_t TsMs = 0;
    std::string Pod;
    std::string Container;
    std::string Line;
};
ZELK_RECORD(TraceLogLine, F("ts_ms", &TraceLogLine::TsMs), F("pod", &TraceLogLine::Pod),
            F("container", &TraceLogLine::Container, OmitEmpty), F("line", &TraceLogLine::Line))

// 32 hexadecimal digits, either case.
bool ValidTraceID(std::string_view id);

// GET /projects/{project}/traces.
TraceSearch SearchTraces(const Client& c, std::stop_token ctx, const std::string& projectID, const TraceFilter& f);

// GET /projects/{project}/traces/{traceId} (the id sent in lower case). An invalid id and an
// unknown trace are NotFoundError "trace" with the id as given.
Trace GetTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID);

// GET /projects/{project}/traces/{traceId}/logs; errors as GetTrace.
std::vector<TraceLogLine> TraceLogs(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& traceID);

}  // namespace zelk::api
