// The server's clean-up notes after a change of a project's trigger list, as progress lines.
#pragma once

#include <vector>

#include "api/triggers_types.hpp"

namespace zelk::cmd {

struct App;

// Prints "<trigger>: <message>" on standard error for each note that has a message, in
// order, unless --quiet.
void printTriggerCleanup(App& app, const std::vector<api::TriggerCleanup>& cleanup);

}  // namespace zelk::cmd
