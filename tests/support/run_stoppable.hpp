// Running a command line as Execute does, but under a stop token the test holds in place of
// Ctrl+C, for tests of what an interrupt ends.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace zelk::test {

// Returns the exit code; the error is reported on the App's streams as Execute reports it.
// `again` stands in for the Ctrl+C after the first.
int runStoppable(TestApp& t, const std::vector<std::string>& args, std::stop_token stop,
                 std::stop_token again = {});

}  // namespace zelk::test
