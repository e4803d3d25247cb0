// `zelk runtimes template`: the starter files of a runtime, printed or written.
#include <map>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "platform/platform.hpp"
#include "scaffold/scaffold.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct TemplateOptions {
    std::string Type = "xaas";
    std::string Handler;
    std::string RuntimeVersion;
    std::string Out;
    bool Force = false;
};

void runTemplate(std::stop_token ctx, App& app, const TemplateOptions& o, const std::string& ref) {
    if (o.Type != "faas" && o.Type != "xaas") throw usageError("--type must be faas or xaas");
    auto c = app.Client();
    std::map<std::string, std::string> files =
        api::RuntimeVersionTemplate(*c, ctx, ref, o.RuntimeVersion, o.Type, o.Handler);
    if (o.Out.empty()) {
        Json value = {{"files", files}};
        if (app.Printer().Machine()) return app.Printer().Print(value);
        // The files' text as it is: content the user asked for, not a table to escape.
        std::string text;
        for (const auto& [name, content] : files) {  // std::map: sorted
            if (!text.empty()) text += "\n";
            std::string body = content;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            text += "==> " + name + " <==\n" + body + "\n";
        }
        util::writeAll(*app.Out, text);
        return;
    }
    const std::string out = platform::givenPath(o.Out);
    // The names come from the server: each must name one file inside the directory, and
    // nothing is written before every name passed.
    for (const auto& [name, _] : files) {
        if (!scaffold::plainFileName(name))
            throw Error(fmt::format("the template file name {} is not a plain file name", util::quote(name)));
        std::string path = scaffold::shownPath(out, name);
        if (scaffold::pathExists(path) && !o.Force) throw usageErrorf("{} exists; pass --force to overwrite", path);
    }
    scaffold::makeDirs(out);
    std::vector<std::string> written;
    // A name from the server in a folder the user gave: a link standing at it is replaced, never
    // written through (the file it names stays as it was); a pipe takes the file as a stream.
    for (const auto& [name, content] : files) {
        std::string path = scaffold::shownPath(out, name);
        scaffold::writeStarterFile(path, content, ctx);
        written.push_back(path);
    }
    Json value = {{"files", written}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        for (const auto& p : written) t.Note("created {}", p);
    });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesTemplateCmd(App& app) {
    auto o = std::make_shared<TemplateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "template RUNTIME";
    c->Short = "Print or write the starter files of a runtime";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->Type, "type", "", "xaas", "project type: xaas (one script) or faas (a set of files)");
    f.StringVar(&o->Handler, "handler", "", "",
                "handler: the function (xaas) or file.function (faas); default the runtime's");
    f.StringVar(&o->RuntimeVersion, "runtime-version", "", "",
                "the starter of this runtime version (default: the runtime's default version)");
    f.StringVar(&o->Out, "out", "", "", "write the files into this directory instead of printing them")
        .form = cli::ValueForm::Bytes;
    f.BoolVar(&o->Force, "force", "", false, "overwrite existing files with --out");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runTemplate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
