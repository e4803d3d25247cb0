/*
 * Answers are fixed at compile time by build macros and the compiler's target macros, so an amd64
 * build run under emulation on another processor still reports amd64.
 */
#include "version/version.hpp"

namespace zelk::version {

std::string Version() { return ZELK_VERSION; }
std::string Commit() { return ZELK_COMMIT; }

std::string OS() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#else
    return "linux";
#endif
}

std::string Arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#else
    return "unknown";
#endif
}

}  // namespace zelk::version
