// The two rules that turn typed paths into sandbox paths: the paths of files mkdir and rm, and
// the ID:path form of cp.
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

namespace {

constexpr const char* kWorkspace = "/workspace/";

}  // namespace

std::string sandboxPathAfterColon(const std::string& p) {
    if (p.empty()) return kWorkspace;
    if (p[0] == '/') return p;
    return kWorkspace + p;
}

std::string sandboxAbs(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    std::string rest = p.rfind("./", 0) == 0 ? p.substr(2) : p;
    return kWorkspace + rest;
}

SandboxPathArg sandboxPath(const std::string& arg) {
    size_t colon = arg.find(':');
    if (colon == std::string::npos || colon < 2) return {};
    std::string id = arg.substr(0, colon);
    if (id.find_first_of("/\\.") != std::string::npos) return {};
    return {.id = id, .path = sandboxPathAfterColon(arg.substr(colon + 1)), .ok = true};
}

}  // namespace zelk::cmd
