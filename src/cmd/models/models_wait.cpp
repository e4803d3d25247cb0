// The wait of the models commands that start background work: its flags, and the wait after a
// model service's deploy, start or update.
#include "api/client.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/models/models.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

void modelWaitFlags::registerFlags(cli::Command& cmd, const std::string& what, Duration defaultTimeout) {
    cmd.Flags().BoolVar(&wait, "wait", "", true, "wait until " + what + " (--wait=false or --no-wait returns at once)");
    cmd.Flags().BoolVar(&noWait, "no-wait", "", false, "return at once");
    cmd.Flags().DurationVar(&timeout, "timeout", "", defaultTimeout, "how long to wait");
}

// The wait after deploy, start and update, then the view. Only a final status ends the wait:
// an answer such as pending is followed until the service is ready, failed or stopped.
void finishModelService(std::stop_token ctx, App& app, const api::Client& c, api::ModelService s,
                        const modelWaitFlags& w, KeptOnServer* kept) {
    auto print = [&] { printModelService(app, s); };
    const bool settled = s.Status == "ready" || s.Status == "failed" || s.Status == "stopped";
    if (!w.waits() || settled) return printKept(kept, print);
    std::optional<api::ModelService> last;
    try {
        s = api::WaitModelService(c, ctx, s.ID, app.waitOptions(w.timeout, "Model service " + s.Name), &last);
    } catch (...) {
        // However the wait ends (a failure, the limit, a request error, Ctrl+C), the last state
        // seen comes first; the wait's error is what the command ends with, not a print error.
        showKept(kept, [&] { printModelService(app, last.value_or(s)); });
        throw;
    }
    printKept(kept, print);
}

}  // namespace zelk::cmd
