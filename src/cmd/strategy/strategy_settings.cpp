// The strategy settings as the show, set and reset commands read, change and print them.
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/strategy/strategy.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

api::DeployStrategy strategyCall(const std::function<api::DeployStrategy()>& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) rethrow_wrapped("deploy strategies");
        throw;
    }
}

void printStrategy(App& app, const api::Project& p, const api::DeployStrategy& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) { strategyDetail(t, p, s); });
}

}  // namespace zelk::cmd
