// The runtime-plugin half of a local run: the plan a runtime manifest gives (entry file,
// wrapper, runtime image built or published, container variables, function image build), the
// placeholders of manifest values and the generated Dockerfile of a function image.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "dev/plan.hpp"

namespace zelk::api {
struct RuntimeManifest;
struct ManifestVersion;
}  // namespace zelk::api
namespace zelk::projectfile {
class File;
}

namespace zelk::dev {

// One image build.
struct ImageBuild {
    std::string What;  // for messages: "the function", "runtime image <id> <version>"
    std::string Tag;
    std::string Context;     // a directory, or a git URL with an optional "#ref:path"
    std::string Dockerfile;  // empty: none named
    std::map<std::string, std::string> BuildArgs;
    std::optional<std::map<std::string, std::string>> Files;  // written into Context first
    bool Cached = false;  // an image that carries Tag already is used as it is

    // The arguments of `docker build`.
    std::vector<std::string> Args() const;
};

struct PluginPlan {
    std::string Runtime;
    std::string Version;
    std::string Mode;
    bool Wrapper = false;  // the wrapper executable is the container's entrypoint
    std::string WrapperImage;
    std::string WrapperDir;
    std::string WrapperContainer;  // the install's container, named so that a stop can remove it
    std::vector<std::string> Command;
    std::string RuntimeImage;
    std::optional<ImageBuild> RuntimeBuild;
    std::optional<ImageBuild> FunctionBuild;
    std::string Dockerfile;
    std::map<std::string, std::string> Env;
    bool ScheduleExec = false;
    bool CloudEventSchedule = false;
    std::string serviceType;
    std::string mainFile;
    std::vector<std::string> ignore;
    bool usesWrapper = false;
    std::map<std::string, std::string> buildFiles;

    bool CodeMounted() const { return !FunctionBuild; }
    bool needsWrapperBinary() const { return FunctionBuild ? usesWrapper : Wrapper; }
    // The docker command that installs the wrapper as zelk-wrapper in dir (WrapperDir when
    // empty, as a plan shows it; a session installs into a folder of its own first).
    std::vector<std::string> WrapperInstallArgs(const std::string& dir = "") const;
};


// The image that holds the universal wrapper: $ZELK_WRAPPER_IMAGE, else the runtime registry's.
std::string WrapperImage();

// The first 12 hexadecimal digits of the text's SHA-256.
std::string shortHash(const std::string& text);

// Completes a plan for a runtime plugin (what MakePlan does for a Spec with a plugin).
Plan makePluginPlan(Plan p, const runtimes::Spec& spec, const RunOptions& o);

// The handler file and the handler function of a project under a manifest.
std::pair<std::string, std::string> pluginEntrypoint(const projectfile::File& f, const api::RuntimeManifest& m);

// The variables that tell the wrapper what to run.
std::map<std::string, std::string> wrapperEnv(const api::RuntimeManifest& m, const std::vector<std::string>& command);

// The local build of a runtime version's image; throws when its Dockerfile is not among the files.
ImageBuild runtimeImageBuild(const std::string& cacheDir, const std::string& runtimeID, const api::ManifestVersion& v,
                             const std::map<std::string, std::string>& files);

// "{name}" and "{if:name}...{end}" replaced; values maps names to values.
std::string renderPlaceholders(const std::string& text, const std::map<std::string, std::string>& values);

// True for "3.12" and "3.12.1", not for "3", "latest" or "3.12.1.4".
bool isVersionNumber(std::string_view v);

// The Dockerfile of a function image.
std::string functionDockerfile(const api::RuntimeManifest& m, const std::map<std::string, std::string>& values,
                               bool deps);

// A value as the ENV line of a Dockerfile writes it: bare when it is safe, else quoted.
std::string dockerfileEnvValue(const std::string& value);

// A compact JSON array of texts with "<", ">" and "&" as they are.
std::string jsonList(const std::vector<std::string>& items);

// Whether a name from a runtime's manifest or the project is one plain file name: one file of a
// directory here (platform::fileNameProblem) that holds no backslash either, which the Linux
// containers the files go into would read as part of the name on one system and as a separator
// on the other.
bool plainName(const std::string& name);

// Writes the files into the directory, which is emptied first; refuses names that are not plain.
void writeTree(const std::string& dir, const std::map<std::string, std::string>& files);

}  // namespace zelk::dev
