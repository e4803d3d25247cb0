#include "api/observability/traces.hpp"

#include <algorithm>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "util/numtext.hpp"
#include "api/types.hpp"

namespace zelk::api {

namespace {

struct TraceSearchAnswer {
    TraceSearch Data;
};
ZELK_RECORD(TraceSearchAnswer, F("data", &TraceSearchAnswer::Data))

struct TraceLogsAnswer {
    std::vector<TraceLogLine> Data;
};
ZELK_RECORD(TraceLogsAnswer, F("data", &TraceLogsAnswer::Data))

std::string tracePath(const std::string& projectID, const std::string& traceID) {
    std::string id = traceID;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return projectPath(projectID, "/traces/" + segment(id));
}

// Sends a request about one trace: an id that cannot be a trace and a 404 both mean the
// trace is unknown, named as the caller wrote it.
void doTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID,
             const std::string& suffix, std::string* body) {
    if (!ValidTraceID(traceID)) throw NotFoundError("trace", traceID);
    try {
        c.do_(ctx, {.Method = "GET", .Path = tracePath(projectID, traceID) + suffix}, body);
    } catch (const std::exception& e) {
        if (IsNotFound(e)) throw NotFoundError("trace", traceID);
        throw;
    }
}

std::string unixSeconds(util::TimePoint t) {
    return std::to_string(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

bool ValidTraceID(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
           });
}

TraceSearch SearchTraces(const Client& c, std::stop_token ctx, const std::string& projectID, const TraceFilter& f) {
    Request r{.Method = "GET", .Path = projectPath(projectID, "/traces")};
    if (!f.Status.empty()) r.Query["status"] = {f.Status};
    if (f.MinDurationMs > 0) r.Query["min_duration_ms"] = {util::plainDecimal(f.MinDurationMs)};
    if (!f.Path.empty()) r.Query["path"] = {f.Path};
    if (f.From) r.Query["from"] = {unixSeconds(*f.From)};
    if (f.To) r.Query["to"] = {unixSeconds(*f.To)};
    if (f.Limit > 0) r.Query["limit"] = {std::to_string(f.Limit)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeObject<TraceSearchAnswer>(body, "traces").Data;
}

Trace GetTrace(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& traceID) {
    std::string body;
    doTrace(c, ctx, projectID, traceID, "", &body);
    Trace t;
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return t;
    try {
        Json doc = Json::parse(body);
        std::string().swap(body);
        auto data = doc.is_object() ? doc.find("data") : doc.end();
        if (data == doc.end() || data->is_null()) return t;
        // A trace can hold many thousands of spans: each span's tree is freed as soon as its
        // record is read, so the answer is never held twice in full.
        Json spans;
        if (data->is_object())
            if (auto s = data->find("spans"); s != data->end()) spans = std::move(*s);
        data->get_to(t);
        if (spans.is_array()) {
            t.Spans.reserve(spans.size());
            for (auto& s : spans) {
                t.Spans.push_back(s.get<Span>());
                s = nullptr;
            }
        } else if (!spans.is_null()) {
            spans.get_to(t.Spans);
        }
    } catch (const std::exception&) {
        rethrowDecode("trace");
    }
    return t;
}

std::vector<TraceLogLine> TraceLogs(const Client& c, std::stop_token ctx, const std::string& projectID,
                                    const std::string& traceID) {
    std::string body;
    doTrace(c, ctx, projectID, traceID, "/logs", &body);
    return decodeObject<TraceLogsAnswer>(body, "trace logs").Data;
}

}  // namespace zelk::api
