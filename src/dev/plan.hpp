// How a local run is made: the run options, the plan made from the project file and the
// resolved runtime, the session directory, the exact `docker run` arguments and the dependency
// installation guarded by a hash stamp.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "runtimes/spec.hpp"
#include "util/gotext.hpp"

namespace zelk::projectfile {
class File;
}
namespace zelk::runtimes {
class Resolver;
}

namespace zelk::dev {

class Docker;
struct PluginPlan;

// What a local run is asked to do.
struct RunOptions {
    std::shared_ptr<const projectfile::File> File;
    std::string Dir;  // the project directory, absolute
    int64_t Port = 0;  // 0: not given
    std::map<std::string, std::string> Env;
    bool Watch = false;
    Duration Interval{};  // 0 or less: 700 ms
    std::shared_ptr<runtimes::Resolver> Resolver;
    std::shared_ptr<dev::Docker> Docker;  // none: the docker program
    std::string CacheDir;                 // empty: the user cache directory's zelk/dev
    std::ostream* Out = nullptr;
    std::ostream* Err = nullptr;
};

// One local run.
struct Plan {
    std::string Name;
    std::string Container;
    std::string Image;
    std::optional<runtimes::Spec> Spec;  // none for a container project
    int64_t Port = 0;
    int64_t TargetPort = 0;
    std::map<std::string, std::string> Env;
    std::string SourceDir;
    std::string DepsDir;
    std::string CacheRoot;  // the session directory
    std::string DepsFile;   // set only when the project has it
    std::string MainFile;
    std::string HandlerName;
    std::string Trigger;
    std::vector<std::string> Command;
    std::vector<std::string> Args;
    std::shared_ptr<const PluginPlan> Plugin;  // runtime plugins only

    std::vector<std::string> RunArgs() const;
    std::vector<std::string> InstallArgs() const;
    // The docker commands a preparation runs, for display.
    std::vector<std::vector<std::string>> PrepareArgs() const;

    std::string copyScript() const;
    std::string depsMountSource() const;
    std::string depsHash() const;
    std::vector<std::string> pluginRunArgs() const;
    // Where a plugin plan without a function build writes the code it mounts.
    std::string codeDir() const;
};

// The session directory of a project directory under the development cache directory.
std::string SessionDir(const std::string& cacheDir, const std::string& projectDir);

// The plan of a run; throws on a missing image or handler file and passes resolver errors on.
Plan MakePlan(std::stop_token ctx, const RunOptions& o);

// Installs the dependencies when the dependency file or the builder image changed.
void EnsureDeps(std::stop_token ctx, Docker& docker, const Plan& p, std::ostream* out, std::ostream* err);

// Makes the host ready for a container start: dependencies, or a runtime plugin's wrapper,
// images and code.
void Prepare(std::stop_token ctx, Docker& docker, const Plan& p, std::ostream* out, std::ostream* err);

// One --mount value: the fields joined by commas, each one that holds a comma, a double quote or
// a line end quoted the way docker reads the value (as one CSV record).
std::string mountValue(const std::vector<std::string>& fields);

// dir/name with the separator of the host.
using platform::joinPath;
// Whether something is at the path (a link that leads nowhere is not).
bool pathExists(const std::string& path);

// Writes text to a writer that may be absent.
void writeTo(std::ostream* w, const std::string& text);

}  // namespace zelk::dev
