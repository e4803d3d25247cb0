/*
 * Searches a project's traces and fetches one trace with its spans or its log lines. A search
 * turns the filter into query parameters and decodes the whole answer at once. Requests about one
 * trace go through doTrace, which checks the id, lowers its case for the path and reports an
 * unknown trace under the id the caller gave. Spans are streamed: EachTraceSpan passes each to a
 * sink as it is read, and GetTrace is that same call with a sink that gathers them into a vector.
 */
#include "api/observability/traces.hpp"

#include <algorithm>
#include <exception>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "util/numtext.hpp"
#include "api/types.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(TraceSearchSpan, F("span_id", &TraceSearchSpan::SpanID),
                   F("duration_ms", &TraceSearchSpan::DurationMs),
                   F("attributes", &TraceSearchSpan::Attributes))
ZELK_RECORD_DEFINE(TraceSummary, F("trace_id", &TraceSummary::TraceID),
                   F("root_service", &TraceSummary::RootService, OmitEmpty),
                   F("root_name", &TraceSummary::RootName, OmitEmpty),
                   F("start", &TraceSummary::Start, OmitEmpty),
                   F("start_ms", &TraceSummary::StartMs),
                   F("duration_ms", &TraceSummary::DurationMs, OmitEmpty),
                   F("status_code", &TraceSummary::StatusCode, OmitEmpty),
                   F("path", &TraceSummary::Path, OmitEmpty),
                   F("cold_start", &TraceSummary::ColdStart, OmitEmpty),
                   F("error", &TraceSummary::Error), F("matched", &TraceSummary::Matched),
                   F("spans", &TraceSummary::Spans, OmitEmpty))
ZELK_RECORD_DEFINE(TraceSearch, F("traceql", &TraceSearch::TraceQL), F("from", &TraceSearch::From),
                   F("to", &TraceSearch::To), F("traces", &TraceSearch::Traces))
ZELK_RECORD_TEXT_DEFINE(SpanStatus, F("code", &SpanStatus::Code),
                        F("message", &SpanStatus::Message, OmitEmpty))
ZELK_RECORD_TEXT_DEFINE(SpanEvent, F("name", &SpanEvent::Name), F("time_ns", &SpanEvent::TimeNs),
                        F("offset_ms", &SpanEvent::OffsetMs), F("attributes", &SpanEvent::Attributes))
ZELK_RECORD_TEXT_DEFINE(Span, F("trace_id", &Span::TraceID), F("span_id", &Span::SpanID),
                        F("parent_span_id", &Span::ParentSpanID, OmitEmpty), F("name", &Span::Name),
                        F("kind", &Span::Kind), F("service", &Span::Service),
                        F("scope", &Span::Scope, OmitEmpty), F("start_ns", &Span::StartNs),
                        F("end_ns", &Span::EndNs), F("status", &Span::Status),
                        F("attributes", &Span::Attributes), F("events", &Span::Events, OmitEmpty),
                        F("resource", &Span::Resource, OmitEmpty),
                        F("start_offset_ms", &Span::StartOffsetMs), F("duration_ms", &Span::DurationMs),
                        F("depth", &Span::Depth), F("missing_parent", &Span::MissingParent, OmitEmpty))
ZELK_RECORD_DEFINE(Trace, F("trace_id", &Trace::TraceID), F("start", &Trace::Start, OmitEmpty),
                   F("start_ms", &Trace::StartMs), F("end_ms", &Trace::EndMs),
                   F("duration_ms", &Trace::DurationMs), F("span_count", &Trace::SpanCount),
                   F("error_count", &Trace::ErrorCount), F("services", &Trace::Services),
                   F("spans", &Trace::Spans))
ZELK_RECORD_DEFINE(TraceLogLine, F("ts_ms", &TraceLogLine::TsMs), F("pod", &TraceLogLine::Pod),
                   F("container", &TraceLogLine::Container, OmitEmpty),
                   F("line", &TraceLogLine::Line))

namespace {

// The search and log answers nest their content under `data`; these wrappers exist for decoding
// and are taken off before a call returns.
struct TraceSearchAnswer {
    TraceSearch Data;
};
ZELK_RECORD_DEFINE(TraceSearchAnswer, F("data", &TraceSearchAnswer::Data))

struct TraceLogsAnswer {
    std::vector<TraceLogLine> Data;
};
ZELK_RECORD_DEFINE(TraceLogsAnswer, F("data", &TraceLogsAnswer::Data))

std::string tracePath(const std::string& projectID, const std::string& traceID) {
    // An id in capitals is accepted and sent in lower case, so both spellings ask for the same
    // trace.
    return projectPath(projectID, "/traces/" + segment(util::asciiLower(traceID)));
}

// Sends a request about one trace: an id that cannot be a trace and a 404 both mean the
// trace is unknown, named as the caller wrote it.
void doTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID,
             const std::string& suffix, std::string* body) {
    // Checked before anything is sent, so a malformed id costs no request and does not become part
    // of a path.
    if (!ValidTraceID(traceID)) throw NotFoundError("trace", traceID);
    try {
        c.do_(ctx, {.Method = "GET", .Path = tracePath(projectID, traceID) + suffix}, body);
    } catch (const std::exception& e) {
        // Replaces the server's error with one that carries the caller's spelling, not the lowered
        // id from the path. Other errors go on unchanged.
        if (IsNotFound(e)) throw NotFoundError("trace", traceID);
        throw;
    }
}

std::string unixSeconds(util::TimePoint t) {
    // Floor rounds down on both sides of the epoch: 12.9 s gives "12" and -0.5 s gives "-1", where
    // a plain cast would give 0.
    return std::to_string(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

bool ValidTraceID(std::string_view id) {
    // The length is tested first. 32 hex digits are the text form of a 16-byte trace id; a dashed
    // UUID has 36 characters and fails.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
           });
}

TraceSearch SearchTraces(const Client& c, std::stop_token ctx, const std::string& projectID, const TraceFilter& f) {
    Request r{.Method = "GET", .Path = projectPath(projectID, "/traces")};
    if (!f.Status.empty()) r.Query["status"] = {f.Status};
    // A threshold of 0 or below is not sent, so it puts no lower bound in the query.
    if (f.MinDurationMs > 0) r.Query["min_duration_ms"] = {util::plainDecimal(f.MinDurationMs)};
    if (!f.Path.empty()) r.Query["path"] = {f.Path};
    // From and To are tested for presence, not value, so the epoch itself is still sent, as "0".
    if (f.From) r.Query["from"] = {unixSeconds(*f.From)};
    if (f.To) r.Query["to"] = {unixSeconds(*f.To)};
    if (f.Limit > 0) r.Query["limit"] = {std::to_string(f.Limit)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeObject<TraceSearchAnswer>(body, "traces").Data;
}

Trace EachTraceSpan(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID,
                    const SpanSink& sink) {
    std::string body;
    doTrace(c, ctx, projectID, traceID, "", &body);
    Trace t;
    // A trace can hold many thousands of spans: each becomes its record as soon as it is read and
    // goes on, so the answer is never held as one JSON value, nor its spans as records here. An
    // answer without data is no trace.
    readObjectWithList<Span>(std::move(body), {"data", "spans"},
                             HandedRecords<Span>{[&] { sink.restart(); }, [&](Span&& s) { sink.item(std::move(s)); }},
                             "trace", [&](Json&& doc) {
                                 auto data = doc.find("data");
                                 // Fills in the trace's own members. The spans go to the sink, so
                                 // t.Spans is left empty and a caller who needs them has to keep
                                 // them there.
                                 if (data != doc.end()) data->get_to(t);  // the spans stand empty in their place
                             });
    return t;
}

Trace GetTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID) {
    std::vector<Span> spans;
    // The first callback drops what was gathered so far, so that a restart of the list does not
    // leave earlier spans in the result next to the new ones.
    Trace t = EachTraceSpan(c, ctx, projectID, traceID,
                            {[&] { spans.clear(); }, [&](Span&& s) { spans.push_back(std::move(s)); }});
    // Set after the call has returned, since the returned trace carries no spans of its own.
    // SpanCount is what the server sent and is not recounted here.
    t.Spans = std::move(spans);
    return t;
}

std::vector<TraceLogLine> TraceLogs(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& traceID) {
    std::string body;
    // Shares the id check and the 404 handling with the span request, so both name an unknown
    // trace alike.
    doTrace(c, ctx, projectID, traceID, "/logs", &body);
    return decodeObject<TraceLogsAnswer>(body, "trace logs").Data;
}

}  // namespace zelk::api
