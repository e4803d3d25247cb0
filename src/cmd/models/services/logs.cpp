// `zelk models services logs`: the last log lines of the engine container of up to five pods.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Finds the service by reference, fetches the last lines of its pods' logs in one call, and prints
// them as one JSON document or as plain text, pod after pod. The line count comes from the --tail
// flag of the command built below.
void runModelServiceLogs(std::stop_token ctx, App& app, int64_t tail, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto pods = api::ModelServiceLogs(*c, ctx, s.ID, tail);
    auto printer = app.Printer();
    // Tested before the empty case, so machine output gets its "pods" key even when there are no
    // pods.
    if (printer.Machine()) {
        printer.Print(Json{{"pods", pods}});
        return;
    }
    if (pods.empty()) {
        app.Progress("{} has no pods (status {}).", s.Name, s.Status);
        return;
    }
    for (const auto& p : pods) {
        // A single pod's log is written without a heading; with two or more, each gets one.
        if (pods.size() > 1)
            writeLogs(app, fmt::format("==> {} ({}, ready: {}) <==", p.Name, p.Phase, p.Ready ? "true" : "false"));
        writeLogs(app, p.Logs);
    }
}

}  // namespace

std::unique_ptr<cli::Command> newModelServicesLogsCmd(App& app) {
    // Shared with the closure, because the flag is read after this function has returned.
    auto tail = std::make_shared<int64_t>(200);
    auto logs = modelServiceCmd("logs SERVICE", "Print the last log lines of the engine container of up to five pods",
                                [&app, tail](cli::Command& c, const std::string& ref) {
                                    runModelServiceLogs(c.Context(), app, *tail, ref);
                                });
    logs->Flags().Int64Var(tail.get(), "tail", "", 200, "lines per pod (10-2000)");
    return logs;
}

}  // namespace zelk::cmd
