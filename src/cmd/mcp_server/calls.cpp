// `zelk mcp-server calls`: the newest calls through the gateway.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/mcp/servers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Checks the outcome and limit flags first, then resolves the project's server, requests a single
// page of its calls and prints them. The list returned here is both the test for --outcome and the
// text of its usage error, so the two cannot drift apart. Filtering is left to the API: the
// options travel in the request, and the rows are printed in the order they arrive.
const std::vector<std::string>& callOutcomes() {
    static const std::vector<std::string> o = {"ok", "error", "denied", "unreachable"};
    return o;
}

struct MCPServerCallsOptions {
    std::string outcome, method;
    int limit = 50;
};

void runMCPServerCalls(std::stop_token ctx, App& app, const MCPServerCallsOptions& o) {
    const auto& outcomes = callOutcomes();
    if (!o.outcome.empty() && std::find(outcomes.begin(), outcomes.end(), o.outcome) == outcomes.end())
        throw usageErrorf("--outcome must be {}", fmt::join(outcomes, ", "));
    if (o.limit < 1 || o.limit > 100) throw usageError("--limit must be between 1 and 100");
    auto ref = mcpServerOf(ctx, app);
    // The method filter is passed on unchecked, unlike the outcome, and the limit becomes the page
    // size.
    auto [calls, page] = api::MCPServerCalls(*ref.client, ctx, ref.project.ID,
                                             {.Outcome = o.outcome, .Method = o.method, .PerPage = o.limit});
    Json value = {{"calls", calls}, {"meta", page}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("TIME", "METHOD", "NAME", "CALLER", "AUTH", "STATUS", "OUTCOME", "DURATION");
        for (const auto& call : calls) {
            // A call with status 502 and the error "timeout" shows as "502 timeout". Only the
            // table cell is cut to 40 characters; the value given to the printer keeps the whole
            // error.
            std::string status = std::to_string(call.StatusCode);
            if (!call.Error.empty()) status += " " + output::Truncate(call.Error, 40);
            t.Row(gitAge(call.OccurredAt), call.Method, Dash(call.Name), Dash(call.Actor.Name), call.Auth, status,
                  call.Outcome, std::to_string(call.DurationMs) + "ms");
        }
        // With 50 rows out of a total of 320 the note reads "50 of 320 calls"; when the page holds
        // them all there is no note.
        if (static_cast<int64_t>(calls.size()) < page.Total)
            t.Note("{} of {} calls; --limit shows up to 100.", calls.size(), page.Total);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerCallsCmd(App& app) {
    auto co = std::make_shared<MCPServerCallsOptions>();
    auto calls = std::make_unique<cli::Command>();
    calls->Use = "calls";
    calls->Short = "The newest calls through the gateway: method, tool, caller, outcome, duration";
    calls->Args = cli::NoArgs();
    // The outcomes in this help text are written out by hand: a new entry in callOutcomes must be
    // added here as well.
    calls->Flags().StringVar(&co->outcome, "outcome", "", "", "only calls with this outcome: ok, error, denied or unreachable");
    calls->Flags().StringVar(&co->method, "method", "", "", "only calls of this JSON-RPC method (tools/call, initialize, …)");
    calls->Flags().IntVar(&co->limit, "limit", "", 50, "how many calls (1-100)");
    calls->Run = [&app, co](cli::Command& c, const std::vector<std::string>&) { runMCPServerCalls(c.Context(), app, *co); };
    return calls;
}

}  // namespace zelk::cmd
