// Preparation before every container start: the dependencies of a built-in runtime, or a
// runtime plugin's wrapper executable, runtime image and code.
#include <filesystem>

#include <fmt/format.h>

#include "dev/docker.hpp"
#include "dev/plan.hpp"
#include "dev/plugin.hpp"

namespace zelk::dev {

void Prepare(std::stop_token ctx, Docker& docker, const Plan& p, std::ostream* out, std::ostream* err) {
    if (!p.Plugin) return EnsureDeps(ctx, docker, p, out, err);
}

std::vector<std::vector<std::string>> Plan::PrepareArgs() const {
    std::vector<std::vector<std::string>> out;
    if (!Plugin) {
        if (!DepsFile.empty()) out.push_back(InstallArgs());
        return out;
    }
    return out;
}

}  // namespace zelk::dev
