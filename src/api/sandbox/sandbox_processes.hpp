// Background processes of a sandbox: start, list, get, signal, their stored output, and their
// output followed as an event stream until they end.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct SandboxProcess {
    std::string ID{};
    std::string SandboxID{};
    std::optional<int64_t> PID{};
    std::string Command{};
    std::string Cwd{};
    std::string Status{};
    std::optional<int64_t> ExitCode{};
    std::string StartedAt{};
    std::string EndedAt{};
};
ZELK_RECORD_DECLARE(SandboxProcess)

struct SandboxProcessLogs {
    std::string Stdout{};
    std::string StdoutBase64{};
    std::string Stderr{};
    std::string StderrBase64{};
    bool Truncated = false;

    // The bytes of one stream: the Base64 form when present and valid, else the text.
    std::string StdoutBytes() const;
    std::string StderrBytes() const;
};
ZELK_RECORD_DECLARE(SandboxProcessLogs)

struct SandboxProcessEnd {
    std::optional<int64_t> ExitCode{};  // written as null when absent
    std::string Status{};
};
ZELK_RECORD_DECLARE(SandboxProcessEnd)

// The signal names a process may be sent, "TERM" first.
const std::vector<std::string>& processSignals();

SandboxProcess StartSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                   const Json& cmd, const std::map<std::string, std::string>& env,
                                   const std::string& cwd);
std::vector<SandboxProcess> ListSandboxProcesses(const Client& c, std::stop_token ctx, const std::string& id);
SandboxProcess GetSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& process);
// An empty signal name sends none (the server's default).
SandboxProcess KillSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                  const std::string& process, const std::string& signal);
// The stored output; a tail of 0 or less leaves its length to the server.
SandboxProcessLogs SandboxProcessOutput(const Client& c, std::stop_token ctx, const std::string& id,
                                        const std::string& process, int64_t tailBytes);
// Writes the process's output to out and err (a null writer drops that stream) as it arrives,
// until the stream ends. `end` holds what `exit` events said, also when this throws: the
// stream's error, an `error` event as APIError, or "GET PATH: the event stream ended before the
// process exited".
void FollowSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& process, std::ostream* out, std::ostream* err,
                          SandboxProcessEnd& end);

}  // namespace zelk::api
