// The POSIX side of the console size, interrupt delivery, TLS defaults and the environment.
#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>

#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace zelk::platform {

void setupConsole() {}

ProcessSpec browserStart(const std::string& url) { return {.Args = {"xdg-open", url}}; }

std::vector<std::string> commandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

std::optional<WindowSize> windowSize(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
    return WindowSize{ws.ws_col, ws.ws_row};
}

bool interruptSelf() { return ::raise(SIGINT) == 0; }

long httpTlsOptions() { return 0; }

std::string hostName() {
    char buf[HOST_NAME_MAX + 1] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string getEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    return v ? v : "";
}

void setEnv(const std::string& name, const std::string& value) {
    if (value.empty()) ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
}
void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace zelk::platform
#endif
