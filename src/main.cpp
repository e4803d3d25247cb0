#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/app/app.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    try {
        zelk::platform::fillClosedStandardStreams();
    } catch (const std::exception& e) {
        // A slot left free would be taken by the first file or socket the command opens.
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }
    zelk::platform::setupConsole();
    // A closed output is seen by the write that fails, not by a signal that ends the program
    // with work left on the server.
    const bool pipeSignalEnds = zelk::platform::holdPipeSignalForRun();
    auto app = zelk::cmd::NewApp();
    app->PipeSignalEnds = pipeSignalEnds;
    std::vector<std::string> args = zelk::platform::commandArguments(argc, argv);
    const int code = zelk::cmd::Execute(*app, args);
    if (app->endsByPipeSignal()) {
        app.reset();
        zelk::platform::endByPipeSignal();
    }
    return code;
}
