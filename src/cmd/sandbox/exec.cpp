// `zelk sandbox exec`: one command in a running sandbox, with the local process standing in
// for it. Four transports: the terminal exec (-t), the exec WebSocket, the event stream, and
// one request for the whole result under -o json|yaml.
#include <sstream>

#include "api/client.hpp"
#include "api/sandbox/sandbox_exec.hpp"
#include "api/sandbox/sandbox_exec_ws.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Runs one command in a sandbox and passes its output and exit code on to the local process.
// newSandboxExecCmd parses the flags into a shared SandboxExecOptions; runSandboxExec turns the
// arguments into a SandboxExecInput and picks a transport, testing for the terminal first, then
// the WebSocket, then machine output, with the event stream as the remainder. sandboxExecWS has
// the same two output modes of its own: buffers printed as one result, or streaming straight to
// app.Out and app.Err. Both streaming paths hand the result and a possible exception to
// sandboxStreamEnd.
void sandboxExecWS(std::stop_token ctx, App& app, const std::string& id, bool sendStdin,
                   const api::SandboxExecInput& in) {
    auto client = app.Client();
    api::ReadSome reader = sendStdin ? stdinReader(app) : api::ReadSome{};
    api::SandboxStreamResult r;
    if (app.Printer().Machine()) {
        // Machine output has to be one document, so both streams are held in memory until the
        // command ends; bytes written straight to app.Out would land in the middle of the JSON or
        // YAML.
        std::ostringstream out, err;
        try {
            api::StreamSandboxExecWS(*client, ctx, id, in, {.Stdout = &out, .Stderr = &err}, reader, &r);
        } catch (const std::exception&) {
            // After a stop request the exception is taken as the interruption and becomes exit
            // code 130, the shell's 128 + 2 for SIGINT. Without one it is a real failure and
            // passes on unchanged. Either way the output gathered so far is not printed.
            if (!ctx.stop_requested()) throw;
            throw remoteExitError(130);
        }
        api::SandboxExecResult res{.ExitCode = r.ExitCode, .TimedOut = r.TimedOut, .DurationMS = r.DurationMS};
        std::tie(res.Stdout, res.StdoutBase64) = api::TextOrBase64Fields(out.str());
        std::tie(res.Stderr, res.StderrBase64) = api::TextOrBase64Fields(err.str());
        app.Printer().Print(res);
        // Printing comes before the throw, so a script still gets the output of a command that
        // failed: exit code 3 is in the printed result and then leaves as remoteStatusError(3).
        if (res.ExitCode != 0) throw remoteStatusError(res.ExitCode);
        return;
    }
    std::exception_ptr streamErr;
    try {
        api::StreamSandboxExecWS(*client, ctx, id, in, {.Stdout = app.Out, .Stderr = app.Err}, reader, &r);
    } catch (...) {
        // Kept instead of passed on, because r may already be partly filled; sandboxStreamEnd gets
        // both. After a normal end streamErr stays null and the same call is made.
        streamErr = std::current_exception();
    }
    sandboxStreamEnd(ctx, app, r, streamErr);
}

namespace {

struct SandboxExecOptions {
    sandboxCommandFlags cmd;
    bool withStdin = false, tty = false, ws = false;
};

void runSandboxExec(std::stop_token ctx, App& app, cli::Command& c, const SandboxExecOptions& o,
                    std::vector<std::string> args) {
    // Flag parsing ends at the id, so a -- after it arrives here as a plain argument. Only this
    // one is dropped: `ID -- grep -- x` still runs grep with its own --.
    if (args.size() >= 2 && args[1] == "--") args.erase(args.begin() + 1);
    const std::string id = args[0];
    std::vector<std::string> words(args.begin() + 1, args.end());
    api::SandboxExecInput in{.Timeout = ceilSeconds(o.cmd.timeout), .Cwd = o.cmd.cwd};
    // The JSON type carries the choice between shell and argv: the single word 'ls | wc -l' is
    // sent as a string, while ls -l is sent as the array ["ls","-l"].
    in.Cmd = words.size() == 1 ? Json(words[0]) : Json(words);
    in.Env = parseKeyValues("--env", o.cmd.env);

    if (o.tty) {
        // Changed tells a typed --ws=false from the flag's default of false; without it a plain -t
        // would be refused too.
        if (c.Changed("ws") && !o.ws)
            throw usageError("-t runs over the exec WebSocket: it does not combine with --ws=false");
        if (app.Printer().Machine())
            throw usageErrorf("-t streams to the terminal: it does not combine with -o {}", app.OutputFmt);
        sandboxExecTTY(ctx, app, id, o.withStdin, in);
        return;
    }
    // A typed --ws or --ws=false wins. Otherwise the WebSocket needs both -i and an interactive
    // app, because the other path reads stdin to its end before it sends anything, and a person
    // typing would see no answer until then.
    bool ws = c.Changed("ws") ? o.ws : (o.withStdin && app.interactive());
    if (ws) {
        sandboxExecWS(ctx, app, id, o.withStdin, in);
        return;
    }
    if (o.withStdin) {
        // The whole input sits in memory before the request starts. Base64 lets arbitrary bytes
        // travel in the request, and empty input leaves StdinBase64 unset, just as without -i.
        std::string data = app.readInputBytes();
        if (!data.empty()) in.StdinBase64 = util::base64Encode(data);
    }
    auto client = app.Client();
    if (app.Printer().Machine()) {
        api::SandboxExecResult r = api::ExecSandbox(*client, ctx, id, in);
        app.Printer().Print(r);
        if (r.ExitCode != 0) throw remoteStatusError(r.ExitCode);
        return;
    }
    api::SandboxStreamResult r;
    std::exception_ptr streamErr;
    try {
        api::StreamSandboxExec(*client, ctx, id, in, {.Stdout = app.Out, .Stderr = app.Err}, &r);
    } catch (...) {
        streamErr = std::current_exception();
    }
    sandboxStreamEnd(ctx, app, r, streamErr);
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxExecCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // The flags write through raw pointers into this object, and the Run lambda holds a copy of
    // the shared pointer, so the options outlive this function.
    auto o = std::make_shared<SandboxExecOptions>();
    c->Use = "exec [flags] ID [--] CMD [ARG...]";
    c->Short = "Run a command in a sandbox, streaming its output (-it: on a terminal)";
    c->Long =
        "Run a command in a running sandbox. Its stdout and stderr are streamed to zelk's stdout and\n"
        "stderr as they are written, and zelk exits with the command's exit code (137 when the\n"
        "timeout killed it). One argument is run by /bin/sh -c (pipes and && work); several are the\n"
        "argv. Flags go before the sandbox id. -i sends zelk's stdin to the command. With -o json\n"
        "or yaml the output is collected and printed as one result.\n"
        "\n"
        "Two transports carry the command. Server-Sent Events send stdin up front (all of it, read\n"
        "to its end) and stream the output. The exec WebSocket sends stdin while the command runs,\n"
        "so an interactive program reads each line as it is typed. zelk uses the WebSocket for -i\n"
        "on a terminal and Server-Sent Events otherwise; --ws picks the WebSocket, --ws=false\n"
        "Server-Sent Events.\n"
        "\n"
        "-t runs the command on a terminal (over the exec WebSocket), so shells, REPLs, editors and\n"
        "pagers work as in a terminal window; the terminal merges the command's stderr into its\n"
        "output. With -it on a terminal, zelk's terminal is raw while the command runs: every key\n"
        "goes to the command as typed (Ctrl+C and Ctrl+D too), the size follows the window, and\n"
        "the terminal is restored when the command ends. TERM is xterm-256color unless -e sets it.";
    c->Example =
        "  zelk sandbox exec $SBX -- python3 -c 'print(6*7)'\n"
        "  zelk sandbox exec $SBX 'pip install requests && python3 app.py'\n"
        "  zelk sandbox exec -i $SBX -- wc -l < data.csv\n"
        "  zelk sandbox exec -i $SBX -- python3\n"
        "  zelk sandbox exec -it $SBX -- bash\n"
        "  zelk sandbox exec -it $SBX -- vim notes.txt\n"
        "  zelk sandbox exec --ws -i $SBX -- python3 repl.py < answers.txt\n"
        "  zelk sandbox exec --cwd /workspace/app -e DEBUG=1 --timeout 5m $SBX -- make test";
    // Options after the id belong to the remote command: in `exec ID ls -l` the -l reaches ls
    // instead of being parsed as a flag of zelk.
    c->Interspersed = false;
    c->Args = [](cli::Command&, const std::vector<std::string>& args) {
        size_t n = args.size();
        // The separator is no command: `ID --` counts 2, drops to 1 and is refused, while `ID --
        // ls` drops from 3 to 2 and passes. runSandboxExec relies on this for a words list that is
        // never empty.
        if (n >= 2 && args[1] == "--") n--;
        if (n < 2) throw Error("give the sandbox id and the command (zelk sandbox exec ID -- CMD)");
    };
    o->cmd.register_(*c);
    auto& f = c->Flags();
    f.BoolVar(&o->withStdin, "stdin", "i", false, "send zelk's stdin to the command");
    f.BoolVar(&o->tty, "tty", "t", false, "run the command on a terminal (with -i on a terminal: an interactive session)");
    f.BoolVar(&o->ws, "ws", "", false,
              "run over the exec WebSocket, which sends stdin while the command runs (default: with -i on a "
              "terminal, and with -t; --ws=false uses Server-Sent Events)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxExec(cmd.Context(), app, cmd, *o, args);
    };
    return c;
}

}  // namespace zelk::cmd
