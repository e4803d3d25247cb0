// Registry rows of the observability operations: tracing and replay settings, trace search and
// trace view, and captured requests.
#include "api/contract.hpp"

namespace zelk::api {

namespace {

// The settings record has flat names that tell tracing from replay, such as "tracing_enabled" and
// "replay_enabled". The two PUT rows take plain "enabled", because there the path already says
// which half is meant. Do not copy names from one side to the other.
const Fields& settingsFields() {
    static const Fields f = {
        "project_id",          "tracing_enabled",         "tracing_sample_ratio",   "replay_enabled",
        "replay_max_body_bytes", "replay_retention_days", "replay_redact_headers",  "replay_redact_query",
        "platform_redact_headers", "platform_redact_query", "region_tracing.mode",  "region_tracing.status",
        "region_tracing.queryable", "region_tracing.accepts_spans", "replay_available", "replay_target",
    };
    return f;
}

// One hit of the trace search. Its "spans[]" carries just three members per span, against the full
// record of spanFields() in the trace view. Under "data.traces[]." the arrays nest, giving
// "data.traces[].spans[].span_id".
const Fields& traceSummaryFields() {
    static const Fields f = {
        "trace_id", "root_service", "root_name", "start", "start_ms", "duration_ms", "status_code",
        "path", "cold_start", "error", "matched", "spans[].span_id", "spans[].duration_ms", "spans[].attributes",
    };
    return f;
}

// Units are part of the names and are mixed within one record: "start_ns" and "end_ns" are in
// nanoseconds, "start_offset_ms" and "duration_ms" in milliseconds, a factor of 1,000,000 apart.
// Keep the suffix when adding a time.
const Fields& spanFields() {
    static const Fields f = {
        "trace_id", "span_id", "parent_span_id", "name", "kind", "service", "scope",
        "start_ns", "end_ns", "status.code", "status.message", "attributes", "events[].name",
        "events[].time_ns", "events[].offset_ms", "events[].attributes", "resource", "start_offset_ms",
        "duration_ms", "depth", "missing_parent",
    };
    return f;
}

// The part of a capture that the listing and the detail view have in common: "id" becomes
// "data[].id" in one and "data.id" in the other. Headers and bodies are added by the detail row
// alone, so adding one here would put it into every element of the listing.
const Fields& captureFields() {
    static const Fields f = {
        "id", "captured_at", "expires_at", "trigger", "method", "path", "query", "status", "timed_out",
        "duration_ms", "trace_id", "request_id", "revision", "body_size", "replay_count", "last_replayed_at",
        "last_replay_status",
    };
    return f;
}

// Describes one HTTP answer. The replay row uses it twice, under "data.original." and
// "data.replay.", so the two sides stay comparable member by member.
const Fields& messageFields() {
    static const Fields f = {"status", "headers", "body", "body_base64", "truncated"};
    return f;
}

// These names already hold their full path and go into cat() without a prefix; run through
// prefix("data.", ...) they would wrongly become "data.meta.total".
const Fields& pageFields() {
    static const Fields f = {"meta.current_page", "meta.last_page", "meta.total"};
    return f;
}

}  // namespace

void appendObservabilityContract(std::vector<Endpoint>& rows) {
    const Fields settings = prefix("data.", settingsFields());
    // The flag is joined after prefixing, so it stands at the top level next to "data" and not
    // inside it. Only the two rows that change settings use this list; the plain read answers
    // without it.
    const Fields settingsChange = cat({settings, {"requires_redeploy"}});

    // In the replay row, "error" is joined to the message fields before the prefix is applied, so
    // "data.replay.error" exists and "data.original.error" does not. The four names under
    // Capabilities do not occur in that row's Response. Its FreeForm "headers" matches the request
    // member of that name. Deleting one capture states 204, which by HTTP has no body, whereas
    // deleting them all answers "deleted".
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/observability",
         .Response = settings,
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/observability/tracing",
         .Request = {"enabled", "sample_ratio"},
         .Response = settingsChange,
         .Permission = "projects.update"},
        {.Method = "PUT",
         .Path = "/projects/{project}/observability/replay",
         .Request = {"enabled", "max_body_bytes", "retention_days", "redact_headers", "redact_query"},
         .Response = settingsChange,
         .Permission = "replay.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces",
         .Query = {"status", "min_duration_ms", "path", "from", "to", "limit"},
         .Response = cat({{"data.traceql", "data.from", "data.to"}, prefix("data.traces[].", traceSummaryFields())}),
         .Permission = "traces.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces/{traceId}",
         .Response = cat({prefix("data.", {"trace_id", "start", "start_ms", "end_ms", "duration_ms", "span_count",
                                          "error_count", "services"}),
                          prefix("data.spans[].", spanFields())}),
         .Permission = "traces.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces/{traceId}/logs",
         .Response = prefix("data[].", {"ts_ms", "pod", "container", "line"}),
         .Permission = "traces.view+logs.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/replays",
         .Query = {"status", "path", "page"},
         .Response = cat({prefix("data[].", captureFields()), pageFields()}),
         .Permission = "replay.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/replays/{capture}",
         .Response = cat({prefix("data.", captureFields()),
                          prefix("data.", {"headers", "redacted_headers", "body", "body_base64", "body_truncated",
                                           "response_headers", "response_body", "response_body_base64",
                                           "response_truncated", "last_replay"})}),
         .Permission = "replay.manage"},
        {.Method = "POST",
         .Path = "/projects/{project}/replays/{capture}/replay",
         .Request = {"headers", "query"},
         .Response = cat({{"data.capture.id", "data.capture.status"}, prefix("data.original.", messageFields()),
                          prefix("data.replay.", cat({messageFields(), {"error"}})),
                          prefix("data.diff.", {"status.before", "status.after", "status.changed", "headers.added",
                                                "headers.removed", "headers.changed", "body.changed",
                                                "body.truncated", "body.lines[].op", "body.lines[].text",
                                                "changed"})}),
         .Capabilities = prefix("data.replay.", {"duration_ms", "replayed_at", "url", "version"}),
         .Permission = "replay.manage",
         .FreeForm = {"headers"}},
        {.Method = "DELETE",
         .Path = "/projects/{project}/replays/{capture}",
         .Status = 204,
         .Permission = "replay.manage"},
        {.Method = "DELETE",
         .Path = "/projects/{project}/replays",
         .Response = {"deleted"},
         .Permission = "replay.manage"},
    });
}

}  // namespace zelk::api
