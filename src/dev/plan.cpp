/*
 * Works out how a project runs locally and builds the docker command lines for it. MakePlan merges
 * the project file, the options and the resolved runtime into a Plan; EnsureDeps then fills the
 * dependency directory, which must happen before the arguments from RunArgs are used, since they
 * mount it. The session directory ties these steps together: it holds the dependencies, their
 * stamp and the caches, and part of its name goes into the container's name.
 */
#include "dev/plan.hpp"

#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "dev/child_values.hpp"
#include "dev/docker.hpp"
#include "dev/plugin.hpp"
#include "platform/platform.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "runtimes/resolver.hpp"
#include "util/fileio.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace zelk::dev {

namespace fs = std::filesystem;

namespace {

// One CSV field as docker's --mount reader takes it back.
std::string csvField(const std::string& f) {
    // A comma would split the field, so a path such as /a,b is put in quotes. A quote inside is
    // doubled: a"b becomes "a""b".
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos || (!f.empty() && (f[0] == ' ' || f[0] == '\t'));
    if (!quote) return f;
    std::string out = "\"";
    for (char c : f) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// A path that cannot be examined counts as missing, and so does a symbolic link whose target is
// gone, because status follows links.
bool pathExists(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(platform::utf8Path(path), ec);
    return !ec && fs::exists(st);
}

std::string mountValue(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        if (!out.empty()) out += ',';
        out += csvField(f);
    }
    return out;
}

void writeTo(std::ostream* w, const std::string& text) {
    if (!w) return;
    w->write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed so that the text appears before the output of a command started next.
    w->flush();
}

// Gives each project directory its own place under the cache, named by the first 16 hex digits of
// a hash of the directory's path.
std::string SessionDir(const std::string& cacheDir, const std::string& projectDir) {
    std::string base = cacheDir;
    if (base.empty()) base = joinPath(joinPath(platform::userCacheDir(), "zelk"), "dev");
    std::error_code ec;
    fs::path abs = fs::absolute(platform::utf8Path(projectDir.empty() ? "." : projectDir), ec);
    if (ec) throw Error("abs " + projectDir + ": " + ec.message());
    // Normalized and without a trailing separator, so "app", "./app" and "app/" give the same key.
    std::string key = util::withoutTrailingSeparator(platform::utf8Text(abs.lexically_normal()));
    // Where paths ignore letter case, two spellings of one directory are one session; where they
    // do not, they are two directories and must not share a container.
    if (platform::pathsIgnoreCase()) key = util::asciiLower(std::move(key));
    return joinPath(base, util::sha256Hex(key).substr(0, 16));
}

// The caas, plugin and catalog cases part ways here, and each fills only the fields its run needs.
// Spec is set only for catalog runtimes, and the other methods use it to tell the cases apart.
Plan MakePlan(std::stop_token ctx, const RunOptions& o) {
    const projectfile::File& f = *o.File;
    Plan p;
    std::string session = SessionDir(o.CacheDir, o.Dir);
    // The option wins over the project file, and 8080 is the fallback.
    if (o.Port != 0) p.Port = o.Port;
    else if (f.Dev && f.Dev->Port > 0) p.Port = f.Dev->Port;
    else p.Port = 8080;

    p.Name = f.Name;
    // Six characters of the session key keep two projects with the same name in different
    // directories from sharing a container name.
    p.Container = "zelk-dev-" + projectfile::Slug(f.Name) + "-" + platform::utf8Text(platform::utf8Path(session).filename()).substr(0, 6);
    p.SourceDir = o.Dir;
    p.CacheRoot = session;
    p.DepsDir = joinPath(session, "deps");
    p.Trigger = f.TriggerType();

    for (const auto& [k, v] : f.Env) p.Env[k] = v;
    if (f.Dev)
        for (const auto& [k, v] : f.Dev->Env) p.Env[k] = v;
    // Written last, so these values win over the project file's dev section, which in turn wins
    // over its general variables.
    for (const auto& [k, v] : o.Env) p.Env[k] = v;

    if (f.Type == "caas") {
        if (f.Image.empty()) throw Error("zelk.yaml has no image for this caas project");
        checkImageReference("the image", f.Image, "zelk.yaml");
        p.Image = f.Image;
        p.TargetPort = f.Ports.empty() ? 80 : f.Ports.front();
        p.Command = f.Command;
        p.Args = f.Args;
        return p;
    }

    runtimes::Spec spec = o.Resolver->Resolve(ctx, f.Runtime, f.RuntimeVersion);
    if (spec.Plugin) return makePluginPlan(std::move(p), spec, o);

    checkImageReference("the runtime image", spec.Image, "the runtime catalog");
    p.Image = spec.Image;
    p.TargetPort = spec.Port;
    p.MainFile = projectfile::MainFile(f);
    p.HandlerName = projectfile::HandlerName(f);
    // DepsFile stays empty when the project has no such file, and that switches off both the
    // install in EnsureDeps and the mount in RunArgs. The builder image is checked only here
    // because only the install uses it.
    if (!spec.DependencyFile.empty() && pathExists(joinPath(o.Dir, spec.DependencyFile))) {
        checkImageReference("the builder image", spec.BuilderImage, "the runtime catalog");
        p.DepsFile = spec.DependencyFile;
    }
    // Moves the spec into the plan, so spec must not be read after this line.
    p.Spec = std::move(spec);
    if (!pathExists(joinPath(o.Dir, p.MainFile)))
        throw Error(fmt::format("the handler file {} does not exist in {}", p.MainFile, o.Dir));
    return p;
}

std::vector<std::string> Plan::RunArgs() const {
    if (Plugin) return pluginRunArgs();
    std::vector<std::string> a = {"run",     "--rm",       "--name", Container,
                                  "-p",      fmt::format("127.0.0.1:{}:{}", Port, TargetPort),
                                  "--label", "zelk.dev=1", "--label", "zelk.project=" + Name};
    std::map<std::string, std::string> env = Env;
    if (Spec) {
        // Set after the merged environment was copied, so a user's variable of the same name
        // cannot replace what the runtime relies on. The dependency variables below are written
        // over it in the same way.
        env["ZELK_MODE"] = "http";
        env["ZELK_HANDLER"] = HandlerName;
        env["ZELK_FILENAME"] = MainFile;
        env["PORT"] = std::to_string(TargetPort);
        // The source is mounted read-only; copyScript copies it to the code directory, so the
        // container's own writes there do not reach the project.
        a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + SourceDir, "target=/src", "readonly"})});
        if (!DepsFile.empty() && !Spec->DepsMount.empty()) {
            a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + depsMountSource(),
                                                      "target=" + Spec->DepsMount, "readonly"})});
            for (const auto& [k, v] : Spec->DepsEnv) env[k] = v;
        }
        for (const auto& [target, name] : Spec->Caches)
            a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + joinPath(joinPath(CacheRoot, "cache"), name),
                                                      "target=" + target})});
    }
    for (const auto& [k, v] : env) a.insert(a.end(), {"-e", k + "=" + v});
    if (Spec) {
        if (!Spec->User.empty()) a.insert(a.end(), {"--user", Spec->User});
        // Docker's --entrypoint takes a single program, so its arguments have to follow the image
        // name.
        a.insert(a.end(), {"--entrypoint", "sh", Image, "-c", copyScript()});
        return a;
    }
    // The command is split for the same reason: {"node", "app.js"} gives --entrypoint node before
    // the image and app.js after it, ahead of Args.
    if (!Command.empty()) a.insert(a.end(), {"--entrypoint", Command.front()});
    a.push_back(Image);
    if (!Command.empty()) a.insert(a.end(), Command.begin() + 1, Command.end());
    a.insert(a.end(), Args.begin(), Args.end());
    return a;
}

// The install reads the project from /src and can write to /deps, which is DepsDir on the host. It
// runs as the same user as the function, when the runtime names one.
std::vector<std::string> Plan::InstallArgs() const {
    std::vector<std::string> a = {"run", "--rm", "--name", Container + "-deps",
                                  "--mount", mountValue({"type=bind", "source=" + SourceDir, "target=/src", "readonly"}),
                                  "--mount", mountValue({"type=bind", "source=" + DepsDir, "target=/deps"})};
    if (Spec && !Spec->User.empty()) a.insert(a.end(), {"--user", Spec->User});
    a.insert(a.end(), {"--entrypoint", "sh", Spec ? Spec->BuilderImage : "", "-c", Spec ? Spec->InstallScript : ""});
    return a;
}

std::string Plan::copyScript() const {
    const std::string& code = Spec->CodeDir;
    std::string s = "set -e; mkdir -p " + code + "; cd /src; ";
    // The three patterns together cover plain names, dot files and names such as "..a", but not
    // "." and "..". A pattern without a match stays as literal text, and the -e test skips it.
    // Directories such as node_modules are left out, so the host's installed packages do not get
    // into the container.
    s += "for f in * .[!.]* ..?*; do [ -e \"$f\" ] || continue; case \"$f\" in "
         ".git|.zelk|node_modules|vendor|__pycache__|.venv) continue;; esac; cp -R \"$f\" " +
         code + "/; done; ";
    s += "cd " + Spec->Workdir + "; ";
    if (!Spec->PrepareScript.empty()) s += Spec->PrepareScript + "; ";
    // With exec the entrypoint replaces the shell, so it receives the container's signals itself.
    return s + "exec " + Spec->Entrypoint;
}

// For package.json and composer.json the packages lie in a subdirectory of DepsDir, and that one
// is mounted; other runtimes mount DepsDir whole.
std::string Plan::depsMountSource() const {
    const std::string& file = Spec ? Spec->DependencyFile : "";
    if (file == "package.json") return joinPath(DepsDir, "node_modules");
    if (file == "composer.json") return joinPath(DepsDir, "vendor");
    return DepsDir;
}

std::string Plan::depsHash() const {
    std::string data = util::readFile(joinPath(SourceDir, DepsFile));
    // The zero byte marks where the file ends and the image name begins. With the image in the
    // hash, a new builder image leads to a new install even when the dependency file is unchanged.
    data += '\0';
    data += Spec ? Spec->BuilderImage : "";
    return util::sha256Hex(data);
}

// Skips the install when the stamp holds the current hash; otherwise it installs from scratch.
void EnsureDeps(std::stop_token ctx, Docker& docker, const Plan& p, std::ostream* out, std::ostream* err) {
    if (!p.Spec || p.DepsFile.empty()) return;
    std::string hash = p.depsHash();
    std::string stamp = joinPath(p.CacheRoot, "deps.sha256");
    try {
        // Trimmed because the stamp is written with a line end after the hash.
        if (std::string(util::trimSpace(util::readFile(stamp))) == hash) return;
    } catch (const std::exception&) {
        // No stamp yet: install.
    }
    std::error_code ec;
    // Emptied first, so packages dropped from the dependency file do not linger.
    fs::remove_all(platform::utf8Path(p.DepsDir), ec);
    if (ec) throw Error("remove " + p.DepsDir + ": " + ec.message());
    util::makeDirs(p.DepsDir, 0755);
    writeTo(err, fmt::format("Installing dependencies from {} in {}\n", p.DepsFile, p.Spec->BuilderImage));
    try {
        docker.Run(ctx, p.InstallArgs(), out, err);
    } catch (const std::exception&) {
        rethrow_wrapped("dependency install failed");
    }
    // Written last: a failed install has thrown by now, so its hash is not recorded as done.
    util::writeFile(stamp, hash + "\n", 0644);
}

}  // namespace zelk::dev
