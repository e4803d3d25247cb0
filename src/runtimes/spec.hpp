// The built-in runtime table: how each runtime version is built and run locally (image,
// dependency install, entrypoint, default handler, starter file), and runtime image names.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "util/json_fwd.hpp"

namespace zelk::runtimes {

// The runtime plugin behind a Spec (absent for built-in runtimes); defined with the resolvers.
struct Plugin;

struct Spec {
    std::string ID;
    std::string Version;
    std::string Image;
    std::string Extension;       // of handler sources, without the dot
    std::string DependencyFile;  // the project's dependency manifest
    std::string BuilderImage;    // where dependencies are installed
    std::string InstallScript;   // reads the manifest under /src, writes into /deps
    std::string DepsMount;       // where installed dependencies are mounted (read-only)
    std::map<std::string, std::string> DepsEnv;
    std::string CodeDir;
    std::string Workdir;
    std::string Entrypoint;
    std::string User;             // uid:gid to run as
    std::string HandlerFile;      // default handler file, without extension
    std::string HandlerFunction;  // default handler function
    std::string PrepareScript;    // run in the container before the function starts
    std::map<std::string, std::string> Caches;  // container path -> persistent cache name
    bool Compiled = false;
    int Port = 0;
    std::string Starter;         // the first handler file `zelk init` writes
    std::string DefaultVersion;  // used when no version is given
    std::shared_ptr<const zelk::runtimes::Plugin> Plugin;
};
ZELK_RECORD_DECLARE(Spec)

// The built-in table, runtime id -> row (aliases included). Rows leave Version, Image,
// BuilderImage, CodeDir, Workdir and Port empty; specFor fills them.
const std::map<std::string, Spec>& Specs();

// The runtime image registry: $ZELK_RUNTIME_REGISTRY without trailing slashes, else the
// build's default.
std::string Registry();

// True when $ZELK_RUNTIME_REGISTRY names a registry of its own (the build's default is not in
// effect).
bool registryOverridden();

// "<registry>/exec-<id>:<version>"
std::string ImageFor(const std::string& id, const std::string& version);

// The complete Spec of one runtime version; an empty version means the row's default.
// Throws zelk::Error for an unknown id or a missing version.
Spec specFor(const std::string& id, const std::string& version);

}  // namespace zelk::runtimes
