// Preparation before every container start: the dependencies of a built-in runtime, or a
// runtime plugin's wrapper executable, runtime image and code.
#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "dev/docker.hpp"
#include "dev/plan.hpp"
#include "dev/plugin.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "projectfile/collect.hpp"
#include "util/fileio.hpp"

namespace zelk::dev {

namespace fs = std::filesystem;

namespace {

// Runs a docker command; its failure becomes "<what>: <cause>".
void runOrWrap(std::stop_token ctx, Docker& docker, const std::vector<std::string>& args, std::ostream* out,
               std::ostream* err, const std::string& what) {
    try {
        docker.Run(ctx, args, out, err);
    } catch (const std::exception&) {
        rethrow_wrapped(what);
    }
}

// A new folder beside dir, for one install: dir.partial-<8 hex digits>.
std::string stagingDir(const std::string& dir) {
    std::random_device rd;
    for (int attempt = 0;; attempt++) {
        std::string at = fmt::format("{}.partial-{:08x}", dir, rd());
        int e = platform::makeDir(at, 0755);
        if (e == 0) return at;
        if (e != EEXIST || attempt > 8) throw util::PathError("mkdir", at, e);
    }
}

void ensureWrapper(std::stop_token ctx, Docker& docker, const PluginPlan& pp, std::ostream* out, std::ostream* err) {
    const std::string wrapper = joinPath(pp.WrapperDir, "zelk-wrapper");
    if (pathExists(wrapper)) return;
    util::makeDirs(pp.WrapperDir, 0755);
    // The install writes into a folder of its own, and the wrapper takes its name only once the
    // install ended well: a stopped or failed one leaves nothing a later session takes for whole.
    struct Staging {
        std::string dir;
        ~Staging() {
            std::error_code ec;
            fs::remove_all(platform::utf8Path(dir), ec);
        }
    } staging{stagingDir(pp.WrapperDir)};
    writeTo(err, fmt::format("Installing the universal wrapper from {}\n", pp.WrapperImage));
    runOrWrap(ctx, docker, pp.WrapperInstallArgs(staging.dir), out, err,
              fmt::format("installing the wrapper from {} failed", pp.WrapperImage));
    if (ctx.stop_requested()) throw CanceledError();
    const std::string made = joinPath(staging.dir, "zelk-wrapper");
    platform::PathInfo info;
    // An install that made no file leaves none: the build names what is missing.
    if (platform::lookAt(made, info) != 0 || info.kind != platform::PathInfo::Kind::File) return;
    if (int e = platform::replaceFile(made, wrapper)) throw util::PathError("rename", wrapper, e);
}

void ensureImage(std::stop_token ctx, Docker& docker, const ImageBuild& b, std::ostream* out, std::ostream* err) {
    if (b.Cached) {
        try {
            docker.Run(ctx, {"image", "inspect", b.Tag}, nullptr, nullptr);
            return;
        } catch (const std::exception&) {
            // Not in the local image store: build it.
        }
    }
    if (b.Files) writeTree(b.Context, *b.Files);
    writeTo(err, fmt::format("Building {} ({})\n", b.What, b.Tag));
    runOrWrap(ctx, docker, b.Args(), out, err, fmt::format("the build of {} failed", b.What));
}

std::map<std::string, std::string> pluginCode(const Plan& p) {
    const PluginPlan& pp = *p.Plugin;
    std::map<std::string, std::string> files;
    if (pp.serviceType == "xaas") {
        // Named by the project or the runtime's manifest: read inside the project, through no link.
        files[pp.mainFile] = util::readFileInside(p.SourceDir, pp.mainFile);
        return files;
    }
    for (auto& f : projectfile::CollectFiles(p.SourceDir, pp.ignore)) files[f.name] = std::move(f.content);
    return files;
}

void buildFunction(std::stop_token ctx, Docker& docker, const Plan& p, const std::map<std::string, std::string>& code,
                   std::ostream* out, std::ostream* err) {
    const PluginPlan& pp = *p.Plugin;
    const ImageBuild& b = *pp.FunctionBuild;
    std::map<std::string, std::string> files = pp.buildFiles;
    for (const auto& [name, content] : code) files[name] = content;
    writeTree(joinPath(b.Context, "code"), files);
    if (pp.usesWrapper) {
        std::string wrapper;
        try {
            wrapper = util::readFile(joinPath(pp.WrapperDir, "zelk-wrapper"));
        } catch (const std::exception&) {
            rethrow_wrapped("the wrapper binary is not in " + pp.WrapperDir);
        }
        std::string dir = joinPath(b.Context, ".zelk");
        util::makeDirs(dir, 0755);
        util::writeFile(joinPath(dir, "zelk-wrapper"), wrapper, 0755);
    }
    util::writeFile(b.Dockerfile, pp.Dockerfile, 0644);
    writeTo(err, fmt::format("Building {} ({})\n", b.What, b.Tag));
    runOrWrap(ctx, docker, b.Args(), out, err, fmt::format("the build of {} failed", b.What));
}

}  // namespace

bool plainName(const std::string& name) {
    return platform::fileNameProblem(name).empty() && name.find('\\') == std::string::npos;
}

void writeTree(const std::string& dir, const std::map<std::string, std::string>& files) {
    std::error_code ec;
    fs::remove_all(platform::utf8Path(dir), ec);
    if (ec) throw Error("remove " + dir + ": " + ec.message());
    util::makeDirs(dir, 0755);
    for (const auto& [name, content] : files) {
        if (!plainName(name)) throw Error("file name " + name + " is not a plain file name");
        util::writeFile(joinPath(dir, name), content, 0644);
    }
}

std::vector<std::string> ImageBuild::Args() const {
    // The builder's containers go also when the build fails or is cancelled (a stop of the
    // session kills the docker client).
    std::vector<std::string> a = {"build", "-t", Tag, "--label", "zelk.dev=1", "--force-rm"};
    if (!Dockerfile.empty()) a.insert(a.end(), {"-f", Dockerfile});
    for (const auto& [k, v] : BuildArgs) a.insert(a.end(), {"--build-arg", k + "=" + v});
    a.push_back(Context);
    return a;
}

std::vector<std::string> PluginPlan::WrapperInstallArgs(const std::string& dir) const {
    std::vector<std::string> a = {"run", "--rm"};
    if (!WrapperContainer.empty()) a.insert(a.end(), {"--name", WrapperContainer});
    const std::string into = dir.empty() ? WrapperDir : dir;
    a.insert(a.end(), {"--mount", mountValue({"type=bind", "source=" + into, "target=/zelk"}), WrapperImage,
                       "install", "/zelk/zelk-wrapper"});
    return a;
}

void Prepare(std::stop_token ctx, Docker& docker, const Plan& p, std::ostream* out, std::ostream* err) {
    if (!p.Plugin) return EnsureDeps(ctx, docker, p, out, err);
    const PluginPlan& pp = *p.Plugin;
    if (pp.needsWrapperBinary()) ensureWrapper(ctx, docker, pp, out, err);
    if (pp.RuntimeBuild) ensureImage(ctx, docker, *pp.RuntimeBuild, out, err);
    std::map<std::string, std::string> code = pluginCode(p);
    if (pp.FunctionBuild) buildFunction(ctx, docker, p, code, out, err);
    else writeTree(p.codeDir(), code);
}

std::vector<std::vector<std::string>> Plan::PrepareArgs() const {
    std::vector<std::vector<std::string>> out;
    if (!Plugin) {
        if (!DepsFile.empty()) out.push_back(InstallArgs());
        return out;
    }
    if (Plugin->needsWrapperBinary()) out.push_back(Plugin->WrapperInstallArgs());
    if (Plugin->RuntimeBuild) out.push_back(Plugin->RuntimeBuild->Args());
    if (Plugin->FunctionBuild) out.push_back(Plugin->FunctionBuild->Args());
    return out;
}

}  // namespace zelk::dev
