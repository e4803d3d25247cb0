// The runtime-plugin half of a local run: the plan a runtime manifest gives (entry file,
// wrapper, runtime image built or published, container variables, function image build), the
// placeholders of manifest values and the generated Dockerfile of a function image.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/gotext.hpp"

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
    std::vector<std::string> WrapperInstallArgs() const;
};

}  // namespace zelk::dev
