// Registry rows of the observability operations: tracing and replay settings, trace search and
// trace view, captured requests, uptime checks and incidents, load tests, metrics, the status
// page, and alert channels, rules, events and deliveries.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Keys of a project's tracing and replay settings. The two update rows take shorter names than the
// ones returned: "sample_ratio" goes in and "tracing_sample_ratio" comes out, "retention_days"
// goes in and "replay_retention_days" comes out.
const Fields& settingsFields() {
    // The "platform_" and "region_tracing." names and "replay_available" and "replay_target" have
    // no counterpart in either update request, so through these rows they can be read but not set.
    static const Fields f = {
        "project_id",          "tracing_enabled",         "tracing_sample_ratio",   "replay_enabled",
        "replay_max_body_bytes", "replay_retention_days", "replay_redact_headers",  "replay_redact_query",
        "platform_redact_headers", "platform_redact_query", "region_tracing.mode",  "region_tracing.status",
        "region_tracing.queryable", "region_tracing.accepts_spans", "replay_available", "replay_target",
    };
    return f;
}

// Keys of one search hit, nested under "data.traces[].", so a span's identifier becomes
// "data.traces[].spans[].span_id". The search row adds "data.traceql", "data.from" and "data.to"
// on the level above, 3 + 14 = 17 names in all.
const Fields& traceSummaryFields() {
    static const Fields f = {
        "trace_id", "root_service", "root_name", "start", "start_ms", "duration_ms", "status_code",
        "path", "cold_start", "error", "matched", "spans[].span_id", "spans[].duration_ms", "spans[].attributes",
    };
    return f;
}

// Full span for the view of a single trace, far richer than the three span keys of a search hit.
// It is nested under "data.spans[]." beside eight keys about the whole trace.
const Fields& spanFields() {
    // Spans come as a flat array: "parent_span_id" and "depth" carry the tree, and
    // "missing_parent" is a key of its own. Absolute times end in "_ns", while offsets and
    // durations end in "_ms", so a consumer must not mix the two units.
    static const Fields f = {
        "trace_id", "span_id", "parent_span_id", "name", "kind", "service", "scope",
        "start_ns", "end_ns", "status.code", "status.message", "attributes", "events[].name",
        "events[].time_ns", "events[].offset_ms", "events[].attributes", "resource", "start_offset_ms",
        "duration_ms", "depth", "missing_parent",
    };
    return f;
}

// Summary of a captured request, shared by the list and the detail row. The detail row adds ten
// keys with headers and bodies, 17 + 10 = 27 names; the list leaves those out and offers
// "body_size" instead. A large or sensitive key therefore belongs in the detail row, not here.
const Fields& captureFields() {
    static const Fields f = {
        "id", "captured_at", "expires_at", "trigger", "method", "path", "query", "status", "timed_out",
        "duration_ms", "trace_id", "request_id", "revision", "body_size", "replay_count", "last_replayed_at",
        "last_replay_status",
    };
    return f;
}

// One response as seen by the replay comparison. It is used twice in the same answer, under
// "data.original." and "data.replay.", so both sides keep the same shape and can be compared key
// by key. The replay side gets one more key, "error".
const Fields& messageFields() {
    static const Fields f = {"status", "headers", "body", "body_base64", "truncated"};
    return f;
}

// Paging keys for the captures list and the deliveries list. They stand beside the "data[]." array
// and take no prefix, so they must be joined after the item keys have been prefixed; otherwise
// they would turn into "data[].meta.total".
const Fields& pageFields() {
    static const Fields f = {"meta.current_page", "meta.last_page", "meta.total"};
    return f;
}

// Keys of an uptime check as returned. Five rows use them: under "data[]." in the list, under
// "data." on create and update, and under "data.check." for results and for a manual run. The list
// adds four averages over time windows, 26 + 4 = 30 names.
const Fields& uptimeCheckFields() {
    // Request headers are returned as "header_names" only, because their values can hold
    // credentials. Do not add "headers" here to mirror the input list.
    static const Fields f = {
        "id", "project_id", "name", "url", "path", "method", "header_names", "interval_seconds", "timeout_seconds",
        "expected_status", "body_regex", "locations", "region_ids", "failure_threshold", "recovery_threshold",
        "is_enabled", "show_on_status_page", "status_page_name", "status_page_order", "status", "location_state",
        "last_checked_at", "next_check_at", "last_response_ms", "last_status_code", "last_error",
    };
    return f;
}

// What a caller may send for an uptime check; create and update accept the same 17 names. Both
// rows must also list "headers" as FreeForm, since its inner keys are chosen by the caller and
// cannot be named here.
const Fields& uptimeInputFields() {
    static const Fields f = {
        "name", "url", "path", "method", "headers", "interval_seconds", "timeout_seconds", "expected_status",
        "body_regex", "locations", "region_ids", "failure_threshold", "recovery_threshold", "is_enabled",
        "show_on_status_page", "status_page_name", "status_page_order",
    };
    return f;
}

// Keys of an incident, shared by the project's incident list, the incident update and the
// "data.incidents[]." part of a check's results. An update accepts only "title" and "message", so
// the times, the status and the cause cannot be set through that row.
const Fields& incidentFields() {
    static const Fields f = {"id", "status", "title", "message", "started_at", "resolved_at", "duration_seconds",
                             "uptime_check_id", "project_id", "cause", "failed_checks"};
    return f;
}

// Status page with its settings under "page." and its entries under "components[].". Read and
// update both return it under "data.", which gives names such as "data.page.slug".
const Fields& statusPageFields() {
    // The update request is shaped differently: page settings are sent without "page.", so "slug"
    // goes in and "data.page.slug" comes out. For a component it takes "id" and three display
    // keys, four of the eight names returned here.
    static const Fields f = {
        "page.id", "page.slug", "page.title", "page.description", "page.logo_url", "page.custom_domain",
        "page.is_public", "page.show_incident_history", "page.history_days", "page.exists", "components[].id",
        "components[].name", "components[].project_id", "components[].project_name",
        "components[].show_on_status_page", "components[].status_page_name", "components[].status_page_order",
        "components[].status", "preview", "public_path",
    };
    return f;
}

// Keys of an alert channel for the list, create, update and test rows. The test row nests them
// under "data.channel." next to the outcome in "data.ok", so the caller gets the "last_test_" keys
// in the same answer.
const Fields& channelFields() {
    // "type" is sent on create but is missing from the update request, so an update has no key for
    // changing it. "config" is listed as FreeForm in both of those rows.
    static const Fields f = {"id", "name", "type", "config", "is_enabled", "last_test_at", "last_test_ok",
                             "last_test_error", "created_at"};
    return f;
}

// Keys of an alert rule as returned: everything a caller can send, plus "id" and the evaluation
// state from "state" to "last_fired_at", which no request accepts.
const Fields& ruleFields() {
    static const Fields f = {"id", "name", "type", "project_id", "region_id", "params", "severity",
                             "cooldown_minutes", "channel_ids", "is_enabled", "state", "last_value",
                             "last_evaluated_at", "last_fired_at"};
    return f;
}

// Keys accepted when a rule is changed. Create puts "type" in front, 1 + 8 = 9 names; update
// leaves it out, so the type is given once at creation. A new input key belongs here if both rows
// should take it, and in ruleFields() as well if it should be returned.
const Fields& ruleInputFields() {
    static const Fields f = {"name", "project_id", "region_id", "params", "severity", "cooldown_minutes",
                             "channel_ids", "is_enabled"};
    return f;
}

// Keys of a fired alert, used by the event list alone. One key is itself called "data", so with
// the list prefix it reads "data[].data", which is intended nesting and not a doubled prefix.
const Fields& eventFields() {
    static const Fields f = {"id", "alert_rule_id", "type", "severity", "status", "title", "message", "data",
                             "project_id", "fired_at", "resolved_at"};
    return f;
}

// Keys of one attempt to notify a channel, used by the delivery list and by the retry row. The
// three "event." names copy the headline of the alert into the delivery, so a reader of the list
// need not look up "alert_event_id".
const Fields& deliveryFields() {
    static const Fields f = {"id", "alert_event_id", "alert_channel_id", "channel_name", "channel_type", "kind",
                             "status", "attempts", "response_code", "last_error", "next_attempt_at", "sent_at",
                             "created_at", "event.title", "event.severity", "event.status"};
    return f;
}

// Keys of a load test, shared by the list, start, read and cancel rows. Start answers 202 with
// this same shape, so a client can begin with that object and go on reading the test by its "id".
const Fields& loadTestFields() {
    // The measurements sit under "results.", with the latencies one level deeper: the list row
    // yields "data[].results.latency_ms.p95". 17 keys describe the run and 15 its outcome, 32
    // names in all.
    static const Fields f = {
        "id", "project_id", "deployment_id", "status", "method", "host", "path", "url", "has_body", "body",
        "content_type", "users", "duration_seconds", "error", "started_at", "finished_at", "created_at",
        "results.requests", "results.failed_requests", "results.rps", "results.error_rate",
        "results.latency_ms.avg", "results.latency_ms.min", "results.latency_ms.p50", "results.latency_ms.p95",
        "results.latency_ms.p99", "results.latency_ms.max", "results.data_received", "results.data_sent",
        "results.pods_peak", "results.pods_source", "results.cold_starts",
    };
    return f;
}

// Limits and choices for starting a test, returned only with the list. They already contain
// "meta.", so they are joined without a prefix, 32 + 9 = 41 names. "meta.daily_limit" and
// "meta.used_today" together let a client work out how many runs are left.
const Fields& loadTestMetaFields() {
    static const Fields f = {"meta.enabled", "meta.users", "meta.durations", "meta.methods", "meta.targets",
                             "meta.daily_limit", "meta.used_today", "meta.max_body_bytes", "meta.metered"};
    return f;
}

// The server files behind each resource family.
const Fields& settingsSources() {
    // Used by the settings read and both settings updates. These lists are functions with a
    // static, like the key lists, so rows of one family share a single definition and a moved
    // server file is changed in one place.
    static const Fields f = {"server/observability/settings"};
    return f;
}
const Fields& traceSources() {
    // Covers trace search, the single trace and also the trace's logs.
    static const Fields f = {"server/observability/traces", "server/observability/trace_query"};
    return f;
}
const Fields& replaySources() {
    // Used by four of the five replay rows. The row that deletes a single capture answers 204 and
    // names no Sources.
    static const Fields f = {"server/observability/replays", "server/observability/replayer"};
    return f;
}
const Fields& uptimeSources() {
    // Used by the list, create, update, results and run rows of the checks; the delete row has no
    // Sources.
    static const Fields f = {"server/observability/uptime_checks"};
    return f;
}
const Fields& incidentSources() {
    // Incidents have their own server file, although a check's results row also returns incident
    // keys and names uptimeSources() instead.
    static const Fields f = {"server/observability/uptime_incidents"};
    return f;
}
const Fields& loadTestSources() {
    // Two files, one for the tests and one for the runner, stated for all four load test rows,
    // including the plain reads.
    static const Fields f = {"server/observability/load_tests", "server/observability/load_test_runner"};
    return f;
}
const Fields& statusPageSources() {
    static const Fields f = {"server/observability/status_page"};
    return f;
}
const Fields& channelSources() {
    static const Fields f = {"server/observability/alert_channels"};
    return f;
}
const Fields& ruleSources() {
    // Used by the list, create and update rows of the alert rules; the delete row names no
    // Sources.
    static const Fields f = {"server/observability/alert_rules"};
    return f;
}
const Fields& alertLogSources() {
    // Events and deliveries share one list, so the event row names the deliveries file too, and
    // the other way round.
    static const Fields f = {"server/observability/alert_events", "server/observability/alert_deliveries"};
    return f;
}

}  // namespace

// Adds 40 rows, from a project's settings, traces, replays, uptime and load tests to the
// account-wide status page and alerting under "/observability". Rows below "/projects/{project}"
// concern one project; the others carry no project in the path.
void appendObservabilityContract(std::vector<Endpoint>& rows) {
    // Prefixed once here because three rows need it. It is a local value, not a reference, since
    // prefix() is called on the static list and its result has to be held for the calls below.
    const Fields settings = prefix("data.", settingsFields());
    // The settings plus one top-level key: "requires_redeploy" stands beside "data." and not
    // inside it. Both update rows use this list, and the read row uses the plain one.
    const Fields settingsChange = cat({settings, {"requires_redeploy"}});

    // Members must keep Endpoint's declaration order; the replay row shows a long case, with
    // Sources before Capabilities, then Permission and FreeForm. Its Capabilities name four
    // "data.replay." keys that are absent from its Response. The bare numbers between rows give
    // the position of the row that follows, counted from one, so inserting or removing a row
    // shifts the later marks. Rows answering 204 declare neither Response nor Sources, while
    // deleting all captures returns "deleted" and has both. Trace logs carry
    // "traces.view+logs.view", one string naming two permissions.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/observability",
         .Response = settings,
         .Sources = settingsSources(),
         .Permission = "projects.view"},
        {.Method = "PUT",
         .Path = "/projects/{project}/observability/tracing",
         .Request = {"enabled", "sample_ratio"},
         .Response = settingsChange,
         .Sources = settingsSources(),
         .Permission = "projects.update"},
        {.Method = "PUT",
         .Path = "/projects/{project}/observability/replay",
         .Request = {"enabled", "max_body_bytes", "retention_days", "redact_headers", "redact_query"},
         .Response = settingsChange,
         .Sources = settingsSources(),
         .Permission = "replay.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces",
         .Query = {"status", "min_duration_ms", "path", "from", "to", "limit"},
         .Response = cat({{"data.traceql", "data.from", "data.to"}, prefix("data.traces[].", traceSummaryFields())}),
         .Sources = traceSources(),
         .Permission = "traces.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces/{traceId}",
         .Response = cat({prefix("data.", {"trace_id", "start", "start_ms", "end_ms", "duration_ms", "span_count",
                                          "error_count", "services"}),
                          prefix("data.spans[].", spanFields())}),
         .Sources = traceSources(),
         .Permission = "traces.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/traces/{traceId}/logs",
         .Response = prefix("data[].", {"ts_ms", "pod", "container", "line"}),
         .Sources = traceSources(),
         .Permission = "traces.view+logs.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/replays",
         .Query = {"status", "path", "page"},
         .Response = cat({prefix("data[].", captureFields()), pageFields()}),
         .Sources = replaySources(),
         .Permission = "replay.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/replays/{capture}",
         .Response = cat({prefix("data.", captureFields()),
                          prefix("data.", {"headers", "redacted_headers", "body", "body_base64", "body_truncated",
                                           "response_headers", "response_body", "response_body_base64",
                                           "response_truncated", "last_replay"})}),
         .Sources = replaySources(),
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
         .Sources = replaySources(),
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
         .Sources = replaySources(),
         .Permission = "replay.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/uptime-checks",
         .Response = prefix("data[].", cat({uptimeCheckFields(),
                                            {"uptime_24h", "uptime_7d", "uptime_30d", "avg_response_ms_24h"}})),
         .Sources = uptimeSources(),
         .Permission = "metrics.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/uptime-checks",
         .Request = uptimeInputFields(),
         .Response = prefix("data.", uptimeCheckFields()),
         .Status = 201,
         .Sources = uptimeSources(),
         .Permission = "uptime.manage",
         .FreeForm = {"headers"}},
        {.Method = "PUT",
         .Path = "/projects/{project}/uptime-checks/{check}",
         .Request = uptimeInputFields(),
         .Response = prefix("data.", uptimeCheckFields()),
         .Sources = uptimeSources(),
         .Permission = "uptime.manage",
         .FreeForm = {"headers"}},
        {.Method = "DELETE",
         .Path = "/projects/{project}/uptime-checks/{check}",
         .Status = 204,
         .Permission = "uptime.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/uptime-checks/{check}/results",
         .Query = {"hours", "location"},
         .Response = cat({prefix("data.check.", uptimeCheckFields()),
                          prefix("data.results[].", {"location", "ok", "status_code", "response_ms", "error",
                                                     "checked_at"}),
                          {"data.locations", "data.uptime.24h", "data.uptime.7d", "data.uptime.30d",
                           "data.avg_response_ms_24h", "data.days[].date", "data.days[].total", "data.days[].up",
                           "data.days[].uptime"},
                          prefix("data.incidents[].", incidentFields())}),
         .Sources = uptimeSources(),
         .Permission = "metrics.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/uptime-checks/{check}/run",
         .Response = cat({{"data.ok", "data.status_code", "data.response_ms", "data.error"},
                          prefix("data.check.", uptimeCheckFields())}),
         .Sources = uptimeSources(),
         .Permission = "uptime.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/uptime-incidents",
         .Response = prefix("data[].", incidentFields()),
         .Sources = incidentSources(),
         .Permission = "metrics.view"},
        {.Method = "PATCH",
         .Path = "/projects/{project}/uptime-incidents/{incident}",
         .Request = {"title", "message"},
         .Response = prefix("data.", incidentFields()),
         .Sources = incidentSources(),
         .Permission = "uptime.manage"},
        // 20
        {.Method = "GET",
         .Path = "/projects/{project}/load-tests",
         .Query = {"limit"},
         .Response = cat({prefix("data[].", loadTestFields()), loadTestMetaFields()}),
         .Sources = loadTestSources(),
         .Permission = "metrics.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/load-tests",
         .Request = {"host", "path", "method", "body", "content_type", "users", "duration_seconds"},
         .Response = prefix("data.", loadTestFields()),
         .Status = 202,
         .Sources = loadTestSources(),
         .Permission = "projects.deploy"},
        {.Method = "GET",
         .Path = "/projects/{project}/load-tests/{loadTest}",
         .Response = prefix("data.", loadTestFields()),
         .Sources = loadTestSources(),
         .Permission = "metrics.view"},
        {.Method = "POST",
         .Path = "/projects/{project}/load-tests/{loadTest}/cancel",
         .Response = prefix("data.", loadTestFields()),
         .Sources = loadTestSources(),
         .Permission = "projects.deploy"},
        {.Method = "GET",
         .Path = "/projects/{project}/metrics/summary",
         .Query = {"period"},
         .Response = cat({prefix("metrics.", {"period_days", "avg_cpu", "max_cpu", "avg_memory", "max_memory",
                                              "avg_rps", "max_rps", "total_cold_starts", "sample_count"}),
                          prefix("sessions.", {"total_sessions", "total_duration_ms", "total_cpu_ms",
                                               "total_memory_mb_ms", "cold_starts", "avg_duration_ms"})}),
         .Sources = {"server/observability/metrics_summary"},
         .Permission = "metrics.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments/{deployment}/metrics",
         .Query = {"quick"},
         .Response = {"cpu", "memory", "rps", "cpuAvg1h", "memAvg1h"},
         .Sources = {"server/observability/live_metrics"},
         .Permission = "metrics.view"},
        {.Method = "GET",
         .Path = "/projects/{project}/metrics/history",
         .Query = {"from", "to", "granularity"},
         .Response = cat({{"granularity", "from", "to"},
                          prefix("data[].", {"recorded_at", "cpu_cores", "memory_mb", "rps", "concurrency",
                                             "pod_count", "cold_starts"})}),
         .Sources = {"server/observability/metrics_history"},
         .Permission = "metrics.view"},
        {.Method = "GET",
         .Path = "/observability/status-page",
         .Response = prefix("data.", statusPageFields()),
         .Sources = statusPageSources(),
         .Permission = "status_page.manage"},
        {.Method = "PUT",
         .Path = "/observability/status-page",
         .Request = {"slug", "title", "description", "logo_url", "custom_domain", "is_public",
                     "show_incident_history", "history_days", "components[].id", "components[].show_on_status_page",
                     "components[].status_page_name", "components[].status_page_order"},
         .Response = prefix("data.", statusPageFields()),
         .Sources = statusPageSources(),
         .Permission = "status_page.manage"},
        {.Method = "GET",
         .Path = "/observability/alert-channels",
         .Response = prefix("data[].", channelFields()),
         .Sources = channelSources(),
         .Permission = "alerts.manage"},
        // 30
        {.Method = "POST",
         .Path = "/observability/alert-channels",
         .Request = {"name", "type", "config", "is_enabled"},
         .Response = prefix("data.", channelFields()),
         .Status = 201,
         .Sources = channelSources(),
         .Permission = "alerts.manage",
         .FreeForm = {"config"}},
        {.Method = "PUT",
         .Path = "/observability/alert-channels/{channel}",
         .Request = {"name", "config", "is_enabled"},
         .Response = prefix("data.", channelFields()),
         .Sources = channelSources(),
         .Permission = "alerts.manage",
         .FreeForm = {"config"}},
        {.Method = "DELETE",
         .Path = "/observability/alert-channels/{channel}",
         .Status = 204,
         .Permission = "alerts.manage"},
        {.Method = "POST",
         .Path = "/observability/alert-channels/{channel}/test",
         .Response = cat({{"data.ok", "data.response_code", "data.error"}, prefix("data.channel.", channelFields())}),
         .Sources = channelSources(),
         .Permission = "alerts.manage"},
        {.Method = "GET",
         .Path = "/observability/alert-rules",
         .Response = prefix("data[].", ruleFields()),
         .Sources = ruleSources(),
         .Permission = "alerts.manage"},
        {.Method = "POST",
         .Path = "/observability/alert-rules",
         .Request = cat({{"type"}, ruleInputFields()}),
         .Response = prefix("data.", ruleFields()),
         .Status = 201,
         .Sources = ruleSources(),
         .Permission = "alerts.manage",
         .FreeForm = {"params"}},
        {.Method = "PUT",
         .Path = "/observability/alert-rules/{rule}",
         .Request = ruleInputFields(),
         .Response = prefix("data.", ruleFields()),
         .Sources = ruleSources(),
         .Permission = "alerts.manage",
         .FreeForm = {"params"}},
        {.Method = "DELETE",
         .Path = "/observability/alert-rules/{rule}",
         .Status = 204,
         .Permission = "alerts.manage"},
        {.Method = "GET",
         .Path = "/observability/alert-events",
         .Query = {"status"},
         .Response = prefix("data[].", eventFields()),
         .Sources = alertLogSources(),
         .Permission = "alerts.manage"},
        {.Method = "GET",
         .Path = "/observability/alert-deliveries",
         .Query = {"channel_id", "status"},
         .Response = cat({prefix("data[].", deliveryFields()), pageFields()}),
         .Sources = alertLogSources(),
         .Permission = "alerts.manage"},
        // 40
        {.Method = "POST",
         .Path = "/observability/alert-deliveries/{delivery}/retry",
         .Response = prefix("data.", deliveryFields()),
         .Status = 202,
         .Sources = alertLogSources(),
         .Permission = "alerts.manage"},
    });
}

}  // namespace zelk::api
