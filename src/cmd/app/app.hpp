// App: the process-wide record every command constructor receives. It holds the streams, the
// global flag values, replaceable platform functions (terminal test, secret prompt, URL
// opener, Docker runner) and lazily built state (contexts file, API client).
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "api/wait_options.hpp"
#include "util/gotext.hpp"

namespace zelk::api {
class Client;
struct Project;
struct HTTPSettings;
}  // namespace zelk::api
namespace zelk::config {
struct File;
struct Context;
}  // namespace zelk::config
namespace zelk::projectfile {
class File;
}
namespace zelk::runtimes {
class Resolver;
}
namespace zelk::dev {
class Docker;
}
namespace zelk::output {
class Printer;
}
namespace zelk::cli {
class Command;
}
namespace zelk::util {
class FileWriter;
}

namespace zelk::cmd {

struct App {
    std::istream* In = nullptr;
    // A stream given new content starts again: a byte-order mark at its start is dropped once more.
    static void newInput(std::istream& in);
    std::ostream* Out = nullptr;
    std::ostream* Err = nullptr;
    // The operating-system descriptors behind In, Out and Err when they are the process's own
    // standard files (console, pipe or file); -1 for any other stream, on which no console
    // operation is tried.
    int InFD = -1;
    int OutFD = -1;
    int ErrFD = -1;

    // Global flag values, bound by NewRoot.
    std::string ContextName;
    std::string OutputFmt = "table";
    bool Debug = false;
    bool Quiet = false;
    std::string ProjectRef;
    std::string Dir;

    Duration PollInterval = std::chrono::seconds(2);
    // Transport settings for the API client and the release feed; none: each user's default.
    std::shared_ptr<api::HTTPSettings> HTTPClient;
    std::function<bool()> IsTerminal;
    // Reads a secret without echo; throws on a read error.
    std::function<std::string(const std::string& prompt)> ReadSecret;
    // Opens an address in the browser; throws when it cannot.
    std::function<void(const std::string& url)> OpenURL;
    std::shared_ptr<dev::Docker> Docker;
    std::string DevCacheDir;
    int MaxFollowPolls = 0;
    std::string ReleaseURL;
    // The current time; tests fix it to check times derived from "now".
    std::function<std::chrono::system_clock::time_point()> Now = [] { return std::chrono::system_clock::now(); };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    output::Printer Printer() const;

    template <class... A>
    void Progress(fmt::format_string<A...> f, A&&... a) {
        if (Quiet) return;
        writeErr(fmt::format(f, std::forward<A>(a)...) + "\n");
    }
    template <class... A>
    void Warn(fmt::format_string<A...> f, A&&... a) {
        writeErr("Warning: " + fmt::format(f, std::forward<A>(a)...) + "\n");
    }

    config::File& Config();
    std::shared_ptr<api::Client> Client();
    std::shared_ptr<api::Client> newClient(const std::string& apiURL, const std::string& token);
    std::shared_ptr<runtimes::Resolver> Resolver();
    std::shared_ptr<projectfile::File> ProjectFile();
    std::shared_ptr<projectfile::File> LoadProjectFile(const std::string& path);
    std::string ProjectName();
    std::pair<std::shared_ptr<api::Client>, api::Project> Project(std::stop_token ctx);

    // Reads one line (without its line end) after writing the prompt to Err. Throws
    // zelk::Error("EOF") at the end of input with nothing read, CanceledError when the
    // command is stopped before, while or as the line is read (Ctrl+C ends the wait), and
    // util::checkUserText's error for a line that is not UTF-8 (its offset in the input).
    std::string readLine(const std::string& prompt);
    // All of In up to its end as text, for a reader that claimed standard input (see
    // cmd/helpers/user_input.hpp); stopped as readLine and refused as it refuses. Standard input
    // is read as a file the user names is: without a byte-order mark at its start.
    std::string readInput();
    // All of In up to its end as the bytes they are, for a road that sends bytes exactly.
    std::string readInputBytes();
    // Asks "<question> [y/N] "; returns when confirmed, throws errAborted or a usage error.
    void confirm(const std::string& question, bool yes);
    bool interactive() const;
    std::string projectDir(const projectfile::File* f) const;
    // The folder --dir (or a command's DIR) names, "." when none was given.
    std::string givenDir() const;
    api::WaitOptions waitOptions(Duration timeout, const std::string& label);
    // The current context's name and record when its password-login token has expired.
    std::optional<std::pair<std::string, config::Context>> expiredLoginToken();

    // Standard input serves at most one reader per command: the first caller claims it (by a
    // name such as "--token-stdin"); a second claim is a usage error naming both.
    void claimStdin(const std::string& who);
    // Forgets the previous command's claim (Execute calls it before each command line).
    void releaseStdin() { stdinClaim_.clear(); }

    // The running command's context (Ctrl+C stops it), which the reads of standard input, the
    // terminal and the files a user names watch. Execute sets it for the command's run.
    std::stop_token commandContext() const { return ctx_; }
    void setCommandContext(std::stop_token ctx) { ctx_ = std::move(ctx); }
    // Stopped by the Ctrl+C after the first: a command that still awaits the answer naming what
    // it must remove (Client::WithAnswerAfterStop) ends at once. Execute sets it.
    std::stop_token secondStop() const { return again_; }
    void setSecondStop(std::stop_token again) { again_ = std::move(again); }
    // How long that answer is awaited after the first stop.
    Duration AnswerAfterStop = std::chrono::seconds(5);

    // Binds In, Out and Err to the process's standard streams; In reads through the command
    // context, so a wait for input ends with the command.
    void useProcessStreams();

    // A write to this output that finds its reader gone (a pipe closed after the lines its
    // reader wanted) stops the running command as Ctrl+C does, so that it still removes or
    // finishes what it made on the server before the program ends. The process's standard
    // output is watched so.
    void watchOutput(util::FileWriter& out);
    // Whether a watched output's reader went away.
    bool outputClosed() const { return outputClosed_.load(); }
    // The source that stops the running command; Execute sets it for the command's run.
    void setCommandStop(std::stop_source* stop) { stop_.store(stop); }
    // Set by main when the program is to end by the pipe signal once its output's reader has
    // gone and the command is done (platform::holdPipeSignalForRun), as programs in a pipeline do.
    bool PipeSignalEnds = false;
    // Whether Execute left the end of the command to the pipe signal: nothing was reported.
    bool endsByPipeSignal() const { return endsByPipeSignal_; }
    void setEndsByPipeSignal() { endsByPipeSignal_ = true; }

    // Writes one line (or a prompt) to Err with escapes for control characters; errors ignored.
    void writeErr(const std::string& text);

private:
    // Ends the line a read cut short by Ctrl+C leaves open (see app.cpp).
    void endInterruptedLine(bool prompted);

    std::shared_ptr<config::File> cfg_;
    std::shared_ptr<api::Client> client_;
    std::stop_token ctx_;
    std::stop_token again_;
    std::atomic<std::stop_source*> stop_{nullptr};
    std::atomic<bool> outputClosed_{false};
    bool endsByPipeSignal_ = false;
    std::unique_ptr<std::streambuf> processIn_;  // the process's standard input, read through ctx_
    std::unique_ptr<std::istream> processStream_;
    std::unique_ptr<std::ostream> processOut_;  // the process's standard output
    std::istream* lineIn_ = nullptr;
    // A byte-order mark at the start of the input is dropped, as from a file; the stream itself
    // carries whether its start was read (see newInput).
    std::string withoutStartMark(std::string text);
    // The slot of a stream that counts the bytes read from it, which a refusal names.
    static int consumedSlot();
    std::set<std::string> warned_;
    std::string stdinClaim_;
};

// Builds the App of the process: real streams, terminal test, secret prompt, URL opener.
std::unique_ptr<App> NewApp();

// Runs one command line and returns the exit code.
int Execute(App& app, const std::vector<std::string>& args);

// The root command with the whole tree.
std::unique_ptr<cli::Command> NewRoot(App& app);

// Wraps the argument validators of cmd and every command below it into usage errors.
void wrapArgs(cli::Command& cmd);

// Top-level command constructors registered by the command files (in registration order).
using CommandCtor = std::function<std::unique_ptr<cli::Command>(App&)>;
std::vector<CommandCtor>& registeredCommands();

// The user agent the client sends: "zelk-cli/<version> (<os>/<arch>)".
std::string userAgent();

}  // namespace zelk::cmd
