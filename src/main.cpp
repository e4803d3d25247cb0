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
    auto app = zelk::cmd::NewApp();
    std::vector<std::string> args = zelk::platform::commandArguments(argc, argv);
    return zelk::cmd::Execute(*app, args);
}
