// Temporary: the App's core lives on another branch; these stand in for it in this test build.
#include <istream>
#include <ostream>

#include "cmd/app.hpp"

namespace zelk::cmd {

App::App() = default;
App::~App() = default;
void App::writeErr(const std::string& text) {
    if (Err) *Err << text;
}

}  // namespace zelk::cmd
