/*
 * Fixes the JSON member names of the sandbox records: the sandbox itself, the inputs that create
 * one or run a command or code in it, and the results that come back. Each table ties a name to a
 * field, so changing a quoted name changes what is exchanged with the server, while renaming a
 * field does not. OmitEmpty marks the members left out when they have no value, which lets a
 * request carry just what the caller set. A new field needs its entry here as well, or it is
 * neither read nor written.
 */
#include "api/sandbox/sandbox_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// Each limit is marked, so unset ones vanish from the output. The tables below leave unmarked what
// must appear even when empty: a sandbox keeps its id, status, resources and network, a file its
// path and content, a command its cmd and a code run its code. Results keep exit_code, timed_out
// and truncated for the same reason, so a reader finds them whatever their value. A command that
// sets only cmd is written with that single member. The page table covers just the three paging
// numbers; the sandboxes of a page are not part of it.
ZELK_RECORD_DEFINE(SandboxResources, F("cpu", &SandboxResources::CPU, OmitEmpty),
                   F("cpu_m", &SandboxResources::CPUm, OmitEmpty),
                   F("memory_mb", &SandboxResources::MemoryMB, OmitEmpty),
                   F("disk_mb", &SandboxResources::DiskMB, OmitEmpty),
                   F("pids_limit", &SandboxResources::PidsLimit, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxNetwork, F("mode", &SandboxNetwork::Mode, OmitEmpty),
                   F("egress_allow", &SandboxNetwork::EgressAllow, OmitEmpty))
ZELK_RECORD_DEFINE(Sandbox, F("id", &Sandbox::ID), F("status", &Sandbox::Status),
                   F("region", &Sandbox::Region, OmitEmpty),
                   F("runtime", &Sandbox::Runtime, OmitEmpty),
                   F("runtime_version", &Sandbox::RuntimeVersion, OmitEmpty),
                   F("image", &Sandbox::Image, OmitEmpty),
                   F("sandbox_class", &Sandbox::SandboxClass, OmitEmpty),
                   F("isolation", &Sandbox::Isolation, OmitEmpty),
                   F("resources", &Sandbox::Resources), F("network", &Sandbox::Network),
                   F("read_only_root", &Sandbox::ReadOnlyRoot),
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
                   F("end_reason", &Sandbox::EndReason, OmitEmpty),
                   F("from_pool", &Sandbox::FromPool), F("start_ms", &Sandbox::StartMS, OmitEmpty),
                   F("error", &Sandbox::Error, OmitEmpty),
                   F("created_by", &Sandbox::CreatedBy, OmitEmpty),
                   F("tenant_id", &Sandbox::TenantID, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxFileInput, F("path", &SandboxFileInput::Path),
                   F("content_base64", &SandboxFileInput::ContentBase64),
                   F("mode", &SandboxFileInput::Mode, OmitEmpty))
ZELK_RECORD_DEFINE(CreateSandboxInput, F("runtime", &CreateSandboxInput::Runtime, OmitEmpty),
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
ZELK_RECORD_DEFINE(SandboxPage, F("total", &SandboxPage::Total), F("page", &SandboxPage::Page),
                   F("per_page", &SandboxPage::PerPage))
ZELK_RECORD_DEFINE(SandboxExecInput, F("cmd", &SandboxExecInput::Cmd),
                   F("stdin_base64", &SandboxExecInput::StdinBase64, OmitEmpty),
                   F("timeout", &SandboxExecInput::Timeout, OmitEmpty),
                   F("env", &SandboxExecInput::Env, OmitEmpty),
                   F("cwd", &SandboxExecInput::Cwd, OmitEmpty),
                   F("stream", &SandboxExecInput::Stream, OmitEmpty),
                   F("tty", &SandboxExecInput::TTY, OmitEmpty),
                   F("cols", &SandboxExecInput::Cols, OmitEmpty),
                   F("rows", &SandboxExecInput::Rows, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxRunInput, F("code", &SandboxRunInput::Code),
                   F("language", &SandboxRunInput::Language, OmitEmpty),
                   F("timeout", &SandboxRunInput::Timeout, OmitEmpty),
                   F("env", &SandboxRunInput::Env, OmitEmpty),
                   F("cwd", &SandboxRunInput::Cwd, OmitEmpty),
                   F("stream", &SandboxRunInput::Stream, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxFileChange, F("path", &SandboxFileChange::Path),
                   F("size", &SandboxFileChange::Size))
ZELK_RECORD_DEFINE(SandboxOutput, F("path", &SandboxOutput::Path), F("mime", &SandboxOutput::Mime),
                   F("size", &SandboxOutput::Size), F("data_base64", &SandboxOutput::DataBase64))
ZELK_RECORD_DEFINE(SandboxExecResult, F("language", &SandboxExecResult::Language, OmitEmpty),
                   F("exit_code", &SandboxExecResult::ExitCode),
                   F("stdout", &SandboxExecResult::Stdout), F("stderr", &SandboxExecResult::Stderr),
                   F("stdout_base64", &SandboxExecResult::StdoutBase64, OmitEmpty),
                   F("stderr_base64", &SandboxExecResult::StderrBase64, OmitEmpty),
                   F("timed_out", &SandboxExecResult::TimedOut),
                   F("duration_ms", &SandboxExecResult::DurationMS),
                   F("truncated", &SandboxExecResult::Truncated),
                   F("files_changed", &SandboxExecResult::FilesChanged, OmitEmpty),
                   F("outputs", &SandboxExecResult::Outputs, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxStreamResult, F("exec_id", &SandboxStreamResult::ExecID, OmitEmpty),
                   F("exit_code", &SandboxStreamResult::ExitCode),
                   F("timed_out", &SandboxStreamResult::TimedOut),
                   F("duration_ms", &SandboxStreamResult::DurationMS),
                   F("truncated", &SandboxStreamResult::Truncated),
                   F("tty", &SandboxStreamResult::TTY, OmitEmpty),
                   F("result", &SandboxStreamResult::Result, OmitEmpty))

}  // namespace zelk::api
