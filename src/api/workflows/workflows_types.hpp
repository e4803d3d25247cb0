// Workflow records: definitions with their triggers, the project's workflow app, runs with
// their steps, the organisation's events, the signing key and the usage report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

// One trigger of a workflow. Which fields matter depends on the kind: a cron, a queue stream
// (`queue`, or an event "queue/<stream>") or a named event.
struct WorkflowTrigger {
    std::string Event{};
    std::string If{};
    std::string Cron{};
    std::string Timezone{};
    std::string Queue{};

    // "cron", "queue" or "event".
    std::string Kind() const;
    // The queue stream: Queue, else Event without "queue/".
    std::string Stream() const;
    // "cron 0 * * * * (Europe/Berlin)", "queue orders", "event order.created if …".
    std::string String() const;
    // The same trigger by its kind's fields; exact comparisons.
    bool Same(const WorkflowTrigger& o) const;
    // The trigger as a definition document sends it.
    Json definition() const;
};
ZELK_RECORD(WorkflowTrigger, F("event", &WorkflowTrigger::Event, OmitEmpty),
            F("if", &WorkflowTrigger::If, OmitEmpty), F("cron", &WorkflowTrigger::Cron, OmitEmpty),
            F("timezone", &WorkflowTrigger::Timezone, OmitEmpty),
            F("queue", &WorkflowTrigger::Queue, OmitEmpty))

struct WorkflowConcurrency {
    int64_t Limit = 0;
    std::string Key{};
};
ZELK_RECORD(WorkflowConcurrency, F("limit", &WorkflowConcurrency::Limit),
            F("key", &WorkflowConcurrency::Key, OmitEmpty))

struct WorkflowCancelOn {
    std::string Event{};
    std::string Expression{};

    // The expression without one layer of outer parentheses.
    std::string Condition() const;
};
ZELK_RECORD(WorkflowCancelOn, F("event", &WorkflowCancelOn::Event),
            F("expression", &WorkflowCancelOn::Expression, OmitEmpty))

struct WorkflowRef {
    std::string ID{};
    std::string Name{};
};
ZELK_RECORD(WorkflowRef, F("id", &WorkflowRef::ID), F("name", &WorkflowRef::Name, OmitEmpty))

// Run counts by status. Anything but an object reads as empty; an object whose members are not
// integers is a decoding error.
struct RunCounts : std::map<std::string, int64_t> {};
void from_json(const Json& j, RunCounts& v);
void to_json(Json& j, const RunCounts& v);

struct Workflow {
    std::string ID{};
    std::string ProjectID{};
    std::string Environment{};
    std::string Name{};
    std::string Description{};
    std::vector<WorkflowTrigger> Triggers{};
    int64_t Retries = 0;
    std::string Timeout{};
    std::vector<WorkflowConcurrency> Concurrency{};
    std::string Idempotency{};
    std::vector<WorkflowCancelOn> CancelOn{};
    bool IsActive = false;
    bool Archived = false;
    std::string ArchivedAt{};
    std::string Source{};
    std::string SyncedAt{};
    api::RunCounts RunCounts{};
    std::string LastRunAt{};
    std::string CreatedAt{};

    // "archived", "active" or "paused".
    std::string State() const;
    // The definition document a declaration sends for this workflow.
    Json Definition() const;
};
ZELK_RECORD(Workflow, F("id", &Workflow::ID), F("project_id", &Workflow::ProjectID),
            F("environment", &Workflow::Environment, OmitEmpty), F("name", &Workflow::Name),
            F("description", &Workflow::Description, OmitEmpty),
            F("triggers", &Workflow::Triggers), F("retries", &Workflow::Retries),
            F("timeout", &Workflow::Timeout, OmitEmpty),
            F("concurrency", &Workflow::Concurrency, OmitEmpty),
            F("idempotency", &Workflow::Idempotency, OmitEmpty),
            F("cancel_on", &Workflow::CancelOn, OmitEmpty), F("is_active", &Workflow::IsActive),
            F("archived", &Workflow::Archived), F("archived_at", &Workflow::ArchivedAt, OmitEmpty),
            F("source", &Workflow::Source, OmitEmpty), F("synced_at", &Workflow::SyncedAt, OmitEmpty),
            F("run_counts", &Workflow::RunCounts, OmitEmpty),
            F("last_run_at", &Workflow::LastRunAt, OmitEmpty),
            F("created_at", &Workflow::CreatedAt, OmitEmpty))

struct WorkflowQueueBridge {
    bool Enabled = false;
    std::string Stream{};
    std::string Event{};
    bool HasRedis = false;
};
ZELK_RECORD(WorkflowQueueBridge, F("enabled", &WorkflowQueueBridge::Enabled),
            F("stream", &WorkflowQueueBridge::Stream, OmitEmpty),
            F("event", &WorkflowQueueBridge::Event, OmitEmpty),
            F("has_redis", &WorkflowQueueBridge::HasRedis))

// The function the engine drives, per environment.
struct WorkflowApp {
    std::string ProjectID{};
    std::string Environment{};
    std::string TriggerType{};
    bool IsWorkflowProject = false;
    std::string EndpointURL{};
    std::string EndpointOverride{};
    std::string KeyFingerprint{};
    std::string PreviousKeyExpiresAt{};
    std::string SyncStatus{};
    std::string SyncError{};
    std::optional<Json> SDK{};  // as received
    std::string LastSyncedAt{};
    std::optional<WorkflowQueueBridge> QueueBridge{};
};
ZELK_RECORD(WorkflowApp, F("project_id", &WorkflowApp::ProjectID),
            F("environment", &WorkflowApp::Environment, OmitEmpty),
            F("trigger_type", &WorkflowApp::TriggerType, OmitEmpty),
            F("is_workflow_project", &WorkflowApp::IsWorkflowProject),
            F("endpoint_url", &WorkflowApp::EndpointURL, OmitEmpty),
            F("endpoint_override", &WorkflowApp::EndpointOverride, OmitEmpty),
            F("key_fingerprint", &WorkflowApp::KeyFingerprint, OmitEmpty),
            F("previous_key_expires_at", &WorkflowApp::PreviousKeyExpiresAt, OmitEmpty),
            F("sync_status", &WorkflowApp::SyncStatus, OmitEmpty),
            F("sync_error", &WorkflowApp::SyncError, OmitEmpty), F("sdk", &WorkflowApp::SDK, OmitEmpty),
            F("last_synced_at", &WorkflowApp::LastSyncedAt, OmitEmpty),
            F("queue_bridge", &WorkflowApp::QueueBridge, OmitEmpty))

// The answer of a sync or a declaration.
struct WorkflowsResult {
    std::string Message{};
    std::string Source{};
    std::vector<Workflow> Data{};
    WorkflowApp App{};
};
ZELK_RECORD(WorkflowsResult, F("message", &WorkflowsResult::Message, OmitEmpty),
            F("source", &WorkflowsResult::Source, OmitEmpty), F("data", &WorkflowsResult::Data),
            F("app", &WorkflowsResult::App))

struct WorkflowStep {
    std::string ID{};
    std::string StepKey{};
    std::string Name{};
    std::string Type{};
    std::string Status{};
    int64_t Position = 0;
    int64_t Attempt = 0;
    int64_t MaxAttempts = 0;
    std::optional<Json> Input{};
    std::optional<Json> Output{};
    std::optional<Json> Error{};
    std::optional<Json> Attempts{};
    std::string WakeAt{};
    std::string TimeoutAt{};
    std::string WaitEvent{};
    std::string WaitExpression{};
    std::string ChildRunID{};
    std::string StartedAt{};
    std::string EndedAt{};
    std::optional<int64_t> DurationMs{};

    std::string ErrorMessage() const;
};
ZELK_RECORD(WorkflowStep, F("id", &WorkflowStep::ID), F("step_key", &WorkflowStep::StepKey),
            F("name", &WorkflowStep::Name, OmitEmpty), F("type", &WorkflowStep::Type),
            F("status", &WorkflowStep::Status), F("position", &WorkflowStep::Position),
            F("attempt", &WorkflowStep::Attempt), F("max_attempts", &WorkflowStep::MaxAttempts),
            F("input", &WorkflowStep::Input, OmitEmpty), F("output", &WorkflowStep::Output, OmitEmpty),
            F("error", &WorkflowStep::Error, OmitEmpty),
            F("attempts", &WorkflowStep::Attempts, OmitEmpty),
            F("wake_at", &WorkflowStep::WakeAt, OmitEmpty),
            F("timeout_at", &WorkflowStep::TimeoutAt, OmitEmpty),
            F("wait_event", &WorkflowStep::WaitEvent, OmitEmpty),
            F("wait_expression", &WorkflowStep::WaitExpression, OmitEmpty),
            F("child_run_id", &WorkflowStep::ChildRunID, OmitEmpty),
            F("started_at", &WorkflowStep::StartedAt, OmitEmpty),
            F("ended_at", &WorkflowStep::EndedAt, OmitEmpty),
            F("duration_ms", &WorkflowStep::DurationMs, OmitEmpty))

struct RunChild {
    std::string ID{};
    std::string Status{};
};
ZELK_RECORD(RunChild, F("id", &RunChild::ID), F("status", &RunChild::Status))

struct WorkflowRun {
    std::string ID{};
    WorkflowRef Workflow{};
    std::string ProjectID{};
    std::string Environment{};
    std::string Status{};
    std::string TriggerSource{};
    std::string EventID{};
    std::string EventName{};
    std::optional<Json> Event{};
    std::optional<Json> Output{};
    std::optional<Json> Error{};
    int64_t Attempt = 0;
    int64_t RetryCount = 0;
    std::string IdempotencyKey{};
    std::string ConcurrencyKey{};
    std::string ParentRunID{};
    std::string ReplayOfRunID{};
    std::string ReplayFromStep{};
    FlexID StartedBy{};
    std::string NextAttemptAt{};
    std::string TimeoutAt{};
    std::string StartedAt{};
    std::string EndedAt{};
    std::optional<int64_t> DurationMs{};
    int64_t StepsCount = 0;
    std::string CreatedAt{};
    std::vector<WorkflowStep> Steps{};
    std::vector<RunChild> Children{};

    std::string ErrorMessage() const;
    // completed, failed, cancelled or timed_out.
    bool Ended() const;
};
ZELK_RECORD(WorkflowRun, F("id", &WorkflowRun::ID), F("workflow", &WorkflowRun::Workflow),
            F("project_id", &WorkflowRun::ProjectID),
            F("environment", &WorkflowRun::Environment, OmitEmpty), F("status", &WorkflowRun::Status),
            F("trigger_source", &WorkflowRun::TriggerSource, OmitEmpty),
            F("event_id", &WorkflowRun::EventID, OmitEmpty),
            F("event_name", &WorkflowRun::EventName, OmitEmpty),
            F("event", &WorkflowRun::Event, OmitEmpty), F("output", &WorkflowRun::Output, OmitEmpty),
            F("error", &WorkflowRun::Error, OmitEmpty), F("attempt", &WorkflowRun::Attempt),
            F("retry_count", &WorkflowRun::RetryCount),
            F("idempotency_key", &WorkflowRun::IdempotencyKey, OmitEmpty),
            F("concurrency_key", &WorkflowRun::ConcurrencyKey, OmitEmpty),
            F("parent_run_id", &WorkflowRun::ParentRunID, OmitEmpty),
            F("replay_of_run_id", &WorkflowRun::ReplayOfRunID, OmitEmpty),
            F("replay_from_step", &WorkflowRun::ReplayFromStep, OmitEmpty),
            F("started_by", &WorkflowRun::StartedBy, OmitEmpty),
            F("next_attempt_at", &WorkflowRun::NextAttemptAt, OmitEmpty),
            F("timeout_at", &WorkflowRun::TimeoutAt, OmitEmpty),
            F("started_at", &WorkflowRun::StartedAt, OmitEmpty),
            F("ended_at", &WorkflowRun::EndedAt, OmitEmpty),
            F("duration_ms", &WorkflowRun::DurationMs, OmitEmpty),
            F("steps_count", &WorkflowRun::StepsCount),
            F("created_at", &WorkflowRun::CreatedAt, OmitEmpty),
            F("steps", &WorkflowRun::Steps, OmitEmpty), F("children", &WorkflowRun::Children, OmitEmpty))

// Which runs a list asks for. Not a JSON record.
struct RunFilter {
    std::string Workflow{};  // empty: every workflow of the project
    std::vector<std::string> Status{};
    std::string Source{};
    std::string Query{};
    std::string From{};
    std::string To{};
    int64_t PerPage = 0;  // 0 or less: the server's default

    // The query members that are set (the workflow selects the path instead).
    std::map<std::string, std::vector<std::string>> values() const;
};

// The body of a run start. Data is one JSON text, sent as written; empty: no data.
struct StartRunInput {
    std::string Data{};
    std::string IdempotencyKey{};
    bool Test = false;
    std::string Environment{};
};

struct WorkflowEvent {
    std::string ID{};
    std::string Name{};
    std::optional<Json> Data{};
    std::string ExternalID{};
    std::string Source{};
    std::string ProjectID{};
    std::string Environment{};
    FlexID SentBy{};
    int64_t TS = 0;
    int64_t RunsStarted = 0;
    int64_t WaitsResumed = 0;
    int64_t RunsCancelled = 0;
    std::string CreatedAt{};
};
ZELK_RECORD(WorkflowEvent, F("id", &WorkflowEvent::ID), F("name", &WorkflowEvent::Name),
            F("data", &WorkflowEvent::Data, OmitEmpty),
            F("external_id", &WorkflowEvent::ExternalID, OmitEmpty),
            F("source", &WorkflowEvent::Source, OmitEmpty),
            F("project_id", &WorkflowEvent::ProjectID, OmitEmpty),
            F("environment", &WorkflowEvent::Environment, OmitEmpty),
            F("sent_by", &WorkflowEvent::SentBy, OmitEmpty), F("ts", &WorkflowEvent::TS, OmitEmpty),
            F("runs_started", &WorkflowEvent::RunsStarted),
            F("waits_resumed", &WorkflowEvent::WaitsResumed),
            F("runs_cancelled", &WorkflowEvent::RunsCancelled),
            F("created_at", &WorkflowEvent::CreatedAt, OmitEmpty))

// One event to send. Data is one JSON text, sent as written; empty: no data.
struct EventInput {
    std::string Name{};
    std::string Data{};
    std::string ID{};
    int64_t TS = 0;
    std::string Environment{};
};

// Which events a list asks for. Not a JSON record.
struct EventFilter {
    std::string Name{};
    std::string Source{};
    std::string ProjectID{};
    std::string From{};
    std::string To{};
    int64_t PerPage = 0;
};

struct SentEvent {
    std::string ID{};
    std::string Name{};
    bool Duplicate = false;
    std::vector<std::string> Runs{};
    int64_t Resumed = 0;
    int64_t Cancelled = 0;
};
ZELK_RECORD(SentEvent, F("id", &SentEvent::ID), F("name", &SentEvent::Name),
            F("duplicate", &SentEvent::Duplicate), F("runs", &SentEvent::Runs),
            F("resumed", &SentEvent::Resumed), F("cancelled", &SentEvent::Cancelled))

struct SendEventsResult {
    std::vector<std::string> IDs{};
    std::vector<SentEvent> Events{};
};
ZELK_RECORD(SendEventsResult, F("ids", &SendEventsResult::IDs), F("events", &SendEventsResult::Events))

// The key the engine signs its requests with. A secret: shown, never stored.
struct WorkflowSigningKey {
    std::string SigningKey{};
    std::string Env{};
    std::string Fingerprint{};
};
ZELK_RECORD(WorkflowSigningKey, F("signing_key", &WorkflowSigningKey::SigningKey),
            F("env", &WorkflowSigningKey::Env), F("fingerprint", &WorkflowSigningKey::Fingerprint))

struct WorkflowUsageTotals {
    int64_t StepExecutions = 0;
    int64_t RunsStarted = 0;
};
ZELK_RECORD(WorkflowUsageTotals, F("step_executions", &WorkflowUsageTotals::StepExecutions),
            F("runs_started", &WorkflowUsageTotals::RunsStarted))

struct WorkflowUsageDay {
    std::string Date{};
    int64_t StepExecutions = 0;
    int64_t RunsStarted = 0;
};
ZELK_RECORD(WorkflowUsageDay, F("date", &WorkflowUsageDay::Date),
            F("step_executions", &WorkflowUsageDay::StepExecutions),
            F("runs_started", &WorkflowUsageDay::RunsStarted))

struct WorkflowUsageWorkflow {
    std::string WorkflowID{};
    std::string Workflow{};
    std::string ProjectID{};
    std::string Environment{};
    int64_t StepExecutions = 0;
    int64_t RunsStarted = 0;
};
ZELK_RECORD(WorkflowUsageWorkflow, F("workflow_id", &WorkflowUsageWorkflow::WorkflowID),
            F("workflow", &WorkflowUsageWorkflow::Workflow, OmitEmpty),
            F("project_id", &WorkflowUsageWorkflow::ProjectID),
            F("environment", &WorkflowUsageWorkflow::Environment, OmitEmpty),
            F("step_executions", &WorkflowUsageWorkflow::StepExecutions),
            F("runs_started", &WorkflowUsageWorkflow::RunsStarted))

struct WorkflowUsage {
    std::string From{};
    std::string To{};
    WorkflowUsageTotals Totals{};
    std::vector<WorkflowUsageDay> Daily{};
    std::vector<WorkflowUsageWorkflow> ByWorkflow{};
};
ZELK_RECORD(WorkflowUsage, F("from", &WorkflowUsage::From), F("to", &WorkflowUsage::To),
            F("totals", &WorkflowUsage::Totals), F("daily", &WorkflowUsage::Daily),
            F("by_workflow", &WorkflowUsage::ByWorkflow))

// The readable form of a run's or step's error value: "name: message", the message, the name,
// or the JSON text itself; empty for no error.
std::string errorText(const std::optional<Json>& raw);
std::string errorText(std::string_view raw);

// One layer of parentheses around a whole condition removed: "(a && b)" gives "a && b",
// "(a) && (b)" stays.
std::string unwrapParens(std::string_view text);

// A received value as compact JSON text, characters as they are (no HTML escapes).
std::string jsonText(const Json& v);

}  // namespace zelk::api
