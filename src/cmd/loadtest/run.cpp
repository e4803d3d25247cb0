// zelk loadtest run: starting a load test against a path of the project's URL and following it.
#include <algorithm>

#include "api/client.hpp"
#include "api/observability/loadtests.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/loadtest/loadtest.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

struct RunOptions {
    std::string method = "GET", body, bodyFile, contentType = "application/json", host;
    int64_t users = 10;
    Duration duration = std::chrono::seconds(30);
    bool noWait = false;
    Duration timeout{};
};

void runLoadTestRun(std::stop_token ctx, App& app, const RunOptions& o, const std::vector<std::string>& args) {
    const std::string path = args.empty() ? "/" : args[0];
    if (path.empty() || path[0] != '/')
        throw usageError("the path must start with / (the host is the project's: --host picks one of its domains)");
    if (o.duration <= Duration::zero() || o.duration % std::chrono::seconds(1) != Duration::zero())
        throw usageError("--duration must be whole seconds, e.g. 30s, 1m or 5m");
    std::string method = o.method;
    for (auto& ch : method)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (method != "GET" && method != "POST") throw usageError("--method must be GET or POST");
    if (!o.body.empty() && !o.bodyFile.empty()) throw usageError("give --body or --body-file, not both");
    std::string body = o.body;
    if (!o.bodyFile.empty()) body = readFileArg(app, o.bodyFile, "--body-file");
    if (!body.empty() && method != "POST") throw usageError("a request body needs --method POST");

    auto [client, p] = app.Project(ctx);
    api::LoadTestInput in{.Host = o.host,
                          .Path = path,
                          .Method = method,
                          .Body = body,
                          .ContentType = body.empty() ? "" : o.contentType,
                          .Users = o.users,
                          .DurationSeconds = std::chrono::duration_cast<std::chrono::seconds>(o.duration).count()};
    auto lt = madeOnce(app, {"load test", "started", {"zelk", "loadtest", "ls", "-p", outside(p.Name)}},
                       [&] { return api::StartLoadTest(*client, ctx, p.ID, in); });
    // Its traffic runs (and is metered) without us: printed, or named where the print fails.
    KeptOnServer kept(app, {"load test", lt.ID, {"zelk", "loadtest", "cancel", outside(lt.ID), "-p", outside(p.Name)},
                            "cancels", "started"});
    app.Progress("Load test {} started: {} {}, {} users for {}. The test traffic is metered like any other traffic.",
                 lt.ID, lt.Method, lt.URL, lt.Users, loadTestSpan(lt.DurationSeconds));
    if (o.noWait) return kept.print([&] { printLoadTest(app, lt); });

    auto w = app.waitOptions(loadTestWaitLimit(o.timeout, lt.DurationSeconds), "load test");
    std::exception_ptr failure;
    try {
        api::WaitLoadTest(*client, ctx, p.ID, lt, w);
    } catch (...) {
        failure = std::current_exception();
    }
    // The last state seen comes first, then the wait's error; a failed print ends the command
    // instead, naming the test. After a stop the stop stays the command's error, and the owner
    // names the test where that print did not go out whole.
    if (failure && ctx.stop_requested()) kept.show([&] { printLoadTest(app, lt); });
    else kept.print([&] { printLoadTest(app, lt); });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

Duration loadTestWaitLimit(Duration timeout, int64_t testSeconds) {
    if (timeout > Duration::zero()) return timeout;
    // The length is the server's number: one below zero counts as none, and one too long for a
    // wait leaves the wait without a limit rather than wrapping into a short one.
    Duration length = util::saturatingDuration(std::max<int64_t>(testSeconds, 0), std::chrono::seconds(1));
    return util::saturatingAdd(length, std::chrono::minutes(5));
}

std::unique_ptr<cli::Command> newLoadTestRunCmd(App& app) {
    auto o = std::make_shared<RunOptions>();
    auto run = std::make_unique<cli::Command>();
    run->Use = "run [PATH]";
    run->Short = "Run a load test against a path of the project's URL and wait for its results";
    run->Args = cli::MaximumNArgs(1);
    auto& f = run->Flags();
    f.StringVar(&o->method, "method", "", "GET", "GET or POST");
    f.StringVar(&o->body, "body", "", "", "request body of a POST (a few KiB at most)");
    f.StringVar(&o->bodyFile, "body-file", "", "", "read the POST body from this file").form = cli::ValueForm::Bytes;
    f.StringVar(&o->contentType, "content-type", "", "application/json", "Content-Type of the body");
    f.StringVar(&o->host, "host", "", "",
                "the project's host to test: its function host (default) or one of its active custom domains");
    f.Int64Var(&o->users, "users", "u", 10, "concurrent users: 10, 50 or 100");
    f.DurationVar(&o->duration, "duration", "d", std::chrono::seconds(30), "how long the test runs: 30s, 1m or 5m");
    f.BoolVar(&o->noWait, "no-wait", "", false, "start the test and return (follow it with zelk loadtest get ID)");
    f.DurationVar(&o->timeout, "timeout", "", Duration::zero(), "longest wait for the results (default: the duration plus 5m)");
    run->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runLoadTestRun(c.Context(), app, *o, args);
    };
    return run;
}

}  // namespace zelk::cmd
