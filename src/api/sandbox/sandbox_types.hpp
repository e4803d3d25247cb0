// Sandbox records: the sandbox as the API returns it, the create and list inputs, the event
// log entry, and the bodies and results of commands and code run in a sandbox.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

struct SandboxResources {
    std::string CPU{};
    int64_t CPUm = 0;
    int64_t MemoryMB = 0;
    int64_t DiskMB = 0;
    int64_t PidsLimit = 0;
};
ZELK_RECORD(SandboxResources, F("cpu", &SandboxResources::CPU, OmitEmpty),
            F("cpu_m", &SandboxResources::CPUm, OmitEmpty),
            F("memory_mb", &SandboxResources::MemoryMB, OmitEmpty),
            F("disk_mb", &SandboxResources::DiskMB, OmitEmpty),
            F("pids_limit", &SandboxResources::PidsLimit, OmitEmpty))

struct SandboxNetwork {
    std::string Mode{};
    std::vector<std::string> EgressAllow{};
};
ZELK_RECORD(SandboxNetwork, F("mode", &SandboxNetwork::Mode, OmitEmpty),
            F("egress_allow", &SandboxNetwork::EgressAllow, OmitEmpty))

struct Sandbox {
    std::string ID{};
    std::string Status{};
    std::optional<Ref> Region{};
    std::string Runtime{};
    std::string RuntimeVersion{};
    std::string Image{};
    std::string SandboxClass{};
    std::string Isolation{};
    SandboxResources Resources{};
    SandboxNetwork Network{};
    bool ReadOnlyRoot = false;
    std::vector<std::string> EnvKeys{};
    std::map<std::string, Json> Metadata{};
    int64_t TTLSeconds = 0;
    int64_t IdleTimeoutSeconds = 0;
    std::string ExpiresAt{};
    std::string IdleExpiresAt{};
    std::string LastActivityAt{};
    std::string CreatedAt{};
    std::string StartedAt{};
    std::string PausedAt{};
    std::string EndedAt{};
    std::string EndReason{};
    bool FromPool = false;
    std::optional<int64_t> StartMS{};
    std::string Error{};
    FlexID CreatedBy{};
    FlexID TenantID{};

    // The region's name, else its id; empty without a region.
    std::string RegionName() const {
        if (!Region) return "";
        return Region->Name.empty() ? Region->ID : Region->Name;
    }
    bool Ended() const { return Status == "terminated" || Status == "failed"; }
};
ZELK_RECORD(Sandbox, F("id", &Sandbox::ID), F("status", &Sandbox::Status),
            F("region", &Sandbox::Region, OmitEmpty), F("runtime", &Sandbox::Runtime, OmitEmpty),
            F("runtime_version", &Sandbox::RuntimeVersion, OmitEmpty),
            F("image", &Sandbox::Image, OmitEmpty),
            F("sandbox_class", &Sandbox::SandboxClass, OmitEmpty),
            F("isolation", &Sandbox::Isolation, OmitEmpty), F("resources", &Sandbox::Resources),
            F("network", &Sandbox::Network), F("read_only_root", &Sandbox::ReadOnlyRoot),
            F("env_keys", &Sandbox::EnvKeys, OmitEmpty),
            F("metadata", &Sandbox::Metadata, OmitEmpty),
            F("ttl_seconds", &Sandbox::TTLSeconds, OmitEmpty),
            F("idle_timeout_seconds", &Sandbox::IdleTimeoutSeconds, OmitEmpty),
            F("expires_at", &Sandbox::ExpiresAt, OmitEmpty),
            F("idle_expires_at", &Sandbox::IdleExpiresAt, OmitEmpty),
            F("last_activity_at", &Sandbox::LastActivityAt, OmitEmpty),
            F("created_at", &Sandbox::CreatedAt, OmitEmpty),
            F("started_at", &Sandbox::StartedAt, OmitEmpty),
            F("paused_at", &Sandbox::PausedAt, OmitEmpty),
            F("ended_at", &Sandbox::EndedAt, OmitEmpty),
            F("end_reason", &Sandbox::EndReason, OmitEmpty), F("from_pool", &Sandbox::FromPool),
            F("start_ms", &Sandbox::StartMS, OmitEmpty), F("error", &Sandbox::Error, OmitEmpty),
            F("created_by", &Sandbox::CreatedBy, OmitEmpty),
            F("tenant_id", &Sandbox::TenantID, OmitEmpty))

struct SandboxFileInput {
    std::string Path{};
    std::string ContentBase64{};
    std::string Mode{};
};
ZELK_RECORD(SandboxFileInput, F("path", &SandboxFileInput::Path),
            F("content_base64", &SandboxFileInput::ContentBase64),
            F("mode", &SandboxFileInput::Mode, OmitEmpty))

struct CreateSandboxInput {
    std::string Runtime{};
    std::string Version{};
    std::string Image{};
    std::string CPU{};
    std::string Memory{};
    std::string Disk{};
    int64_t TTLSeconds = 0;
    std::optional<int64_t> IdleTimeout{};  // present and 0: never
    std::optional<Json> Network{};
    std::map<std::string, std::string> Env{};
    std::vector<SandboxFileInput> Files{};
    std::string Region{};
    std::string SandboxClass{};
    std::optional<bool> ReadOnlyRoot{};
    int64_t PidsLimit = 0;
    std::map<std::string, std::string> Metadata{};
    std::optional<bool> Wait{};
    int64_t StartTimeout = 0;
};
ZELK_RECORD(CreateSandboxInput, F("runtime", &CreateSandboxInput::Runtime, OmitEmpty),
            F("version", &CreateSandboxInput::Version, OmitEmpty),
            F("image", &CreateSandboxInput::Image, OmitEmpty),
            F("cpu", &CreateSandboxInput::CPU, OmitEmpty),
            F("memory", &CreateSandboxInput::Memory, OmitEmpty),
            F("disk", &CreateSandboxInput::Disk, OmitEmpty),
            F("ttl_seconds", &CreateSandboxInput::TTLSeconds, OmitEmpty),
            F("idle_timeout", &CreateSandboxInput::IdleTimeout, OmitEmpty),
            F("network", &CreateSandboxInput::Network, OmitEmpty),
            F("env", &CreateSandboxInput::Env, OmitEmpty),
            F("files", &CreateSandboxInput::Files, OmitEmpty),
            F("region", &CreateSandboxInput::Region, OmitEmpty),
            F("sandbox_class", &CreateSandboxInput::SandboxClass, OmitEmpty),
            F("read_only_root", &CreateSandboxInput::ReadOnlyRoot, OmitEmpty),
            F("pids_limit", &CreateSandboxInput::PidsLimit, OmitEmpty),
            F("metadata", &CreateSandboxInput::Metadata, OmitEmpty),
            F("wait", &CreateSandboxInput::Wait, OmitEmpty),
            F("start_timeout", &CreateSandboxInput::StartTimeout, OmitEmpty))

struct SandboxListOptions {
    std::string Status{};
    std::string Region{};
    std::string Runtime{};
    int64_t Page = 0;
    int64_t PerPage = 0;
};

struct SandboxPage {
    int64_t Total = 0;
    int64_t Page = 0;
    int64_t PerPage = 0;
};
ZELK_RECORD(SandboxPage, F("total", &SandboxPage::Total), F("page", &SandboxPage::Page),
            F("per_page", &SandboxPage::PerPage))

// One entry of a sandbox's event log; `data` keeps only an object (anything else reads empty).
struct SandboxEvent {
    FlexID ID{};
    std::string Type{};
    std::string Message{};
    std::map<std::string, Json> Data{};
    FlexID UserID{};
    std::string CreatedAt{};
};
void from_json(const Json& j, SandboxEvent& e);
void to_json(Json& j, const SandboxEvent& e);

// The body of a command run in a sandbox. `Cmd` is a string (run by /bin/sh -c) or a list.
struct SandboxExecInput {
    Json Cmd{};
    std::string StdinBase64{};
    int64_t Timeout = 0;
    std::map<std::string, std::string> Env{};
    std::string Cwd{};
    bool Stream = false;
    bool TTY = false;
    int64_t Cols = 0;
    int64_t Rows = 0;
};
ZELK_RECORD(SandboxExecInput, F("cmd", &SandboxExecInput::Cmd),
            F("stdin_base64", &SandboxExecInput::StdinBase64, OmitEmpty),
            F("timeout", &SandboxExecInput::Timeout, OmitEmpty),
            F("env", &SandboxExecInput::Env, OmitEmpty), F("cwd", &SandboxExecInput::Cwd, OmitEmpty),
            F("stream", &SandboxExecInput::Stream, OmitEmpty),
            F("tty", &SandboxExecInput::TTY, OmitEmpty), F("cols", &SandboxExecInput::Cols, OmitEmpty),
            F("rows", &SandboxExecInput::Rows, OmitEmpty))

// The body of code run by the interpreter of its language.
struct SandboxRunInput {
    std::string Code{};
    std::string Language{};
    int64_t Timeout = 0;
    std::map<std::string, std::string> Env{};
    std::string Cwd{};
    bool Stream = false;
};
ZELK_RECORD(SandboxRunInput, F("code", &SandboxRunInput::Code),
            F("language", &SandboxRunInput::Language, OmitEmpty),
            F("timeout", &SandboxRunInput::Timeout, OmitEmpty),
            F("env", &SandboxRunInput::Env, OmitEmpty), F("cwd", &SandboxRunInput::Cwd, OmitEmpty),
            F("stream", &SandboxRunInput::Stream, OmitEmpty))

struct SandboxFileChange {
    std::string Path{};
    int64_t Size = 0;
};
ZELK_RECORD(SandboxFileChange, F("path", &SandboxFileChange::Path), F("size", &SandboxFileChange::Size))

struct SandboxOutput {
    std::string Path{};
    std::string Mime{};
    int64_t Size = 0;
    std::string DataBase64{};
};
ZELK_RECORD(SandboxOutput, F("path", &SandboxOutput::Path), F("mime", &SandboxOutput::Mime),
            F("size", &SandboxOutput::Size), F("data_base64", &SandboxOutput::DataBase64))

struct SandboxExecResult {
    std::string Language{};
    int64_t ExitCode = 0;
    std::string Stdout{};
    std::string Stderr{};
    std::string StdoutBase64{};
    std::string StderrBase64{};
    bool TimedOut = false;
    int64_t DurationMS = 0;
    bool Truncated = false;
    std::vector<SandboxFileChange> FilesChanged{};
    std::vector<SandboxOutput> Outputs{};

    // The bytes of one stream: the Base64 form when present and valid, else the text.
    std::string StdoutBytes() const;
    std::string StderrBytes() const;
};
ZELK_RECORD(SandboxExecResult, F("language", &SandboxExecResult::Language, OmitEmpty),
            F("exit_code", &SandboxExecResult::ExitCode), F("stdout", &SandboxExecResult::Stdout),
            F("stderr", &SandboxExecResult::Stderr),
            F("stdout_base64", &SandboxExecResult::StdoutBase64, OmitEmpty),
            F("stderr_base64", &SandboxExecResult::StderrBase64, OmitEmpty),
            F("timed_out", &SandboxExecResult::TimedOut),
            F("duration_ms", &SandboxExecResult::DurationMS),
            F("truncated", &SandboxExecResult::Truncated),
            F("files_changed", &SandboxExecResult::FilesChanged, OmitEmpty),
            F("outputs", &SandboxExecResult::Outputs, OmitEmpty))

// Where a streamed command's output goes; an absent sink drops that stream.
struct SandboxStream {
    std::ostream* Stdout = nullptr;
    std::ostream* Stderr = nullptr;
    std::function<void(const std::string& execID)> OnStart{};
};

// What a streamed command reports at its end.
struct SandboxStreamResult {
    std::string ExecID{};
    int64_t ExitCode = 0;
    bool TimedOut = false;
    int64_t DurationMS = 0;
    bool Truncated = false;
    bool TTY = false;
    std::optional<SandboxExecResult> Result{};
};
ZELK_RECORD(SandboxStreamResult, F("exec_id", &SandboxStreamResult::ExecID, OmitEmpty),
            F("exit_code", &SandboxStreamResult::ExitCode),
            F("timed_out", &SandboxStreamResult::TimedOut),
            F("duration_ms", &SandboxStreamResult::DurationMS),
            F("truncated", &SandboxStreamResult::Truncated),
            F("tty", &SandboxStreamResult::TTY, OmitEmpty),
            F("result", &SandboxStreamResult::Result, OmitEmpty))

}  // namespace zelk::api
