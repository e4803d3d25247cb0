#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/app/app.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    zelk::platform::fillClosedStandardStreams();
    zelk::platform::setupConsole();
    auto app = zelk::cmd::NewApp();
    std::vector<std::string> args = zelk::platform::commandArguments(argc, argv);
    return zelk::cmd::Execute(*app, args);
}
