// The generated Dockerfile of a function image: a build stage that copies the code, installs
// dependencies and runs the manifest's build, and a run stage with the code, the build output,
// the wrapper, the function's variables and its entrypoint.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/runtimes/runtimes_catalog.hpp"
#include "dev/plugin.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"

namespace zelk::dev {

namespace {

// A Dockerfile instruction is one line, and none of its forms can hold a line end: a value with
// one would end the instruction and make the rest of it an instruction of its own.
const std::string& oneLine(const std::string& what, const std::string& value) {
    if (value.find_first_of("\n\r") != std::string::npos)
        throw Error(fmt::format("{} {} holds a line end, which the function's Dockerfile cannot hold", what,
                                util::quote(value)));
    return value;
}

}  // namespace

std::string functionDockerfile(const api::RuntimeManifest& m, const std::map<std::string, std::string>& values,
                               bool deps) {
    auto render = [&](const std::string& s) { return renderPlaceholders(s, values); };
    auto value = [&](const char* name) {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
    const bool build = m.Build.has_value();
    const bool depSteps = m.Dependencies && (deps || !build);

    std::vector<std::string> lines;
    std::string buildImage = "{image}";
    if (build) {
        if (!m.Build->Image.empty()) buildImage = m.Build->Image;
    } else if (depSteps && !m.Dependencies->Image.empty()) {
        buildImage = m.Dependencies->Image;
    }
    lines.push_back("FROM " + oneLine("the build image", render(buildImage)) + " AS build");
    lines.push_back("WORKDIR /build/code");
    lines.push_back("COPY code/ /build/code/");
    std::vector<std::string> steps;
    if (build) steps.push_back("mkdir -p /build/out");
    // An empty step would leave a dangling "&&" that fails the build.
    if (depSteps && !m.Dependencies->Install.empty())
        steps.push_back(oneLine("the dependency install command", render(m.Dependencies->Install)));
    if (build && !m.Build->Command.empty()) steps.push_back(oneLine("the build command", render(m.Build->Command)));
    lines.push_back("RUN " + (steps.empty() ? std::string("true") : fmt::format("{}", fmt::join(steps, " && "))));
    lines.push_back("");

    lines.push_back("FROM " + oneLine("the run image", build ? render(m.Build->RunImage.empty() ? "{image}" : m.Build->RunImage)
                                                             : value("image")));
    lines.push_back("WORKDIR /app");
    if (!build || m.Build->CopiesSource()) lines.push_back("COPY code/ /app/code/");
    if (depSteps)
        for (const auto& c : m.Dependencies->Copy)
            lines.push_back("COPY --from=build " + oneLine("the copied path", c.From) + " " + oneLine("the copy's target", c.To));
    if (build) lines.push_back("COPY --from=build /build/out/ /app/");
    if (m.UsesWrapper()) lines.push_back("COPY .zelk/zelk-wrapper /zelk/zelk-wrapper");

    std::vector<std::pair<std::string, std::string>> kv;
    auto add = [&](const std::string& k, const std::string& v) {
        for (const auto& [name, _] : kv)
            if (name == k) return;
        kv.emplace_back(k, v);
    };
    add("ZELK_MODE", value("mode"));
    add("ZELK_HANDLER", value("handler"));
    add("ZELK_FILENAME", value("file"));
    if (depSteps)
        for (const auto& [k, v] : m.Dependencies->Env) add(k, render(v));
    for (const auto& [k, v] : m.Run.Env) add(k, render(v));
    std::vector<std::string> command;
    for (const auto& c : m.Run.Command) command.push_back(render(c));
    if (m.Run.Mode != "http")
        for (const auto& [k, v] : wrapperEnv(m, command)) add(k, v);
    std::string env = "ENV";
    for (const auto& [k, v] : kv)
        env += " " + oneLine("the variable name", k) + "=" + dockerfileEnvValue(oneLine("the value of " + k, v));
    lines.push_back(env);
    lines.push_back("EXPOSE 8080");
    std::vector<std::string> entry = m.Run.Mode != "http" ? std::vector<std::string>{"/zelk/zelk-wrapper"} : command;
    if (!entry.empty()) lines.push_back("ENTRYPOINT " + jsonList(entry));

    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace zelk::dev
