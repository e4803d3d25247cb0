// `zelk sandbox run`: code run by the interpreter of its language, in a given sandbox or a
// throw-away one that is removed afterwards, with its output streamed and its images saved.
#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "api/sandbox/sandbox_exec.hpp"
#include "api/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

const std::map<std::string, std::string>& languageOfExtension() {
    static const std::map<std::string, std::string> m = {
        {".py", "python"},      {".js", "javascript"}, {".mjs", "javascript"}, {".cjs", "javascript"},
        {".ts", "typescript"},  {".tsx", "typescript"}, {".sh", "bash"},       {".bash", "bash"},
        {".php", "php"},        {".rb", "ruby"},        {".go", "go"},         {".java", "java"},
        {".cs", "csharp"},
    };
    return m;
}

const std::map<std::string, std::string>& runtimeOfLanguage() {
    static const std::map<std::string, std::string> m = {
        {"python", "python"},     {"py", "python"},     {"python3", "python"},
        {"javascript", "nodejs"}, {"js", "nodejs"},     {"node", "nodejs"},
        {"nodejs", "nodejs"},     {"typescript", "nodejs"}, {"ts", "nodejs"},
        {"php", "php"},           {"go", "go"},         {"golang", "go"},
        {"ruby", "ruby"},         {"rb", "ruby"},       {"java", "java"},
        {"csharp", "dotnet"},     {"cs", "dotnet"},     {"c#", "dotnet"},
        {"bun", "bun"},
    };
    return m;
}

// The language of a file name by its extension; empty when it has none or an unknown one.
std::string languageOfFile(const std::string& path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\') return "";
        if (path[i] == '.') {
            auto it = languageOfExtension().find(util::asciiLower(path.substr(i)));
            return it == languageOfExtension().end() ? "" : it->second;
        }
    }
    return "";
}

// The last element of a sandbox path: trailing separators dropped, "." for an empty path and
// nothing for a path of separators alone.
std::string lastElement(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && platform::isPathSeparator(path[end - 1])) end--;
    if (end == 0) return path.empty() ? "." : "";
    size_t start = end;
    while (start > 0 && !platform::isPathSeparator(path[start - 1])) start--;
    return path.substr(start, end - start);
}

struct SandboxRunOptions {
    sandboxCommandFlags cmd;
    std::string lang, code, sandbox, outputs;
    bool keep = false;
    sandboxCreateFlags create;
};

void runSandboxRun(std::stop_token ctx, App& app, cli::Command& c, const SandboxRunOptions& o,
                   const std::vector<std::string>& args) {
    bool codeGiven = c.Changed("code");
    if (args.empty() == !codeGiven) throw usageError("give a FILE (or - for stdin) or --code");
    std::string code = o.code, language = o.lang;
    if (!args.empty()) {
        code = readFileArg(app, args[0]);
        if (language.empty()) language = languageOfFile(args[0]);
    }
    if (util::trimSpace(code).empty()) throw usageError("the code is empty");
    api::SandboxRunInput in{.Code = code, .Language = language, .Timeout = ceilSeconds(o.cmd.timeout),
                            .Env = parseKeyValues("--env", o.cmd.env), .Cwd = o.cmd.cwd};
    auto client = app.Client();

    std::string id = o.sandbox;
    const bool throwaway = id.empty();
    // The throw-away sandbox is owned from its making: removed (or, with --keep, named) on every
    // way out from there, the start wait's included.
    std::optional<api::Owner> owner;
    if (throwaway) {
        api::CreateSandboxInput ci = o.create.input(c);
        if (!c.Changed("runtime") && !c.Changed("image")) {
            auto it = runtimeOfLanguage().find(util::asciiLower(language));
            ci.Runtime = it == runtimeOfLanguage().end() ? "" : it->second;
        }
        ci.Metadata = {{"created_by", "zelk sandbox run"}};
        api::Owned<api::Sandbox> made =
            createSandbox(ctx, app, *client, o.create, ci, {.remove = !o.keep, .keptLine = o.keep});
        owner.emplace(std::move(made.owner));
        sandboxStarted(app, made.value);
        id = made.value.ID;
    }
    const bool kept = !throwaway || o.keep;

    if (app.Printer().Machine()) {
        api::SandboxExecResult r = api::RunSandboxCode(*client, ctx, id, in);
        saveSandboxOutputs(app, o.outputs, r.Outputs);
        app.Printer().Print(Json{{"sandbox_id", id}, {"kept", kept}, {"result", r}});
        if (r.ExitCode != 0) throw remoteStatusError(r.ExitCode);
    } else {
        api::SandboxStreamResult res;
        std::exception_ptr streamErr;
        try {
            api::StreamSandboxRun(*client, ctx, id, in, {.Stdout = app.Out, .Stderr = app.Err}, &res);
        } catch (...) {
            streamErr = std::current_exception();
        }
        if (!streamErr && res.Result) {
            for (const auto& f : res.Result->FilesChanged) app.Progress("changed {} ({} bytes)", f.Path, f.Size);
            saveSandboxOutputs(app, o.outputs, res.Result->Outputs);
            if (o.outputs.empty() && !res.Result->Outputs.empty())
                app.Progress("{} in /output; --outputs DIR saves them.",
                             countLabel(static_cast<int64_t>(res.Result->Outputs.size()), "image"));
        }
        sandboxStreamEnd(ctx, app, res, streamErr);
    }
    // The owner ends the sandbox here, after the run's own lines, whatever the way out.
}

}  // namespace

void saveSandboxOutputs(App& app, const std::string& given, const std::vector<api::SandboxOutput>& outs) {
    if (given.empty() || outs.empty()) return;
    const std::string dir = platform::givenPath(given);
    util::makeDirs(dir, 0755);
    // The names come from the server: each must name a file inside the directory, and none
    // writes over a file that was there before; a later output of a name replaces the earlier.
    std::set<std::string> written;
    for (const auto& out : outs) {
        auto bytes = util::base64Decode(out.DataBase64);
        if (!bytes) throw Error("output " + out.Path + ": illegal base64 data");
        std::string name = lastElement(out.Path);
        if (std::string why = platform::fileNameProblem(name); !why.empty())
            throw Error("output " + out.Path + ": " + why);
        std::string path = platform::joinPath(dir, name);
        // A new file appears whole or not at all; one this run wrote is replaced, and a link that
        // took its name meanwhile is replaced too, never written through.
        util::ReplacingFile::Options wo;
        wo.mode = 0644;
        wo.exclusive = written.count(path) == 0;
        wo.replaceLink = true;
        std::optional<util::ReplacingFile> w;
        try {
            w.emplace(path, wo);
            w->stream().write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            w->commit();
        } catch (const util::PathError& e) {
            if (e.err != EEXIST || e.op != "open") throw;
            throw Error("output " + out.Path + ": " + path +
                        " already exists: save the outputs into another directory, or remove it");
        }
        written.insert(path);
        app.Progress("saved {} ({}, {} bytes)", path, out.Mime, bytes->size());
    }
}

std::unique_ptr<cli::Command> newSandboxRunCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxRunOptions>();
    c->Use = "run [FILE|-]";
    c->ArgForm = cli::BytesArgs();  // file names, as given
    c->Short = "Run code with the code interpreter, streaming its output";
    c->Long =
        "Run a file (or - for stdin, or --code) with the interpreter of its language in a sandbox:\n"
        "python, javascript, typescript, bash, sh, php, ruby, go or a runtime of the catalog. Without\n"
        "--sandbox a throw-away sandbox of the language's runtime is created and removed afterwards\n"
        "(--keep leaves it running). Output streams as it is written; afterwards the files the run\n"
        "changed under /workspace and /output are listed, and images it wrote to /output are saved\n"
        "with --outputs DIR. zelk exits with the program's exit code.";
    c->Example =
        "  zelk sandbox run plot.py --outputs ./charts\n"
        "  cat script.js | zelk sandbox run - --lang javascript\n"
        "  zelk sandbox run --sandbox $SBX --code 'print(sum(range(10)))'";
    c->Args = cli::MaximumNArgs(1);
    o->cmd.register_(*c);
    auto& f = c->Flags();
    f.StringVar(&o->lang, "lang", "", "", "language (default: from the file extension, else the sandbox's runtime)");
    f.StringVar(&o->code, "code", "", "", "code to run instead of a file");
    f.StringVar(&o->sandbox, "sandbox", "", "", "run in this sandbox instead of a throw-away one");
    f.BoolVar(&o->keep, "keep", "", false, "keep the throw-away sandbox running afterwards");
    f.StringVar(&o->outputs, "outputs", "", "", "save the images the run wrote to /output into this directory")
        .form = cli::ValueForm::Bytes;
    o->create.register_(*c, false);
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxRun(cmd.Context(), app, cmd, *o, args);
    };
    return c;
}

}  // namespace zelk::cmd
