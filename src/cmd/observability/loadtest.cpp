// zelk loadtest: run a load test against a path of the project's URL and follow it, show or
// cancel one, and compare the last runs.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/loadtests.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/observability/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The compact span of the tables ("1m", "1h", "2d"), rounded down.
std::string secondsText(int64_t s) { return output::Duration(std::chrono::seconds(s)); }

// Starts, follows, shows, cancels and compares load tests of a project. The handlers resolve the
// project, call the API and print either one test through printTest or a list through
// loadTestCompare. A run passes through local checks, the start request and, unless told not to
// wait, a wait that ends in the same detail view. Results are optional on a test, and so are
// several figures inside them, so the views check for the results first and print a dash for an
// absent figure. Flag values sit in shared objects that the handlers capture, since parsing
// happens after newLoadTestCmd returns.
std::string msOrDash(const std::optional<double>& v) { return v ? obsMs(*v) : "-"; }

// A template because the optional counts may have different integer types; zero prints as "0" and
// stays distinct from an absent count.
template <class I>
std::string countOrDash(const std::optional<I>& v) {
    return v ? std::to_string(*v) : "-";
}

// The fraction as a percentage, rounded half up to two decimals: 0.0123 gives "1.23%".
std::string loadTestPercent(double fraction) { return decimalShort(fraction, 2, 2) + "%"; }

// Uses the same helper as loadTestPercent, but without the shift by two places, and with one
// decimal.
std::string reqPerSecond(double rps) { return decimalShort(rps, 0, 1); }

void loadTestDetail(output::TableWriter& t, const api::LoadTest& lt) {
    t.KV("Load test", lt.ID);
    t.KV("Status", lt.Status);
    t.KV("Request", lt.Method + " " + lt.URL);
    t.KV("Load", fmt::format("{} users for {}", lt.Users, secondsText(lt.DurationSeconds)));
    if (!lt.StartedAt.empty()) t.KV("Started", lt.StartedAt);
    if (!lt.FinishedAt.empty()) t.KV("Finished", lt.FinishedAt);
    if (!lt.Error.empty()) t.KV("Error", lt.Error);
    // A test may have no results yet, or may have ended without them. Everything below
    // dereferences them, so the view ends here after the status, the times and the error.
    if (!lt.Results) return;
    const auto& r = *lt.Results;
    const auto& l = r.LatencyMs;
    t.KV("Latency", fmt::format("p50 {}, p95 {}, p99 {}, max {}", msOrDash(l.P50), msOrDash(l.P95), msOrDash(l.P99),
                                msOrDash(l.Max)));
    t.KV("Requests", fmt::format("{} ({}/s)", r.Requests, reqPerSecond(r.RPS)));
    t.KV("Errors", fmt::format("{} ({} requests)", loadTestPercent(r.ErrorRate), r.FailedRequests));
    t.KV("Pods at peak", countOrDash(r.PodsPeak) + (r.PodsSource == "sessions" ? " (from the function sessions)" : ""));
    t.KV("Cold starts", countOrDash(r.ColdStarts));
}

void loadTestCompare(output::TableWriter& t, const api::LoadTestList& l) {
    // Holds pointers into l.Tests, so the list must stay unchanged and alive until the table is
    // drawn. The order of the list becomes the order of the columns.
    std::vector<const api::LoadTest*> done;
    for (const auto& lt : l.Tests) {
        // A completed test with results becomes a column. Of the others, those not yet done get a
        // Running line above the table, and a test that ended in another way is left out of this
        // view.
        if (lt.Status == "completed" && lt.Results) done.push_back(&lt);
        else if (!lt.Done()) t.KV("Running", fmt::format("{} ({}, {} {})", lt.ID, lt.Status, lt.Method, lt.URL));
    }
    t.KV("Today", fmt::format("{} of {} tests", l.Options.UsedToday, l.Options.DailyLimit));
    // Without a column there is nothing to compare, so the day's count and the hint are the whole
    // output.
    if (done.empty()) {
        t.Note("No completed load test yet; run one with `zelk loadtest run /path --users 10 --duration 30s`.");
        return;
    }
    std::vector<std::string> header{"METRIC"};
    // Long IDs are cut to their last eight characters to keep the columns narrow: "abcdefghijkl"
    // is headed "efghijkl". Such a heading is not the full ID that get and cancel are given.
    for (const auto* lt : done) header.push_back(lt->ID.size() <= 8 ? lt->ID : lt->ID.substr(lt->ID.size() - 8));
    t.Header(header);
    // Adds one line: the label, then the cell function applied to each column's test. Walking the
    // same vector as the header keeps the cells under their IDs, and the cell functions below may
    // dereference Results because the filter above admitted no test without them.
    auto row = [&](const std::string& label, auto cell) {
        std::vector<std::string> cells{label};
        for (const auto* lt : done) cells.push_back(cell(*lt));
        t.Row(cells);
    };
    row("when", [](const api::LoadTest& lt) { return output::Dash(lt.FinishedAt); });
    row("request", [](const api::LoadTest& lt) { return output::Truncate(lt.Method + " " + lt.Path, 24); });
    row("load", [](const api::LoadTest& lt) {
        return fmt::format("{} × {}", lt.Users, secondsText(lt.DurationSeconds));
    });
    row("p50", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P50); });
    row("p95", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P95); });
    row("p99", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P99); });
    row("errors", [](const api::LoadTest& lt) { return loadTestPercent(lt.Results->ErrorRate); });
    row("req/s", [](const api::LoadTest& lt) { return reqPerSecond(lt.Results->RPS); });
    row("pods", [](const api::LoadTest& lt) { return countOrDash(lt.Results->PodsPeak); });
    row("cold starts", [](const api::LoadTest& lt) { return countOrDash(lt.Results->ColdStarts); });
}

void printTest(App& app, const api::LoadTest& lt) {
    app.Printer().Print(lt, [&](output::TableWriter& t) { loadTestDetail(t, lt); });
}

void runLoadTestList(std::stop_token ctx, App& app, int64_t limit) {
    // Checked before the project is resolved, so a bad limit fails without a list request. Both
    // ends are accepted: 1 and 50 pass, 0 and 51 do not.
    if (limit < 1 || limit > 50) throw usageError("--limit must be between 1 and 50");
    auto [client, p] = app.Project(ctx);
    auto l = api::ListLoadTests(*client, ctx, p.ID, limit);
    app.Printer().Print(l, [&](output::TableWriter& t) { loadTestCompare(t, l); });
}

// The defaults here are repeated in the flag definitions of run, so a change has to be made in
// both places. A zero timeout stands for "not given" and makes runLoadTestRun derive the limit
// from the test's duration.
struct RunOptions {
    std::string method = "GET", body, bodyFile, contentType = "application/json", host;
    int64_t users = 10;
    Duration duration = std::chrono::seconds(30);
    bool noWait = false;
    Duration timeout{};
};

// Checks the arguments in full before it touches the project, since a started test counts as real
// traffic. It then starts the test and, unless noWait is set, waits for it and prints the last
// known state even when the wait fails.
void runLoadTestRun(std::stop_token ctx, App& app, const RunOptions& o, const std::vector<std::string>& args) {
    const std::string path = args.empty() ? "/" : args[0];
    if (path.empty() || path[0] != '/')
        throw usageError("the path must start with / (the host is the project's: --host picks one of its domains)");
    // The request carries whole seconds, and the cast below would cut a fraction off silently:
    // 1500ms leaves a remainder of 500ms and is refused instead of running as 1s. Zero and
    // negative durations are refused as well.
    if (o.duration <= Duration::zero() || o.duration % std::chrono::seconds(1) != Duration::zero())
        throw usageError("--duration must be whole seconds, e.g. 30s, 1m or 5m");
    std::string method = o.method;
    // Upper-cases ASCII letters by hand, independent of the locale, so "post" passes the check
    // below and is sent as "POST".
    for (auto& ch : method)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (method != "GET" && method != "POST") throw usageError("--method must be GET or POST");
    if (!o.body.empty() && !o.bodyFile.empty()) throw usageError("give --body or --body-file, not both");
    std::string body = o.body;
    // The file's content takes the place of the inline body. An empty file leaves the body empty,
    // which from here on is the same as giving none.
    if (!o.bodyFile.empty()) body = readFileArg(app, o.bodyFile, "--body-file");
    // Stands after the file is read so that one check covers both sources of the body.
    if (!body.empty() && method != "POST") throw usageError("a request body needs --method POST");

    auto [client, p] = app.Project(ctx);
    // The content type is left empty when there is no body, so its default is not sent with a
    // plain GET. The number of users is passed on unchecked; the limits on it are the server's.
    api::LoadTestInput in{.Host = o.host,
                          .Path = path,
                          .Method = method,
                          .Body = body,
                          .ContentType = body.empty() ? "" : o.contentType,
                          .Users = o.users,
                          .DurationSeconds = std::chrono::duration_cast<std::chrono::seconds>(o.duration).count()};
    auto lt = api::StartLoadTest(*client, ctx, p.ID, in);
    app.Progress("Load test {} started: {} {}, {} users for {}. The test traffic is metered like any other traffic.",
                 lt.ID, lt.Method, lt.URL, lt.Users, secondsText(lt.DurationSeconds));
    // Prints the test as the start request returned it, usually before there are results.
    if (o.noWait) return printTest(app, lt);

    // A positive --timeout is used as given. Otherwise the limit is the duration the server
    // reported plus five minutes: a 30s test is waited for up to 5m30s.
    const Duration limit = o.timeout > Duration::zero()
                               ? o.timeout
                               : Duration(std::chrono::seconds(lt.DurationSeconds) + std::chrono::minutes(5));
    auto w = app.waitOptions(limit, "load test");
    // The exception is kept so that the test can be printed first. A timeout or an interrupt then
    // still shows the ID and the status, and the rethrow afterwards lets the command fail with the
    // original error.
    std::exception_ptr failure;
    try {
        api::WaitLoadTest(*client, ctx, p.ID, lt, w);
    } catch (...) {
        failure = std::current_exception();
    }
    printTest(app, lt);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::unique_ptr<cli::Command> newLoadTestCmd(App& app) {
    // Shared between the --limit flag, which stores into it by raw pointer, and the handler of ls,
    // whose captured copy keeps it alive after this function returns.
    auto limit = std::make_shared<int64_t>(5);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "loadtest";
    cmd->Aliases = {"load-test"};
    cmd->Short = "Load tests of the project: run one, follow it, compare the last runs";
    cmd->Long =
        "Load tests of the project. The platform runs the test with k6 inside the project's region: a number of\n"
        "concurrent users send one request (GET, or POST with a small body) to a path of the project's URL for a\n"
        "fixed time. The results report latency percentiles, the error rate, requests per second, the pods the\n"
        "project scaled to and its cold starts.\n\n"
        "The server allows 10, 50 or 100 users for 30s, 1m or 5m, one running test per project, a daily number of\n"
        "tests per organisation and a small body. The test traffic is metered and billed like any other traffic\n"
        "of the project.\n\n"
        "Reading needs metrics.view, running a test projects.deploy.";
    cmd->Args = cli::NoArgs();
    // The --limit flag belongs to ls, so the bare command passes the number itself. It has to
    // match the flag's default for both to show the same list.
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runLoadTestList(c.Context(), app, 5); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list", "compare"};
    ls->Short = "The last runs side by side, with the choices and the day's count";
    ls->Args = cli::NoArgs();
    ls->Flags().Int64Var(limit.get(), "limit", "", 5, "runs to show (1-50)");
    ls->Run = [&app, limit](cli::Command& c, const std::vector<std::string>&) {
        runLoadTestList(c.Context(), app, *limit);
    };
    cmd->AddCommand(std::move(ls));

    auto o = std::make_shared<RunOptions>();
    auto run = std::make_unique<cli::Command>();
    run->Use = "run [PATH]";
    run->Short = "Run a load test against a path of the project's URL and wait for its results";
    run->Args = cli::MaximumNArgs(1);
    auto& f = run->Flags();
    f.StringVar(&o->method, "method", "", "GET", "GET or POST");
    f.StringVar(&o->body, "body", "", "", "request body of a POST (a few KiB at most)");
    f.StringVar(&o->bodyFile, "body-file", "", "", "read the POST body from this file");
    f.StringVar(&o->contentType, "content-type", "", "application/json", "Content-Type of the body");
    f.StringVar(&o->host, "host", "", "",
                "the project's host to test: its function host (default) or one of its active custom domains");
    f.Int64Var(&o->users, "users", "u", 10, "concurrent users: 10, 50 or 100");
    f.DurationVar(&o->duration, "duration", "d", std::chrono::seconds(30), "how long the test runs: 30s, 1m or 5m");
    f.BoolVar(&o->noWait, "no-wait", "", false, "start the test and return (follow it with zelk loadtest get ID)");
    f.DurationVar(&o->timeout, "timeout", "", Duration::zero(), "longest wait for the results (default: the duration plus 5m)");
    // Captures the shared options by value: the flags above hold plain pointers into that object,
    // and this copy keeps it alive until the command has run.
    run->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runLoadTestRun(c.Context(), app, *o, args);
    };
    cmd->AddCommand(std::move(run));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get ID";
    get->Aliases = {"show"};
    get->Short = "One load test with its results";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        printTest(app, api::GetLoadTest(*client, ctx, p.ID, args[0]));
    };
    cmd->AddCommand(std::move(get));

    auto cancel = std::make_unique<cli::Command>();
    cancel->Use = "cancel ID";
    cancel->Aliases = {"stop"};
    cancel->Short = "Stop a running load test";
    cancel->Args = cli::ExactArgs(1);
    cancel->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        // The status shown is the one in the server's answer to the cancel request. Nothing here
        // waits for the test to end, so it may still be stopping.
        auto lt = api::CancelLoadTest(*client, ctx, p.ID, args[0]);
        app.Progress("Load test {}: {}.", lt.ID, lt.Status);
        printTest(app, lt);
    };
    cmd->AddCommand(std::move(cancel));
    return cmd;
}

}  // namespace zelk::cmd
