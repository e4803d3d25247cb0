/*
 * Turns each clean-up note that carries text into one progress line; an empty list prints nothing.
 */
#include "cmd/trigger_views/triggers_print.hpp"

#include "cmd/app/app.hpp"

namespace zelk::cmd {

void printTriggerCleanup(App& app, const std::vector<api::TriggerCleanup>& cleanup) {
    for (const auto& c : cleanup)
        if (!c.Message.empty()) app.Progress("{}: {}", c.Trigger, c.Message);
}

}  // namespace zelk::cmd
