// `zelk sandbox start`: a command started in the background of a sandbox, optionally followed.
#include "api/client.hpp"
#include "api/sandbox/sandbox_processes.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Filled in by flag parsing through pointers into it, so it has to stay at one address from
// registration until the command runs.
struct SandboxStartOptions {
    std::string cwd;
    std::vector<std::string> env;
    bool follow = false;
};

void runSandboxStart(std::stop_token ctx, App& app, const SandboxStartOptions& o, std::vector<std::string> args) {
    // Flag parsing stops at the sandbox id, so a "--" after it arrives here as an ordinary
    // argument. Only the one right behind the id is dropped: ID -- ls -l becomes ID ls -l, while a
    // later "--" belongs to the command.
    if (args.size() >= 2 && args[1] == "--") args.erase(args.begin() + 1);
    if (args.size() < 2) throw usageError("give the sandbox id and the command (zelk sandbox start ID -- CMD)");
    const std::string id = args[0];
    // One argument goes out as a JSON string and several as a JSON array, which keeps shell text
    // apart from an argv: 'npm run build' stays one string, python3 -m http.server becomes three
    // elements.
    Json cmd = args.size() == 2 ? Json(args[1]) : Json(std::vector<std::string>(args.begin() + 1, args.end()));
    // Parsed ahead of the start request, so a value that is refused here leaves no process behind.
    auto env = parseKeyValues("--env", o.env);
    auto client = app.Client();
    api::SandboxProcess p = madeOnce(app, {"process", "started", {"zelk", "sandbox", "ps", outside(id)}},
                                     [&] { return api::StartSandboxProcess(*client, ctx, id, cmd, env, o.cwd); });
    // It runs on after zelk exits: printed, or named where the print fails.
    KeptOnServer kept(app, {"process", p.ID, {"zelk", "sandbox", "kill", outside(id), outside(p.ID)}, "stops", "started"});
    app.Progress("Started process {}{} in {}.", p.ID, p.PID ? fmt::format(" (pid {})", *p.PID) : "", id);
    if (o.follow) {
        kept.release();  // followed: its output and end are what the command shows
        return followProcess(ctx, app, *client, id, p.ID);
    }
    // The table form is the bare id, so PROC=$(...) captures just that; the progress line above
    // carries the details.
    kept.print([&] { app.Printer().Print(p, [&](output::TableWriter& t) { t.Note(p.ID); }); });
}

}  // namespace

// The options are shared with the Run closure because they must outlive this function: the flags
// write into them and Run reads them later.
std::unique_ptr<cli::Command> newSandboxStartCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxStartOptions>();
    c->Use = "start [flags] ID [--] CMD [ARG...]";
    c->Short = "Start a background process in a sandbox and print its id";
    c->Long =
        "Start a command in the background of a running sandbox; it keeps running after zelk exits.\n"
        "stdout is the process id (-o json: the process). One argument is run by /bin/sh -c, several\n"
        "are the argv; flags go before the sandbox id. --follow streams its output until it ends and\n"
        "exits with its exit code. Read the output later with `zelk sandbox logs ID PROCESS [-f]`,\n"
        "stop it with `zelk sandbox kill ID PROCESS`.";
    c->Example =
        "  zelk sandbox start $SBX -- python3 -m http.server 8000\n"
        "  PROC=$(zelk sandbox start --cwd /workspace/app $SBX 'npm run build')\n"
        "  zelk sandbox logs $SBX $PROC -f";
    // Flags are read only up to the sandbox id. Without this, the -m of python3 -m http.server
    // would be taken as a flag of zelk.
    c->Interspersed = false;
    // The count is checked in runSandboxStart after "--" is dropped, since ID -- is two arguments
    // and still no command.
    c->Args = cli::ArbitraryArgs();
    auto& f = c->Flags();
    f.StringVar(&o->cwd, "cwd", "", "", "working directory (default /workspace)");
    f.StringArrayVar(&o->env, "env", "e", {}, "extra environment variable KEY=VALUE (repeatable)");
    f.BoolVar(&o->follow, "follow", "f", false, "stream the output until the process ends");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxStart(cmd.Context(), app, *o, args);
    };
    return c;
}

}  // namespace zelk::cmd
