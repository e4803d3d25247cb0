// `zelk dev`: run the project locally in Docker with restart on change, or print the docker
// commands that would run.
#include <map>
#include <memory>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/dev/dev.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "dev/plan.hpp"
#include "dev/plugin.hpp"
#include "dev/run.hpp"
#include "output/printer.hpp"
#include "projectfile/file.hpp"
#include "util/fileio.hpp"

namespace zelk::cmd {

namespace {

// Filled by the flags of newDevCmd and read by runDev. Port 0 stands for "not given" and is passed
// on as it is.
struct DevOptions {
    int64_t port = 0;
    bool noWatch = false;
    std::vector<std::string> env;
    bool print = false;
};

// Shows one plan in two forms: a record with the docker arguments as lists, and a table view with
// command lines to paste. The lists lack the leading word docker, which the table view puts in
// front.
void printPlan(App& app, const dev::Plan& p) {
    Json v = Json::object();
    v["image"] = p.Image;
    v["container"] = p.Container;
    v["port"] = p.Port;
    v["docker_run"] = p.RunArgs();
    // Plugins and projects without a dependency file get no docker_install key. The prepare steps
    // are fetched outside the plugin branch because the table view prints them for plain runtimes
    // too, while the record lists them for plugins only.
    if (!p.Plugin && !p.DepsFile.empty()) v["docker_install"] = p.InstallArgs();
    auto prepare = p.PrepareArgs();
    if (p.Plugin) {
        v["runtime"] = p.Plugin->Runtime;
        v["run_mode"] = p.Plugin->Mode;
        v["wrapper"] = p.Plugin->Wrapper;
        if (!prepare.empty()) v["docker_prepare"] = prepare;
        if (p.Plugin->FunctionBuild) v["dockerfile"] = p.Plugin->Dockerfile;
    }
    app.Printer().Print(v, [&](output::TableWriter& t) {
        // The words zelk hands docker itself, each checked for its place before the plan was made.
        auto docker = [](const std::vector<std::string>& args) {
            PastedCommand command{"docker"};
            for (const auto& a : args) command += outsideValue(a);
            return shellJoin(command);
        };
        for (const auto& args : prepare) t.Note("{}", docker(args));
        t.Note("{}", docker(p.RunArgs()));
        if (p.Plugin && p.Plugin->FunctionBuild) {
            // Works on a copy, so the record keeps the Dockerfile unchanged while the view drops
            // its trailing line feeds. The path goes above it after a "#", which both a shell and
            // a Dockerfile read as a comment.
            std::string text = p.Plugin->Dockerfile;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            t.Note("");
            t.Note("# {}", p.Plugin->FunctionBuild->Dockerfile);
            t.Text(text);
        }
    });
}

// Turns the flags into one RunOptions that serves both outcomes, running the session or printing
// its plan. A setting added to it therefore reaches --print as well.
void runDev(std::stop_token ctx, App& app, const DevOptions& o, const std::vector<std::string>& args) {
    // The path argument has to be in app.Dir before the project file and the directory are asked
    // for in the next lines.
    if (!args.empty()) app.Dir = args[0];
    std::shared_ptr<const projectfile::File> f = app.ProjectFile();
    std::string dir = app.projectDir(f.get());

    std::map<std::string, std::string> env;
    for (const auto& item : o.env) {
        // Splits at the first "=", so A=b=c sets A to "b=c" and A= sets it to an empty value. When
        // a key is repeated, the last entry wins.
        auto eq = item.find('=');
        if (eq == std::string::npos) throw usageErrorf("--env {} is not KEY=VALUE", util::quote(item));
        env[item.substr(0, eq)] = item.substr(eq + 1);
    }

    dev::RunOptions ro;
    ro.File = f;
    ro.Dir = dir;
    ro.Port = o.port;
    ro.Env = std::move(env);
    ro.Watch = !o.noWatch;
    ro.Resolver = app.Resolver();
    ro.Docker = app.Docker;
    // CacheDir and Dir are also the pair by which `zelk dev invoke` finds the running session
    // through dev::ReadState. Both commands have to derive them in the same way, or invoke looks
    // in the wrong place.
    ro.CacheDir = app.DevCacheDir;
    ro.Out = app.Out;
    ro.Err = app.Err;

    if (!o.print) {
        dev::Run(ctx, ro);
        // A session that a failed write to its output ended fails with that fault.
        if (app.Out) util::checkWritten(*app.Out);
        return;
    }
    printPlan(app, dev::MakePlan(ctx, ro));
}

}  // namespace

// The flags write into the options through plain pointers, so the Run handler holds a shared_ptr
// that keeps them alive as long as the command. The App is captured by reference and must outlive
// the command.
std::unique_ptr<cli::Command> newDevCmd(App& app) {
    auto o = std::make_shared<DevOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "dev [path]";
    cmd->ArgForm = cli::BytesArgs();  // file names, as given
    cmd->Short = "Run the project locally in Docker with hot reload";
    cmd->Long =
        "Run the project on your machine with the executor image and wrapper the cluster uses\n"
        "(the same ZELK_MODE / ZELK_HANDLER / ZELK_FILENAME, code in /app/code, dependencies\n"
        "installed with the build's commands). The container restarts when a file changes.\n"
        "Runtime plugins run as their manifest says: exec and persistent runtimes behind Zelk's\n"
        "universal wrapper (installed from its image like the cluster's init container), versions\n"
        "and compiled functions Zelk builds per region built locally with docker build.\n"
        "Functions with a schedule or queue trigger are served over HTTP too: send them an event\n"
        "with `zelk dev invoke --event '{...}'`. Needs Docker.";
    cmd->Example =
        "  zelk dev\n"
        "  zelk dev --port 9000 --env DEBUG=1\n"
        "  zelk dev invoke --event '{\"id\": 1}'";
    // Matches runDev, which reads only args[0]; a second path would otherwise go unnoticed.
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Flags().Int64Var(&o->port, "port", "", 0, "local port (default: dev.port in zelk.yaml, else 8080)");
    cmd->Flags().BoolVar(&o->noWatch, "no-watch", "", false, "do not restart on file changes");
    cmd->Flags().StringArrayVar(&o->env, "env", "e", {}, "extra environment variable KEY=VALUE (repeatable)");
    cmd->Flags().BoolVar(&o->print, "print", "", false, "print the docker commands instead of running them");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runDev(c.Context(), app, *o, args); };
    cmd->AddCommand(newDevInvokeCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
