/*
 * Creates the files of a new project from a set of options. Write first fills in defaults, then
 * renders zelk.yaml and parses it back as a check, collects the starter files in memory, and
 * touches the disk only after that. Existing files are looked for before the first write: without
 * Force one of them stops the work, except .gitignore, which is kept. The path, directory and
 * single-file helpers are also usable on their own.
 */
#include "scaffold/scaffold.hpp"


#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "output/yaml_writer.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "runtimes/resolver.hpp"
#include "runtimes/spec.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::scaffold {

namespace fs = std::filesystem;

namespace {

void requireUTF8(const char* what, const std::string& value) {
    // YAML holds only Unicode text; a value that is not could not be read back as given.
    if (!util::validUTF8(value))
        throw Error(fmt::format("the {} {} is not valid UTF-8", what, util::quote(value)));
}

// Points into the static table, so the result stays valid. Null means a runtime outside the table,
// or none at all as for caas.
const runtimes::Spec* builtinRow(const std::string& runtime) {
    auto it = runtimes::Specs().find(runtime);
    return it == runtimes::Specs().end() ? nullptr : &it->second;
}

// Accepts a null row, so runtimes outside the table get "main" as well.
std::string handlerFileOf(const runtimes::Spec* row) {
    return row && !row->HandlerFile.empty() ? row->HandlerFile : "main";
}

}  // namespace

bool pathExists(const std::string& path) {
    platform::PathInfo at;
    return platform::lookAt(path, at) == 0;
}

void writeStarterFile(const std::string& path, std::string_view content, std::stop_token stop) {
    util::ReplacingFile::Options wo;
    wo.stop = std::move(stop);
    wo.mode = 0644;
    wo.replaceLink = true;
    util::ReplacingFile file(path, wo);
    // The length is passed along because a string_view need not end in a zero byte and the content
    // may contain some.
    file.stream().write(content.data(), static_cast<std::streamsize>(content.size()));
    file.commit();
}

bool plainFileName(const std::string& name) {
    // A name this system takes as one file in the directory, which Windows would take too, and
    // which holds neither separator nor a control character on any system.
    if (!platform::fileNameProblem(name).empty() || !platform::windowsNameProblem(name).empty()) return false;
    // The bytes are read as unsigned: where char is signed, the bytes of a non-ASCII UTF-8 letter
    // would be negative, fall below 0x20 and be refused.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string shownPath(const std::string& dir, const std::string& name) {
    return platform::cleanPath(platform::joinPath(dir, name));
}

void makeDirs(const std::string& dir) { util::makeDirs(dir, 0755); }

std::string gitignoreFor(const std::string& runtime) {
    // These two entries go out for every runtime, an empty one included; go and runtimes outside
    // the table get nothing more.
    std::string out = ".zelk/\n.env\n";
    if (runtime == "python") out += "__pycache__/\n*.pyc\n.venv/\n";
    else if (runtime == "tensorflow" || runtime == "pytorch") out += "__pycache__/\n";
    else if (runtime == "nodejs" || runtime == "bun") out += "node_modules/\n";
    else if (runtime == "php") out += "vendor/\n";
    else if (runtime == "java") out += "target/\n";
    else if (runtime == "dotnet") out += "bin/\nobj/\n";
    else if (runtime == "ruby") out += ".bundle/\nvendor/\n";
    return out;
}

// Optional settings that were not given appear as YAML comments, so the reader sees them while the
// parser does not. Each BeginMap needs its EndMap, and the outermost one is closed just before
// Finish.
std::string renderProjectFile(const Options& o, const std::string& handler, const std::string& mainFile) {
    output::YAMLEmitter y(2);
    // The comment has to be handed over between key and value; the env block below keeps the same
    // order.
    auto text = [&y](const char* key, const std::string& value, const char* comment = nullptr) {
        y.Key(key);
        if (comment) y.LineComment(comment);
        y.Text(value);
    };
    auto integer = [&y](const char* key, int64_t value) {
        y.Key(key);
        y.Int(value);
    };
    y.BeginMap();
    y.Comment("zelk.yaml: the Zelk project file (reference: https://docs.zelk.dev/reference/zelk-yaml)");
    text("name", o.Name);
    text("type", o.Type, "faas (function), xaas (single-file script), caas (container)");
    if (!o.Runtime.empty()) {
        text("runtime", o.Runtime);
        if (!o.RuntimeVersion.empty()) {
            y.Key("runtime_version");
            y.Text(o.RuntimeVersion, output::TextStyle::DoubleQuoted);  // 3.10 stays a text
        } else {
            y.Comment("runtime_version: \"1.0\"  # not set: the platform's default version applies");
        }
    }
    if (!o.Region.empty())
        text("region", o.Region);
    else
        y.Comment("region: eu-1  # a region name or id; optional when one region is available");
    // Only faas writes the handler argument. An xaas project names its file and always gets
    // "handler", and a caas project has an image and port 80 in place of both.
    if (o.Type == "faas") {
        text("handler", handler, "file.function");
    } else if (o.Type == "xaas") {
        text("file", mainFile);
        text("handler", "handler");
    } else {
        text("image", o.Image);
        y.Key("ports");
        y.BeginFlowSeq();
        y.Int(80);
        y.EndSeq();
    }

    y.BlankLine();
    y.Key("resources");
    y.BeginMap();
    text("cpu", "100m");
    integer("memory_mb", o.Type == "caas" ? 256 : 128);
    integer("timeout_seconds", 30);
    y.EndMap();

    y.BlankLine();
    y.Key("scale");
    y.BeginMap();
    integer("min", 0);
    integer("max", 5);
    y.Key("to_zero");
    y.Bool(true);
    y.EndMap();

    y.BlankLine();
    y.Key("trigger");
    y.BeginMap();
    // Just one trigger is active; the other two stand below as comments ready to be swapped in.
    text("type", "http", "http, schedule or queue");
    y.Comment("schedule: \"*/5 * * * *\"");
    y.Comment("queue: orders");
    y.EndMap();

    y.BlankLine();
    y.Key("env");
    y.LineComment("plain variables; set secrets with `zelk env set --secret`");
    y.BeginMap();
    text("GREETING", "Hello");
    y.EndMap();

    y.BlankLine();
    // Everything from here on is comment text and leaves the parsed project unchanged.
    y.Comment("ignore:  # never uploaded (the default patterns never are either)");
    y.Comment("  - \"*.log\"");
    y.Comment("  - tmp/");
    y.Comment("dev:");
    y.Comment("  port: 8080");
    y.EndMap();
    return y.Finish();
}

// Takes the options by value, so the defaults filled in below stay out of the caller's copy.
void Write(Options o, std::vector<std::string>& written) {
    written.clear();
    if (o.Dir.empty()) o.Dir = ".";
    if (o.Name.empty()) {
        std::error_code ec;
        // A relative directory such as "." carries no usable name, so it is made absolute first.
        fs::path abs = fs::absolute(platform::utf8Path(o.Dir), ec);
        if (ec) throw Error("abs " + o.Dir + ": " + ec.message());
        // In /home/demo, "." becomes "/home/demo/." and then "/home/demo/", whose filename is
        // empty; the fallback below takes "demo" from the parent path.
        abs = abs.lexically_normal();
        std::string base = platform::utf8Text(abs.filename());
        if (base.empty()) base = platform::utf8Text(abs.parent_path().filename());  // a trailing slash
        o.Name = projectfile::Slug(base);
    }
    // Applies to a given name and to one derived from the directory alike.
    projectfile::ValidateName(o.Name);

    if (o.Type.empty()) o.Type = "faas";
    if (o.Type == "caas") {
        // Clearing the runtime keeps it out of the project file and makes the row lookup and
        // .gitignore below treat the project as having none.
        o.Runtime.clear();
        if (o.Image.empty()) o.Image = "nginx:1.27-alpine";
    } else if (o.Type == "faas" || o.Type == "xaas") {
        if (o.Runtime.empty()) o.Runtime = "python";
        // A runtime outside the table is accepted only with a Template, which then supplies the
        // starter files.
        if (!builtinRow(o.Runtime) && !o.Template)
            throw Error(fmt::format("unknown runtime {} (built-in: {})", util::quote(o.Runtime),
                                    fmt::join(runtimes::builtinIDs(), ", ")));
    } else {
        throw Error(fmt::format("unknown type {} (faas, xaas or caas)", util::quote(o.Type)));
    }
    // Checked after the defaults and before rendering. The type is left out because only the three
    // fixed words get this far.
    requireUTF8("name", o.Name);
    requireUTF8("runtime", o.Runtime);
    requireUTF8("runtime version", o.RuntimeVersion);
    requireUTF8("region", o.Region);
    requireUTF8("image", o.Image);
    requireUTF8("handler", o.Handler);
    requireUTF8("file name", o.Filename);

    const runtimes::Spec* row = builtinRow(o.Runtime);
    std::string handler = o.Handler;
    if (handler.empty()) {
        std::string fn = row && !row->HandlerFunction.empty() ? row->HandlerFunction : "handler";
        // Gives main.handler for python, Main.handler for java and Function.Handler for dotnet.
        handler = handlerFileOf(row) + "." + fn;
    }
    // Holds just the fields set here, enough to ask which file the handler lives in, so the
    // starter is written where the project file says it is.
    projectfile::File shape;
    shape.Name = o.Name;
    shape.Type = o.Type;
    shape.Runtime = o.Runtime;
    shape.Handler = handler;
    std::string mainFile = projectfile::MainFile(shape);
    // A prescribed file name replaces the derived one for xaas only; for faas the handler decides.
    if (o.Type == "xaas" && !o.Filename.empty()) mainFile = o.Filename;

    std::string yaml = renderProjectFile(o, handler, mainFile);
    try {
        // The result is dropped: parsing serves as a check, and a project file that would not load
        // is reported before anything is written.
        projectfile::Parse(yaml);
    } catch (const std::exception&) {
        rethrow_wrapped("scaffold produced an invalid zelk.yaml");
    }

    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("zelk.yaml", yaml);
    if (o.Type != "caas") {
        if (o.Template) {
            for (const auto& [name, content] : *o.Template) {  // std::map: sorted
                // The scaffold's own project file is written once, under any spelling the file
                // system takes for its name.
                if (name.find_first_of("/\\") != std::string::npos ||
                    platform::fileNameForm(name) == platform::fileNameForm("zelk.yaml"))
                    continue;
                // A refusal here comes before makeDirs, so not even the directory is created.
                if (!plainFileName(name))
                    throw Error(fmt::format("the template file name {} is not a plain file name",
                                            util::quote(name)));
                files.emplace_back(name, content);
            }
        } else {
            // The name can come from the handler or the Filename option, so it gets the same check
            // as template names.
            if (!plainFileName(mainFile))
                throw Error(fmt::format("the main file {} is not a plain file name", util::quote(mainFile)));
            files.emplace_back(mainFile, row ? row->Starter : "");
        }
    }
    files.emplace_back(".gitignore", gitignoreFor(o.Runtime));

    makeDirs(o.Dir);
    // Every file is looked at before any is written, so a refusal leaves nothing new behind.
    std::vector<bool> keep(files.size(), false);
    // With Force the loop does not run at all, so keep stays false throughout and an existing
    // .gitignore is replaced too.
    for (size_t i = 0; i < files.size() && !o.Force; i++) {
        const std::string path = shownPath(o.Dir, files[i].first);
        if (!pathExists(path)) continue;
        // An existing .gitignore is kept instead of refused, so a directory that already has one
        // can still take a new project.
        if (files[i].first != ".gitignore") throw Error(path + " exists (use --force to overwrite)");
        keep[i] = true;
    }
    for (size_t i = 0; i < files.size(); i++) {
        if (keep[i]) continue;
        std::string path = shownPath(o.Dir, files[i].first);
        writeStarterFile(path, files[i].second, o.Stop);
        // Added only after the write has returned: if the second file fails, the list holds just
        // the first.
        written.push_back(path);
    }
}

}  // namespace zelk::scaffold
