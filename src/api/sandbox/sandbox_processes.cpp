/*
 * Turns each process operation on a sandbox into one request through the client and decodes the
 * JSON answer into a record. Starting, getting and killing share one helper, since each is
 * answered with a single process; the listing and the stored output decode their own shapes.
 * Following takes the same logs path as an event stream and passes each event to a handler that
 * writes output, records the exit or throws. No call leaves state here for the next: the id that a
 * start returns is what the later calls need.
 */
#include "api/sandbox/sandbox_processes.hpp"

#include "api/answer_id.hpp"
#include "api/decode.hpp"
#include "api/sandbox/event_stream.hpp"
#include "api/sandbox/sandbox_exec.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "api/url.hpp"

namespace zelk::api {

// OmitEmpty drops a member that has no value when the record is written. An absent exit code
// therefore vanishes here, while SandboxProcessEnd, which lacks the mark, writes it as null.
ZELK_RECORD_DEFINE(SandboxProcess, F("id", &SandboxProcess::ID), F("sandbox_id", &SandboxProcess::SandboxID),
                   F("pid", &SandboxProcess::PID, OmitEmpty), F("command", &SandboxProcess::Command),
                   F("cwd", &SandboxProcess::Cwd, OmitEmpty), F("status", &SandboxProcess::Status),
                   F("exit_code", &SandboxProcess::ExitCode, OmitEmpty),
                   F("started_at", &SandboxProcess::StartedAt, OmitEmpty),
                   F("ended_at", &SandboxProcess::EndedAt, OmitEmpty))
namespace {

// `Cmd` is a text (run by /bin/sh -c) or an array of texts (the argument vector).
struct StartProcessInput {
    // Kept as raw JSON so that either form goes out just as the caller gave it; this file does not
    // check which kind it is.
    Json Cmd;
    std::map<std::string, std::string> Env{};
    std::string Cwd{};
};
ZELK_RECORD_DEFINE(StartProcessInput, F("cmd", &StartProcessInput::Cmd), F("env", &StartProcessInput::Env, OmitEmpty),
                   F("cwd", &StartProcessInput::Cwd, OmitEmpty))

}  // namespace
ZELK_RECORD_DEFINE(SandboxProcessLogs, F("stdout", &SandboxProcessLogs::Stdout),
                   F("stdout_base64", &SandboxProcessLogs::StdoutBase64, OmitEmpty),
                   F("stderr", &SandboxProcessLogs::Stderr),
                   F("stderr_base64", &SandboxProcessLogs::StderrBase64, OmitEmpty),
                   F("truncated", &SandboxProcessLogs::Truncated))
ZELK_RECORD_DEFINE(SandboxProcessEnd, F("exit_code", &SandboxProcessEnd::ExitCode),
                   F("status", &SandboxProcessEnd::Status))

std::string SandboxProcessLogs::StdoutBytes() const { return textOrBase64Bytes(StdoutBase64, Stdout); }
// The Base64 form goes first and the text second. Both are strings, so swapped arguments would
// still compile.
std::string SandboxProcessLogs::StderrBytes() const { return textOrBase64Bytes(StderrBase64, Stderr); }

const std::vector<std::string>& processSignals() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers that hold it.
    static const std::vector<std::string> names = {"TERM", "KILL", "INT",  "HUP", "QUIT",
                                                   "USR1", "USR2", "STOP", "CONT"};
    return names;
}

namespace {

std::string processesPath(const std::string& id) { return "/sandboxes/" + segment(id) + "/processes"; }
// Both ids pass through segment() separately, so the slashes between the parts come only from
// here: "sb1" and "p2" give /sandboxes/sb1/processes/p2.
std::string processPath(const std::string& id, const std::string& process) {
    return processesPath(id) + "/" + segment(process);
}

// Serves the requests answered with one process record; the caller sets method, path, query and
// body.
SandboxProcess oneProcess(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeData<SandboxProcess>(body, "the process");
}

}  // namespace

SandboxProcess StartSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                   const Json& cmd, const std::map<std::string, std::string>& env,
                                   const std::string& cwd) {
    // Empty env and cwd drop out of the body: a start with only the text "ls" sends {"cmd":"ls"}
    // and leaves the rest to the server.
    StartProcessInput in{.Cmd = cmd, .Env = env, .Cwd = cwd};
    // The new process is followed, killed and read back by its id.
    return requireID(oneProcess(c, ctx, {.Method = "POST", .Path = processesPath(id), .Body = Json(in)}), "process");
}

std::vector<SandboxProcess> ListSandboxProcesses(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = processesPath(id)}, &body);
    return decodeList<SandboxProcess>(body, "the processes");
}

SandboxProcess GetSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& process) {
    return oneProcess(c, ctx, {.Method = "GET", .Path = processPath(id, process)});
}

SandboxProcess KillSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                                  const std::string& process, const std::string& signal) {
    Request r{.Method = "DELETE", .Path = processPath(id, process)};
    // "KILL" adds signal=KILL to the query. The name is passed on without being compared with
    // processSignals().
    if (!signal.empty()) r.Query["signal"] = {signal};
    return oneProcess(c, ctx, r);
}

SandboxProcessLogs SandboxProcessOutput(const Client& c, std::stop_token ctx, const std::string& id,
                                        const std::string& process, int64_t tailBytes) {
    Request r{.Method = "GET", .Path = processPath(id, process) + "/logs"};
    // 4096 adds tail_bytes=4096, while 0 or -1 adds no query at all.
    if (tailBytes > 0) r.Query["tail_bytes"] = {std::to_string(tailBytes)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeData<SandboxProcessLogs>(body, "the process output");
}

void FollowSandboxProcess(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& process, std::ostream* out, std::ostream* err,
                          SandboxProcessEnd& end) {
    // The same path as the stored output; the follow=1 query below is what asks for a stream.
    const std::string path = processPath(id, process) + "/logs";
    // Tells a stream that ended after the process exited from one that merely broke off. The
    // handler sets it and the check after streamSSE reads it.
    bool exited = false;
    auto handler = [&](const std::string& event, const std::string& data, const std::string& eventID) {
        if (event == "stdout" || event == "stderr") {
            writeOutputEvent(event, data, event == "stdout" ? out : err);
        } else if (event == "exit") {
            // Decoded straight into the caller's record, so what it says outlives a later throw.
            try {
                parseJSON<Json>(data).get_to(end);
            } catch (const std::exception&) {
                rethrowDecode("exit event");
            }
            // Set only once the event has decoded. The handler does not stop the stream here, so
            // output arriving after the exit is still written.
            exited = true;
        } else if (event == "error") {
            // Leaves through streamSSE and so ends the follow, even after an exit event. Events
            // with other names are ignored.
            throw sseError("GET", path, event, data, eventID);
        }
    };
    streamSSE(c, ctx, handler, "GET", path, {{"follow", {"1"}}});
    if (!exited) throw Error("GET " + path + ": the event stream ended before the process exited");
}

}  // namespace zelk::api
