/*
 * Turns a runtime manifest and a project file into the plugin half of a run plan, and later
 * renders that plan as `docker run` arguments. makePluginPlan ties it together: it settles the
 * entry file and handler, picks a published runtime image or describes a local build of one,
 * gathers the container variables and decides whether a function image is needed. That decision
 * steers the rest: with a function image nothing is mounted, without one the code is bind-mounted
 * from the session directory. Builds and mounts are only described here; Prepare carries them out,
 * so it has to run before a container starts with pluginRunArgs.
 */
#include "dev/plugin.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/runtimes/runtimes_catalog.hpp"
#include "dev/child_values.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "projectfile/file.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/spec.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::dev {

namespace {

// A runtime id or version becomes part of directory names under the development cache
// directory, which preparation empties and rewrites: it must never name another directory.
void checkPlain(const std::string& what, const std::string& value) {
    if (!value.empty() && !plainName(value))
        throw Error(fmt::format("the runtime {} {} cannot be used locally: it is not a plain name", what,
                                util::quote(value)));
}

// Whether the file that the project or the runtime's manifest names is in the project directory,
// looked for as every name from outside is: inside it and through no link. A name that leads
// elsewhere, or a file that cannot be read as itself, is an error that says where the name came
// from; a missing one (or one that cannot be looked at) is not there.
bool inProject(const std::string& dir, const std::string& name, const std::string& subject) {
    const platform::InsidePath where = platform::pathInside(dir, name);
    if (where.leaves) throw Error(fmt::format("{} is outside {}", subject, dir));
    if (!where.problem.empty()) throw Error(fmt::format("{} cannot be used here: {}", subject, where.problem));
    try {
        // The opened file is dropped at once: only whether it opens matters here.
        platform::ReadableFile::Inside(dir, name);
        return true;
    } catch (const util::PathError&) {
        // This catch has to stay ahead of the general one, or a file that is merely missing would
        // become an error instead of false.
        return false;
    } catch (const std::exception&) {
        rethrow_wrapped(subject + " cannot be read");
    }
}

std::string fromManifest(const std::string& what, const std::string& name) {
    return fmt::format("the {} {} that the runtime's manifest names", what, name);
}

}  // namespace

std::string WrapperImage() {
    // Trimmed first, so a variable that holds only blanks counts as not set.
    if (std::string v(util::trimSpace(util::envText("ZELK_WRAPPER_IMAGE"))); !v.empty()) return v;
    return runtimes::Registry() + "/wrapper:1.1.0";
}

std::string shortHash(const std::string& text) { return util::sha256Hex(text).substr(0, 12); }

std::string jsonList(const std::vector<std::string>& items) {
    util::JSONTextOptions o;
    o.escapeHTML = false;
    return util::encodeJSON(Json(items), o);
}

// For "xaas" the file and the handler are taken as written, each with its own default. For other
// types FileName is not read: the handler text carries both, so with the extension "py", "app.run"
// gives app.py and run, "app." gives app.py and the default function, and "run" alone gives the
// default file and run.
std::pair<std::string, std::string> pluginEntrypoint(const projectfile::File& f, const api::RuntimeManifest& m) {
    std::string defFile = m.DefaultFilename();
    std::string defFn = m.HandlerFunction();
    if (f.Type == "xaas")
        return {f.FileName.empty() ? defFile : f.FileName, f.Handler.empty() ? defFn : f.Handler};
    std::string h = f.Handler.empty() ? (m.Handler.File.empty() ? "main" : m.Handler.File) + "." + defFn : f.Handler;
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t dot = h.find('.', start);
        // For the last part dot is npos, and npos - start still exceeds what is left, so substr
        // takes the rest. A trailing dot leaves start at the end of the text, which yields an
        // empty part.
        parts.push_back(h.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() >= 2 && !parts[0].empty())
        return {parts[0] + "." + m.Extension(), parts[1].empty() ? defFn : parts[1]};
    return {defFile, parts[0].empty() ? defFn : parts[0]};
}

std::map<std::string, std::string> wrapperEnv(const api::RuntimeManifest& m, const std::vector<std::string>& command) {
    std::map<std::string, std::string> env;
    env["ZELK_WRAPPER_MODE"] = m.Run.Mode;
    env["ZELK_COMMAND"] = jsonList(command);
    if (m.Run.Mode == "exec") env["ZELK_INPUT"] = m.Run.Input.empty() ? "json" : m.Run.Input;
    // A worker count below 1 is raised to 1.
    if (m.Run.Mode == "persistent") env["ZELK_WORKERS"] = std::to_string(m.Run.Workers >= 1 ? m.Run.Workers : 1);
    return env;
}

// The hash covers the version's manifest entry and its files, and ends up in the tag, so a changed
// file gives a new tag. That is what lets Cached reuse an image by its tag alone. Id and version
// go into the tag and the directory name as they are, so the caller checks them first.
ImageBuild runtimeImageBuild(const std::string& cacheDir, const std::string& runtimeID, const api::ManifestVersion& v,
                             const std::map<std::string, std::string>& files) {
    std::string data = util::encodeJSON(Json(v));
    for (const auto& [name, content] : files) {
        // The zero bytes keep names and contents apart: without them file "a" holding "bc" would
        // hash like file "ab" holding "c". The map is sorted, so the order is stable.
        data += '\0';
        data += name;
        data += '\0';
        data += content;
    }
    std::string hash = util::sha256Hex(data).substr(0, 12);
    ImageBuild b;
    b.What = "runtime image " + runtimeID + " " + v.Version;
    b.Tag = "zelk-dev-runtime-" + runtimeID + ":" + v.Version + "-" + hash;
    b.BuildArgs.insert(v.BuildArgs.begin(), v.BuildArgs.end());
    b.Cached = true;
    if (v.Git) {
        checkGitContext("the git address", v.Git->URL, "the runtime catalog");
        b.Context = v.Git->URL;
        std::string ref = v.Git->Ref;
        std::string path = v.Git->Path;
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        while (!path.empty() && path.back() == '/') path.pop_back();
        // Ref "v1" and path "/img/py/" give "#v1:img/py"; a path without a ref gives "#:img/py";
        // with neither, the address stays bare. The finished text is checked again because ref and
        // path were not part of the first check.
        if (!path.empty()) ref += ":" + path;
        if (!ref.empty()) b.Context += "#" + ref;
        checkGitContext("the git address", b.Context, "the runtime catalog");
        b.Dockerfile = v.Git->Dockerfile.empty() ? "Dockerfile" : v.Git->Dockerfile;
        return b;
    }
    if (!files.count(v.Dockerfile))
        throw Error(fmt::format("version {} of the runtime {} builds from {}, which is not among the runtime's files",
                                v.Version, runtimeID, v.Dockerfile));
    // The hash is in the directory name too, so writing these files empties only the directory of
    // this same build.
    b.Context = joinPath(joinPath(cacheDir, "runtimes"), runtimeID + "-" + v.Version + "-" + hash);
    b.Dockerfile = joinPath(b.Context, v.Dockerfile);
    b.Files = files;
    return b;
}

// Expects Container, CacheRoot and Trigger to be filled in already, and both o.File and
// spec.Plugin to be set, since they are dereferenced unchecked.
Plan makePluginPlan(Plan p, const runtimes::Spec& spec, const RunOptions& o) {
    const projectfile::File& f = *o.File;
    const runtimes::Plugin& plugin = *spec.Plugin;
    const api::RuntimeManifest& m = plugin.Manifest;
    checkPlain("id", m.ID);
    checkPlain("version", spec.Version);
    checkPlain("version", plugin.Version.Version);

    p.TargetPort = spec.Port != 0 ? spec.Port : 8080;
    auto [mainFile, handler] = pluginEntrypoint(f, m);
    p.MainFile = mainFile;
    p.HandlerName = handler;
    {
        // A project file with nothing but its type gives the manifest's own default name. If that
        // equals the chosen file, the error messages name the manifest as its source.
        projectfile::File unset;
        unset.Type = f.Type;
        const bool manifests = pluginEntrypoint(unset, m).first == mainFile;
        const std::string subject = manifests ? fromManifest("handler file", mainFile) : "the handler file " + mainFile;
        if (!inProject(o.Dir, mainFile, subject))
            throw Error(fmt::format("the handler file {} does not exist in {}", mainFile, o.Dir));
    }
    // A manifest that lists no triggers accepts every one.
    if (!m.Triggers.empty() && std::find(m.Triggers.begin(), m.Triggers.end(), p.Trigger) == m.Triggers.end())
        throw Error(fmt::format("the runtime {} does not support the {} trigger (it supports {})", m.ID, p.Trigger,
                                fmt::join(m.Triggers, ", ")));

    // The parent of the session directory, so that sessions under it share the installed wrapper
    // and the runtime build directories.
    const std::string cacheDir = platform::utf8Text(platform::utf8Path(p.CacheRoot).parent_path());
    auto pp = std::make_shared<PluginPlan>();
    pp->Runtime = m.ID;
    pp->Version = spec.Version;
    pp->Mode = m.Run.Mode;
    pp->Wrapper = m.Run.Mode == "exec" || m.Run.Mode == "persistent";
    pp->WrapperImage = WrapperImage();
    pp->WrapperDir = joinPath(joinPath(cacheDir, "wrapper"), shortHash(pp->WrapperImage));
    pp->WrapperContainer = p.Container + "-wrapper";
    pp->serviceType = f.Type;
    pp->mainFile = mainFile;
    pp->ignore = f.Ignore;
    pp->usesWrapper = m.UsesWrapper();
    pp->ScheduleExec = pp->Wrapper;
    pp->CloudEventSchedule = !pp->Wrapper;

    if (!spec.Image.empty()) {
        checkImageReference("the runtime image", spec.Image, "the runtime catalog");
        pp->RuntimeImage = spec.Image;
    } else {
        if (plugin.Version.Dockerfile.empty() && !plugin.Version.Git)
            throw Error(fmt::format("version {} of the runtime {} names no image", plugin.Version.Version, m.ID));
        pp->RuntimeBuild = runtimeImageBuild(cacheDir, m.ID, plugin.Version, plugin.Files);
        // From here on a locally built image is used by its tag just like a published one.
        pp->RuntimeImage = pp->RuntimeBuild->Tag;
    }

    std::map<std::string, std::string> a = {
        {"mode", "http"}, {"version", spec.Version}, {"file", mainFile}, {"handler", handler}, {"trigger", p.Trigger}};
    for (const auto& c : m.Run.Command) pp->Command.push_back(renderPlaceholders(c, a));

    // emplace keeps the first value, so the order below is the precedence: the manifest's
    // variables cannot replace the ones set before them, and the wrapper's variables fill in only
    // what is still unset.
    auto add = [&](const std::string& k, const std::string& v) { pp->Env.emplace(k, v); };
    add("ZELK_MODE", "http");
    add("ZELK_CODE_DIR", "/app/code");
    // Under the wrapper every trigger except "queue" is passed on as "http".
    add("ZELK_TRIGGER", pp->Wrapper && p.Trigger != "queue" ? "http" : p.Trigger);
    add("ZELK_HANDLER", handler);
    add("ZELK_FILENAME", mainFile);
    add("ZELK_RUNTIME", m.ID);
    add("ZELK_RUNTIME_VERSION", spec.Version);
    int64_t timeout = f.Resources && f.Resources->TimeoutSeconds >= 1 ? f.Resources->TimeoutSeconds : 30;
    add("ZELK_TIMEOUT", std::to_string(timeout));
    for (const auto& [k, v] : m.Run.Env) add(k, renderPlaceholders(v, a));
    if (pp->Wrapper)
        for (const auto& [k, v] : wrapperEnv(m, pp->Command)) add(k, v);

    // The file is looked for only when the earlier conditions hold. A missing one just means no
    // dependencies, while a name that leads outside the project throws.
    bool deps = m.Dependencies && !m.Dependencies->File.empty() && f.Type == "faas" &&
                inProject(o.Dir, m.Dependencies->File, fromManifest("dependencies file", m.Dependencies->File));
    if (m.Build || deps) {
        // A copy, so that "image" is a placeholder for the function's Dockerfile only and not for
        // the command or the variables.
        std::map<std::string, std::string> b = a;
        b["image"] = pp->RuntimeImage;
        pp->Dockerfile = functionDockerfile(m, b, deps);
        if (m.Build)
            for (const auto& [name, file] : m.Build->Files) pp->buildFiles[name] = file.For("http");
        ImageBuild fb;
        fb.What = "the function";
        // One fixed tag per container name, and Cached stays false: each preparation builds it
        // again with the current code.
        fb.Tag = p.Container + ":dev";
        fb.Context = joinPath(p.CacheRoot, "build");
        fb.Dockerfile = joinPath(fb.Context, "Dockerfile");
        pp->FunctionBuild = fb;
        p.Image = fb.Tag;
    } else {
        p.Image = pp->RuntimeImage;
    }
    // Checked only when the wrapper is needed, so an unusable ZELK_WRAPPER_IMAGE does not stop a
    // run that does without it.
    if (pp->needsWrapperBinary())
        checkImageReference("the wrapper image", pp->WrapperImage,
                            util::trimSpace(util::envText("ZELK_WRAPPER_IMAGE")).empty() ? "the runtime registry"
                                                                                            : "ZELK_WRAPPER_IMAGE");
    p.Spec = spec;
    p.Plugin = pp;
    return p;
}

std::string Plan::codeDir() const { return joinPath(CacheRoot, "code"); }

std::vector<std::string> Plan::pluginRunArgs() const {
    const PluginPlan& pp = *Plugin;
    std::vector<std::string> a = {"run",     "--rm",       "--name", Container,
                                  "-p",      fmt::format("127.0.0.1:{}:{}", Port, TargetPort),
                                  "--label", "zelk.dev=1", "--label", "zelk.project=" + Name,
                                  "--label", "zelk.runtime=" + pp.Runtime};
    if (pp.CodeMounted()) {
        a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + codeDir(), "target=/app/code", "readonly"})});
        if (pp.Wrapper)
            a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + pp.WrapperDir, "target=/zelk", "readonly"})});
    }
    // Later writes win: the plan's Env overrides the plugin's variables, and PORT is set last.
    // With TargetPort 8080 a project's PORT=9000 has no effect, which keeps the container's port
    // in step with the published one.
    std::map<std::string, std::string> env = pp.Env;
    for (const auto& [k, v] : Env) env[k] = v;
    env["PORT"] = std::to_string(TargetPort);
    for (const auto& [k, v] : env) a.insert(a.end(), {"-e", k + "=" + v});
    // The wrapper gets the real command through ZELK_COMMAND, so nothing follows the image.
    if (pp.Wrapper) {
        a.insert(a.end(), {"--entrypoint", "/zelk/zelk-wrapper", Image});
    } else if (pp.FunctionBuild || pp.Command.empty()) {
        a.push_back(Image);
    } else {
        // --entrypoint takes a single program, so the rest of the command follows the image:
        // {"python", "app.py"} becomes --entrypoint python IMAGE app.py.
        a.insert(a.end(), {"--entrypoint", pp.Command.front(), Image});
        a.insert(a.end(), pp.Command.begin() + 1, pp.Command.end());
    }
    return a;
}

}  // namespace zelk::dev
