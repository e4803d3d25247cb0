// The server's clean-up notes after a change of a project's trigger list, as progress lines,
// and what a server without trigger lists is reported as.
#pragma once

#include <vector>

#include "api/triggers/triggers_types.hpp"

namespace zelk::cmd {

struct App;

// What an older server's missing trigger list is reported as.
inline constexpr const char* kNoTriggerList =
    "this Zelk API has no trigger list (an older Zelk version); use trigger (http, schedule or "
    "queue) in zelk.yaml";

// Prints "<trigger>: <message>" on standard error for each note that has a message, in
// order, unless --quiet.
void printTriggerCleanup(App& app, const std::vector<api::TriggerCleanup>& cleanup);

}  // namespace zelk::cmd
