// zelk traces: searching the traces of a project (the group runs the search), showing one trace,
// switching tracing and request replay.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_search.hpp"

namespace zelk::cmd {

namespace {

const char* kTracesLong =
    "Traces are read from the tracing backend of the project's region (OpenTelemetry Collector\n"
    "and Tempo). Switch tracing on with `zelk traces enable`; it applies with the next deployment,\n"
    "which runs at once unless --no-deploy is given. Reading traces needs traces.view, the log\n"
    "lines of a trace (--logs) also logs.view. A region whose backend Zelk cannot query (external\n"
    "or off) answers with exit code 5.";

const char* kTracesExample = R"(  zelk traces --status error --since 6h
  zelk traces get 4bf92f3577b34da6a3ce929d0e0e4736 --logs
  zelk traces enable --sample-ratio 0.2)";

}  // namespace

// Builds the root of the group, which itself runs a search. One flags object is shared by the
// group and ls, so both fill the same fields and one search lambda serves whichever flags were
// parsed; the copies of the shared pointer keep it alive.
std::unique_ptr<cli::Command> newTracesCmd(App& app) {
    auto flags = std::make_shared<obsTraceFlags>();
    auto search = [&app, flags](cli::Command& cmd, const std::vector<std::string>&) {
        runTraceSearch(cmd.Context(), app, *flags);
    };

    auto group = std::make_unique<cli::Command>();
    group->Use = "traces";
    group->Aliases = {"trace"};
    group->Short = "Search and show the traces of a project; switch tracing and request replay";
    group->Long = kTracesLong;
    group->Example = kTracesExample;
    group->Args = cli::NoArgs();
    group->Run = search;

    // ls gets the shared object, so its flags point at the fields that the group's search reads.
    auto ls = newTracesLsCmd(app, flags);
    // Must come after ls has been built, as its flags are needed here, and before the move below,
    // which leaves ls empty.
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    group->AddCommand(newTracesGetCmd(app));
    group->AddCommand(newTracesStatusCmd(app));
    group->AddCommand(newTracesEnableCmd(app));
    group->AddCommand(newTracesDisableCmd(app));
    group->AddCommand(newTracesReplayCmd(app));
    return group;
}

}  // namespace zelk::cmd
