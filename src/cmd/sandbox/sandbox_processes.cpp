// `zelk sandbox ps`, `start` and `kill`: background processes of a sandbox, and the two ways
// their output is shown (followed until they end, or as stored).
#include <sstream>

#include "api/client.hpp"
#include "api/sandbox/sandbox_processes.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

std::string signalNames() { return fmt::format("{}", fmt::join(api::processSignals(), ", ")); }

}  // namespace

void processEnd(App& app, const std::string& process, const api::SandboxProcessEnd& end) {
    if (end.ExitCode) {
        if (*end.ExitCode != 0) throw remoteStatusError(*end.ExitCode);
        return;
    }
    if (end.Status == "killed") {
        app.Warn("process {} was killed", process);
        throw remoteExitError(137);
    }
}

void followProcess(std::stop_token ctx, App& app, const api::Client& client, const std::string& id,
                   const std::string& process) {
    api::SandboxProcessEnd end;
    if (app.Printer().Machine()) {
        std::ostringstream out, err;
        api::FollowSandboxProcess(client, ctx, id, process, &out, &err, end);
        Json j = Json::object();
        j["process_id"] = process;
        j["status"] = end.Status;
        j["exit_code"] = end.ExitCode ? Json(*end.ExitCode) : Json(nullptr);
        // Output that is not UTF-8 text goes out as Base64 in a field of its own.
        auto put = [&](const std::string& key, const std::string& bytes) {
            auto [text, b64] = api::TextOrBase64Fields(bytes);
            j[key] = text;
            if (!b64.empty()) j[key + "_base64"] = b64;
        };
        put("stdout", out.str());
        put("stderr", err.str());
        app.Printer().Print(j);
        processEnd(app, process, end);
        return;
    }
    try {
        api::FollowSandboxProcess(client, ctx, id, process, app.Out, app.Err, end);
    } catch (const std::exception&) {
        if (!ctx.stop_requested()) throw;
        app.writeErr("Stopped following; the process keeps running.\n");
        throw remoteExitError(130);
    }
    processEnd(app, process, end);
}

void processLogs(std::stop_token ctx, App& app, const std::string& id, const std::string& process, bool follow,
                 int64_t tail) {
    auto client = app.Client();
    if (follow) return followProcess(ctx, app, *client, id, process);
    api::SandboxProcessLogs logs = api::SandboxProcessOutput(*client, ctx, id, process, tail);
    if (app.Printer().Machine()) return app.Printer().Print(logs);
    util::writeAll(*app.Out, logs.StdoutBytes());
    util::writeAll(*app.Err, logs.StderrBytes(), "standard error");
    if (logs.Truncated) app.Warn("only the last {} bytes are shown; --tail shows more", tail > 0 ? tail : 65536);
}

void processRows(output::TableWriter& t, const std::vector<api::SandboxProcess>& list) {
    t.Header("ID", "PID", "STATUS", "EXIT", "STARTED", "COMMAND");
    for (const auto& p : list)
        t.Row(p.ID, p.PID ? std::to_string(*p.PID) : "-", p.Status, p.ExitCode ? std::to_string(*p.ExitCode) : "-",
              sbxAge(p.StartedAt), output::Truncate(p.Command, 60));
}

namespace {

std::unique_ptr<cli::Command> newSandboxPsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "ps ID";
    c->Aliases = {"processes"};
    c->Short = "List the background processes of a sandbox";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        auto list = api::ListSandboxProcesses(*client, cmd.Context(), args[0]);
        app.Printer().Print(list, [&](output::TableWriter& t) { processRows(t, list); });
    };
    return c;
}

struct SandboxStartOptions {
    std::string cwd;
    std::vector<std::string> env;
    bool follow = false;
};

void runSandboxStart(std::stop_token ctx, App& app, const SandboxStartOptions& o, std::vector<std::string> args) {
    if (args.size() >= 2 && args[1] == "--") args.erase(args.begin() + 1);
    if (args.size() < 2) throw usageError("give the sandbox id and the command (zelk sandbox start ID -- CMD)");
    const std::string id = args[0];
    Json cmd = args.size() == 2 ? Json(args[1]) : Json(std::vector<std::string>(args.begin() + 1, args.end()));
    auto env = parseKeyValues("--env", o.env);
    auto client = app.Client();
    api::SandboxProcess p = api::StartSandboxProcess(*client, ctx, id, cmd, env, o.cwd);
    app.Progress("Started process {}{} in {}.", p.ID, p.PID ? fmt::format(" (pid {})", *p.PID) : "", id);
    if (o.follow) return followProcess(ctx, app, *client, id, p.ID);
    app.Printer().Print(p, [&](output::TableWriter& t) { t.Note(p.ID); });
}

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
    c->Interspersed = false;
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

struct SandboxKillOptions {
    std::string signal = "TERM";
};

void runSandboxKill(std::stop_token ctx, App& app, const SandboxKillOptions& o, const std::string& id,
                    const std::string& process) {
    std::string name = o.signal;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name.rfind("SIG", 0) == 0) name = name.substr(3);
    const auto& names = api::processSignals();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw usageErrorf("--signal must be one of {}", signalNames());
    auto client = app.Client();
    api::SandboxProcess p = api::KillSandboxProcess(*client, ctx, id, process, name);
    app.Progress("Sent {} to {}; it is {}.", name, p.ID, p.Status);
    app.Printer().Print(p, [](output::TableWriter&) {});
}

std::unique_ptr<cli::Command> newSandboxKillCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxKillOptions>();
    c->Use = "kill ID PROCESS";
    c->Short = "Send a signal to a background process (default TERM)";
    c->Args = cli::ExactArgs(2);
    c->Flags().StringVar(&o->signal, "signal", "s", "TERM", "signal: " + signalNames());
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxKill(cmd.Context(), app, *o, args[0], args[1]);
    };
    return c;
}

}  // namespace

std::vector<std::unique_ptr<cli::Command>> sandboxExtraCmds(App& app) {
    std::vector<std::unique_ptr<cli::Command>> out;
    out.push_back(newSandboxPsCmd(app));
    out.push_back(newSandboxStartCmd(app));
    out.push_back(newSandboxKillCmd(app));
    for (auto& c : sandboxActionCmds(app)) out.push_back(std::move(c));
    out.push_back(newSandboxTerminalCmd(app));
    for (auto& c : sandboxSettingsCmds(app)) out.push_back(std::move(c));
    for (auto& c : sandboxAdminCmds(app)) out.push_back(std::move(c));
    return out;
}

}  // namespace zelk::cmd
