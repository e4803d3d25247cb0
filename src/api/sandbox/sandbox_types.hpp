// Sandbox records: the sandbox as the API returns it, the create and list inputs, the event
// log entry, and the bodies and results of commands and code run in a sandbox.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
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
ZELK_RECORD_DECLARE(SandboxResources)

struct SandboxNetwork {
    std::string Mode{};
    std::vector<std::string> EgressAllow{};
};
ZELK_RECORD_DECLARE(SandboxNetwork)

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
ZELK_RECORD_DECLARE(Sandbox)

struct SandboxFileInput {
    std::string Path{};
    std::string ContentBase64{};
    std::string Mode{};
};
ZELK_RECORD_DECLARE(SandboxFileInput)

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
ZELK_RECORD_DECLARE(CreateSandboxInput)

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
ZELK_RECORD_DECLARE(SandboxPage)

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
ZELK_RECORD_DECLARE(SandboxExecInput)

// The body of code run by the interpreter of its language.
struct SandboxRunInput {
    std::string Code{};
    std::string Language{};
    int64_t Timeout = 0;
    std::map<std::string, std::string> Env{};
    std::string Cwd{};
    bool Stream = false;
};
ZELK_RECORD_DECLARE(SandboxRunInput)

// The bytes of a text field and its Base64 twin: the Base64 decoded when it is present and
// valid, otherwise the text.
std::string textOrBase64Bytes(const std::string& b64, const std::string& text);
// Output bytes for a text field and its Base64 twin, at most one filled: the text when the
// bytes are valid UTF-8, otherwise their standard Base64.
std::pair<std::string, std::string> TextOrBase64Fields(std::string_view bytes);

struct SandboxFileChange {
    std::string Path{};
    int64_t Size = 0;
};
ZELK_RECORD_DECLARE(SandboxFileChange)

struct SandboxOutput {
    std::string Path{};
    std::string Mime{};
    int64_t Size = 0;
    std::string DataBase64{};
};
ZELK_RECORD_DECLARE(SandboxOutput)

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
ZELK_RECORD_DECLARE(SandboxExecResult)

class SizeMailbox;

// Where a streamed command's output goes; an absent sink drops that stream.
struct SandboxStream {
    std::ostream* Stdout = nullptr;
    std::ostream* Stderr = nullptr;
    std::function<void(const std::string& execID)> OnStart{};
    // Terminal sizes to pass on while the command runs on a terminal (WebSocket only).
    std::shared_ptr<SizeMailbox> Resize{};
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
ZELK_RECORD_DECLARE(SandboxStreamResult)

}  // namespace zelk::api
