// The `zelk sandbox` group: the constructors of its subcommands, and what they share: the create
// flags and the start wait, the per-command flags of exec and run, the end of a streamed command,
// the one-call actions, the output of background processes, and the cells of sandbox tables.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/owner.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "util/gotext.hpp"

namespace zelk::api {
class Client;
struct SandboxTerminalSession;
struct TerminalSize;
struct SandboxProcess;
struct SandboxProcessEnd;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The flags that describe a new sandbox; `create` adds --env and --label, `run` does not.
struct sandboxCreateFlags {
    std::string runtime, version, image, cpu, memory, disk;
    Duration ttl{0}, idleTimeout{0};
    std::vector<std::string> allow, env, labels;
    std::string region, sandboxClass;
    bool writableRoot = false;
    int64_t pidsLimit = 0;
    bool noWait = false;
    Duration startTimeout = std::chrono::minutes(2);

    void register_(cli::Command& c, bool envAndLabels);
    // The create body; usage errors before any request.
    api::CreateSandboxInput input(const cli::Command& c) const;
};

// What becomes of a sandbox a command makes: `remove` it on the way out (a throw-away one),
// or keep it; a kept one is named on standard error when the command fails, and `keptLine`
// says "Kept sandbox ID (… removes it)." on every way out.
struct SandboxEnd {
    bool remove = false;
    bool keptLine = false;
};
// Creates the sandbox and, while it is pending (and --no-wait was not given), waits until it
// runs. The sandbox is owned from the answer that names it, so the wait's stop, failure or time
// limit ends it as `end` says; the caller settles the owner (or lets it end the sandbox).
api::Owned<api::Sandbox> createSandbox(std::stop_token ctx, App& app, const api::Client& c,
                                       const sandboxCreateFlags& f, const api::CreateSandboxInput& in,
                                       SandboxEnd end);
// The line on standard error that says how the sandbox started.
void sandboxStarted(App& app, const api::Sandbox& s);

// The flags exec and run share.
struct sandboxCommandFlags {
    std::string cwd;
    std::vector<std::string> env;
    Duration timeout{0};

    void register_(cli::Command& c);
};

// Whole seconds, rounded up; 0 for a duration that is not positive.
int64_t ceilSeconds(Duration d);

class remoteExitError;
// The error that ends the command with a remote command's non-zero exit status. The system
// keeps only the low 8 bits of an exit code, so a status outside 1-255 (256 would read as
// success) becomes 1.
remoteExitError remoteStatusError(int64_t status);

// Turns what a streamed command returned into the command's outcome: the error, 130 after
// Ctrl+C, the warnings of a timed-out or cut command, and the remote exit status.
void sandboxStreamEnd(std::stop_token ctx, App& app, const api::SandboxStreamResult& r,
                      std::exception_ptr err);

// "-" or the age of an RFC 3339 time.
std::string sbxAge(const std::string& t);
// "in 5m" until an RFC 3339 time; "-" when ended or the text is no time.
std::string sbxUntil(const std::string& t, bool ended);
// "-" for a region name that is empty or blank, else the name.
std::string sbxRegionCell(const std::string& name);

std::unique_ptr<cli::Command> newSandboxCreateCmd(App& app);
std::unique_ptr<cli::Command> newSandboxLsCmd(App& app);
std::unique_ptr<cli::Command> newSandboxGetCmd(App& app);
std::unique_ptr<cli::Command> newSandboxRmCmd(App& app);
std::unique_ptr<cli::Command> newSandboxRunCmd(App& app);
std::unique_ptr<cli::Command> newSandboxExecCmd(App& app);
std::unique_ptr<cli::Command> newSandboxTerminalCmd(App& app);

// A command over the exec WebSocket, its output streamed (or collected under -o json|yaml).
void sandboxExecWS(std::stop_token ctx, App& app, const std::string& id, bool sendStdin,
                   const api::SandboxExecInput& in);
// A command on a remote terminal: raw console input, the window size followed, every console
// setting put back on every way out.
void sandboxExecTTY(std::stop_token ctx, App& app, const std::string& id, bool sendStdin,
                    api::SandboxExecInput in);
// Columns and rows of the console on fd, each at most 1,000; none when it is no console.
std::optional<api::TerminalSize> terminalSize(int fd);
// The standard input of a session, read as it arrives: the process's own file when In is
// one, else the stream.
std::function<size_t(char*, size_t)> stdinReader(App& app);

// Opens a one-time terminal session of the given size and attaches the console to it (or
// prints the session under -o json|yaml). Shared by `sandbox terminal` and `shell`.
using TerminalOpener = std::function<api::SandboxTerminalSession(int64_t cols, int64_t rows)>;
void attachShell(std::stop_token ctx, App& app, const api::Client& client, const TerminalOpener& open);

// A path typed for mkdir and rm: absolute as it is, otherwise below /workspace/ (one leading
// "./" dropped).
std::string sandboxAbs(const std::string& p);
// The ID:path form of cp: `ok` when the argument names a place in a sandbox. An id needs two
// characters and no "/", backslash or "." (so C:\x and ./a:b stay local); an empty path is
// "/workspace/", a relative one lies below it.
struct SandboxPathArg {
    std::string id, path;
    bool ok = false;
};
SandboxPathArg sandboxPath(const std::string& arg);
// The path part of ID:path: empty is the workspace itself, a relative path lies below it.
std::string sandboxPathAfterColon(const std::string& p);

std::unique_ptr<cli::Command> newSandboxFilesCmd(App& app);
std::unique_ptr<cli::Command> newSandboxCpCmd(App& app);
std::unique_ptr<cli::Command> newSandboxLogsCmd(App& app);
std::unique_ptr<cli::Command> newSandboxPsCmd(App& app);
std::unique_ptr<cli::Command> newSandboxStartCmd(App& app);
std::unique_ptr<cli::Command> newSandboxKillCmd(App& app);
std::unique_ptr<cli::Command> newSandboxPauseCmd(App& app);
std::unique_ptr<cli::Command> newSandboxResumeCmd(App& app);
std::unique_ptr<cli::Command> newSandboxExtendCmd(App& app);
std::unique_ptr<cli::Command> newSandboxKeepaliveCmd(App& app);

// A command `WORD ID` that makes one call on the sandbox and says "Sandbox ID DONE (status S).".
using SandboxCall = std::function<api::Sandbox(const api::Client&, std::stop_token, const std::string&)>;
std::unique_ptr<cli::Command> sandboxActionCmd(App& app, const std::string& word, const std::string& shortHelp,
                                               SandboxCall call, const std::string& done);

// Follows a process's output until it ends; its exit status becomes the command's (130 when
// the follow was interrupted, the process left running).
void followProcess(std::stop_token ctx, App& app, const api::Client& client, const std::string& id,
                   const std::string& process);
// The command's outcome for how a followed process ended.
void processEnd(App& app, const std::string& process, const api::SandboxProcessEnd& end);
// The stored output of a process (at most `tail` bytes; 0: the server's default), or with
// `follow` its output followed.
void processLogs(std::stop_token ctx, App& app, const std::string& id, const std::string& process, bool follow,
                 int64_t tail);
void processRows(output::TableWriter& t, const std::vector<api::SandboxProcess>& list);

// Sandbox administration: network and regions, then pools, quotas, usage and metrics.
std::unique_ptr<cli::Command> newSandboxNetworkCmd(App& app);
std::unique_ptr<cli::Command> newSandboxRegionsCmd(App& app);
std::unique_ptr<cli::Command> newSandboxPoolsCmd(App& app);
std::unique_ptr<cli::Command> newSandboxQuotasCmd(App& app);
std::unique_ptr<cli::Command> newSandboxUsageCmd(App& app);
std::unique_ptr<cli::Command> newSandboxMetricsCmd(App& app);
// "-" for 0 or less, else a duration text without trailing zero units: 90 is 1m30s, 3600 is 1h.
std::string sbxDuration(int64_t seconds);
// CPU as whole millicores: "4000m" or cores ("0.5" is 500), halves rounded up. Throws
// zelk::Error for anything else, a negative value or a result beyond int64.
int64_t sbxParseMillicores(const std::string& text);
// Memory as whole MiB: a plain number, or one with the suffix Mi, Gi or Ti. Throws like
// sbxParseMillicores.
int64_t sbxParseMiB(const std::string& text);

// Writes the images of a run into dir (nothing when dir is empty or there are none).
void saveSandboxOutputs(App& app, const std::string& dir, const std::vector<api::SandboxOutput>& outs);

}  // namespace zelk::cmd
