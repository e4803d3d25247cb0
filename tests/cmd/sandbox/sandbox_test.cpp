// The sandbox commands through Execute against the fake API.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "support/pty.hpp"
#include "support/run_stoppable.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Piece;
using test::Reply;

// Runs the sandbox commands create, ls, get, rm and run against a fake API and checks exit codes,
// both output streams and the requests that arrived. SandboxTest covers the commands that manage
// sandboxes; SandboxRunTest adds routes for a sandbox that starts and goes at once, as `sandbox
// run` creates one, runs the code in it, passes its output on and removes it. Much of the second
// half is about who owns that sandbox when a step fails or is stopped: it must be removed, or
// named in a message. A stop comes from a stop token or from a real interrupt.
std::string sandbox(const std::string& id, const std::string& status, const std::string& extra = "") {
    return R"({"data":{"id":")" + id + R"(","status":")" + status + "\"" + extra + "}}";
}

// One server-sent event as it goes over the wire; the blank line at the end is what closes the
// event for its reader.
std::string ev(const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
}

class SandboxTest : public test::LoggedInTest {
protected:
    // Parses the body of request number i, counted from 0, among those recorded for the method and
    // path. With too few requests it returns an empty Json, so the comparison in the test fails
    // instead of reading past the end.
    Json body(const std::string& method, const std::string& path, size_t i = 0) {
        auto rs = api.Requests(method, path);
        if (rs.size() <= i) return Json();
        return Json::parse(rs[i].Body);
    }
};

TEST_F(SandboxTest, CreateWithoutFlagsSendsOnlyTheStartTimeout) {
    api.On("POST", "/sandboxes",
           Reply::json(201, sandbox("sb1", "running",
                                    R"(,"sandbox_class":"kata","region":{"id":"r1","name":"eu"},"start_ms":812,"from_pool":true)")));
    EXPECT_EQ(t.run({"sandbox", "create"}), 0);
    // The 120 is the client's own default, sent even though no flag asked for it.
    EXPECT_EQ(body("POST", "/sandboxes"), Json::parse(R"({"start_timeout":120})"));
    // The id stands alone on standard output and the summary goes to standard error, so a script
    // that captures the output gets just the id.
    EXPECT_EQ(t.outText(), "sb1\n");
    EXPECT_EQ(t.errText(), "Sandbox sb1 running: kata in eu, started in 812 ms (warm pool)\n");
}

TEST_F(SandboxTest, CreateBodyFromFlags) {
    api.On("POST", "/sandboxes", Reply::json(201, sandbox("sb1", "pending")));
    // The values change on their way into the body: a ttl of 1.5s becomes 2 whole seconds, and a
    // start timeout of 1s is raised to 5. An idle timeout of 0 is sent as 0, not left out. Each
    // --allow is split at its commas and later ones are appended, while K= v=w is split at its
    // first equals sign, so the value keeps its space and its second sign.
    EXPECT_EQ(t.run({"sbx", "create", "--runtime", "python", "--ttl", "1.5s", "--idle-timeout", "0",
                     "--allow", "a.com:443,10.0.0.0/8", "--allow", "b.org", "-e", "K= v=w", "--label",
                     "team=x", "--writable-root", "--no-wait", "--start-timeout", "1s", "--pids-limit", "64"}),
              0);
    EXPECT_EQ(body("POST", "/sandboxes"), Json::parse(R"({"runtime":"python","ttl_seconds":2,"idle_timeout":0,
        "network":{"egress_allow":["a.com:443","10.0.0.0/8","b.org"]},"env":{"K":" v=w"},"read_only_root":false,
        "pids_limit":64,"metadata":{"team":"x"},"wait":false,"start_timeout":5})"));
    // With --no-wait a pending answer is a success, and its status is not asked for again.
    EXPECT_EQ(api.Count("GET", "/sandboxes/sb1"), 0);
    EXPECT_EQ(t.errText(), "Sandbox sb1: pending\n");
    EXPECT_EQ(t.outText(), "sb1\n");
}

TEST_F(SandboxTest, CreateWaitsWhilePending) {
    api.On("POST", "/sandboxes", Reply::json(201, sandbox("sb1", "pending")));
    api.On("GET", "/sandboxes/sb1", Reply::json(200, sandbox("sb1", "running")));
    EXPECT_EQ(t.run({"sandbox", "create", "--start-timeout", "20m", "-o", "json"}), 0);
    // The 20 minutes are 1200 seconds, but the server is asked for no more than 600.
    EXPECT_EQ(body("POST", "/sandboxes")["start_timeout"], 600);
    EXPECT_EQ(api.Count("GET", "/sandboxes/sb1"), 1);
    // The dashes stand for the class and the region, which the answers here do not carry.
    EXPECT_EQ(t.errText(),
              "Sandbox sb1 is starting\u2026\nSandbox sb1: running\nSandbox sb1 running: - in -\n");
    EXPECT_EQ(Json::parse(t.outText())["status"], "running");
}

TEST_F(SandboxTest, CreateFailures) {
    // A start that fails while awaited, a failed answer, a wait that runs out.
    api.On("POST", "/sandboxes", Reply::json(201, sandbox("sb1", "pending")));
    api.On("GET", "/sandboxes/sb1", Reply::json(200, sandbox("sb1", "failed", R"(,"end_reason":"oom")")));
    // The create answer was still pending, so the failure comes to light in the status request.
    // The command ends with 6 and prints no id, so a script is not handed a sandbox that has
    // already ended.
    EXPECT_EQ(t.run({"sandbox", "create"}), 6);
    EXPECT_EQ(t.outText(), "");
    EXPECT_NE(t.errText().find("ended: oom"), std::string::npos) << t.errText();

    t.clear();
    api.On("GET", "/sandboxes/sb1", Reply::json(200, sandbox("sb1", "pending")));
    // The client's own wait is the 50ms as typed, which the message repeats, and running out of it
    // ends with 7, not with the 6 of a failed start. The sandbox may still come up, so no DELETE
    // is sent.
    EXPECT_EQ(t.run({"sandbox", "create", "--start-timeout", "50ms", "-q"}), 7);
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), 0);
    // Kept, as a created sandbox is, and named though nothing else was said of it.
    EXPECT_EQ(t.errText(), "Warning: the sandbox sb1 is left on the server; `zelk sandbox rm sb1 --yes` removes it\n"
                           "Error: timed out after 50ms waiting for sandbox sb1 to start (last status: pending)\n");

    t.clear();
    // A gateway's 502 with a message: the sandbox failed, and may have been made all the same.
    api.On("POST", "/sandboxes", Reply::json(502, R"({"message":"upstream connect error"})"));
    // No id was ever received, so the message names the sandbox by its image, and the region typed
    // here is carried over into the suggested ls command.
    EXPECT_EQ(t.run({"sandbox", "create", "--image", "alpine", "--region", "eu-1"}), 6);
    EXPECT_EQ(t.errText(),
              "Warning: the sandbox may have been created; `zelk sandbox ls --region eu-1` shows whether it was\n"
              "Error: sandbox alpine failed: upstream connect error\n"
              "The server may have carried out the POST before its answer was lost; it was not sent again. List what "
              "this command makes to see whether it did before running the command again.\n");
}

TEST_F(SandboxTest, UsageErrorsComeBeforeAnyRequest) {
    // An empty key is refused like a missing equals sign, ids with --all are refused like neither
    // of them, and code made of blanks and a newline counts as empty.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"sandbox", "create", "-e", "NOEQ"}, "--env \"NOEQ\" is not KEY=VALUE"},
        {{"sandbox", "create", "--label", "=v"}, "--label \"=v\" is not KEY=VALUE"},
        {{"sandbox", "rm"}, "give sandbox ids or --all"},
        {{"sandbox", "rm", "sb1", "--all"}, "give sandbox ids or --all"},
        {{"sandbox", "run"}, "give a FILE (or - for stdin) or --code"},
        {{"sandbox", "run", "x.py", "--code", "1"}, "give a FILE (or - for stdin) or --code"},
        {{"sandbox", "run", "--code", "  \n"}, "the code is empty"},
        {{"sandbox", "run", "--code", "1", "-e", "x"}, "--env \"x\" is not KEY=VALUE"},
    };
    for (const auto& [args, msg] : cases) {
        t.clear();
        EXPECT_EQ(t.run(args), 2) << args[1];
        EXPECT_NE(t.errText().find(msg), std::string::npos) << t.errText();
    }
    // Looked at once after the loop, as requests add up over the cases: a single one sent by any
    // of them would show here.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(SandboxTest, ListFiltersByRegionName) {
    api.On("GET", "/sandboxes",
           Reply::json(200, R"({"data":[
               {"id":"a","status":"running","runtime":"python","runtime_version":"3.12","region":{"id":"r1","name":"EU"}},
               {"id":"b","status":"running","image":"alpine","region":{"id":"r2","name":"us"}},
               {"id":"c","status":"running"}],"meta":{"total":9}})"));
    // The region is matched by the client, ignoring case: eu finds EU, and sandbox b in us is
    // dropped after the answer has come. That is why the query carries no region.
    EXPECT_EQ(t.run({"sandbox", "ls", "--region", "eu"}), 0);
    EXPECT_FALSE(api.Last().Query.count("region"));
    EXPECT_EQ(api.Last().Params("per_page"), std::vector<std::string>{"50"});
    EXPECT_NE(t.outText().find("python 3.12"), std::string::npos) << t.outText();
    EXPECT_EQ(t.outText().find("alpine"), std::string::npos) << t.outText();
    // The total of 9 counts sandboxes of every region, so the hint that compares rows shown with
    // the total is left out while a filter is on.
    EXPECT_EQ(t.outText().find("--limit"), std::string::npos);

    t.clear();
    EXPECT_EQ(t.run({"sandbox", "ls"}), 0);
    EXPECT_NE(t.outText().find("3 of 9 sandboxes; --limit shows more."), std::string::npos) << t.outText();
}

TEST_F(SandboxTest, GetShowsTheDetailView) {
    api.On("GET", "/sandboxes/sb1",
           Reply::json(200, sandbox("sb1", "terminated",
                                    R"(,"end_reason":"ttl","ended_at":"2026-01-01T00:00:00Z","resources":{"cpu":"500m","memory_mb":512},
               "network":{"mode":"allowlist","egress_allow":["a","b"]},"metadata":{"b":1,"a":"x"},"start_ms":5)")));
    EXPECT_EQ(t.run({"sandbox", "get", "sb1"}), 0);
    const std::string out = t.outText();
    // Members missing from the answer still get a place in the view: a dash for text, 0 for the
    // disk and the processes, and writable where read_only_root is absent. The metadata was sent
    // with b first and is printed in key order.
    for (const char* want : {"ttl 2026-01-01T00:00:00Z", "- (-)", "cpu 500m, memory 512 MiB, disk 0 MiB, 0 processes",
                             "allowlist: a, b", "writable", "a=x, b=1", "5 ms"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    api.On("GET", "/sandboxes/nope", Reply::json(404, R"({"message":"not found"})"));
    EXPECT_EQ(t.run({"sandbox", "get", "nope"}), 4);
}

// A number below the 64-bit integers is refused wherever it stands in the answer, with or
// without the list's page beside it: it never reads as the lowest integer.
TEST_F(SandboxTest, GetRefusesAnIntegerPastTheRange) {
    const std::string below = "-9223372036854775809 does not fit a 64-bit integer\n";
    struct Case { const char* body; std::string err; };
    // The value is one below -9223372036854775808, the lowest 64-bit integer. The last case sends
    // ttl_seconds twice: a good first value must not hide the bad second one.
    const Case cases[] = {
        {R"({"data":{"id":"sb1","ttl_seconds":-9223372036854775809},"meta":{}})", "Error: field ttl_seconds: " + below},
        {R"({"data":{"id":"sb1","ttl_seconds":-9223372036854775809}})", "Error: field ttl_seconds: " + below},
        {R"({"data":{"id":"sb1","resources":{"cpu":"1","memory_mb":-9223372036854775809}},"meta":{}})",
         "Error: field resources.memory_mb: " + below},
        {R"({"data":{"id":"sb1","ttl_seconds":1e0,"ttl_seconds":-9223372036854775809},"meta":{}})",
         "Error: field ttl_seconds: " + below},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        api.On("GET", "/sandboxes/sb1", Reply::json(200, c.body));
        // A fresh app for each case, so that the exact comparisons below see the text of one run.
        // Even with -o json, nothing may reach standard output once a field is refused.
        test::TestApp r;
        EXPECT_EQ(r.run({"sandbox", "get", "sb1", "-o", "json"}), 1);
        EXPECT_EQ(r.outText(), "");
        EXPECT_EQ(r.errText(), c.err);
    }
}

// A number past the integers in a member of any value prints as sent in JSON, and through the
// double nearest to it where every number does (YAML, the table).
TEST_F(SandboxTest, GetPrintsANumberPastTheIntegersAsSent) {
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","metadata":{"k":-9223372036854775809}}})"));
    EXPECT_EQ(t.run({"sandbox", "get", "sb1", "-o", "json"}), 0) << t.errText();
    EXPECT_NE(t.outText().find(R"("k": -9223372036854775809)"), std::string::npos) << t.outText();
    test::TestApp y;
    EXPECT_EQ(y.run({"sandbox", "get", "sb1", "-o", "yaml"}), 0) << y.errText();
    // The nearest double is -2 to the power of 63, one above the number sent, and its shortest
    // exact form is what YAML and the table print.
    EXPECT_NE(y.outText().find("k: -9.223372036854776e+18"), std::string::npos) << y.outText();
    test::TestApp p;
    EXPECT_EQ(p.run({"sandbox", "get", "sb1"}), 0) << p.errText();
    EXPECT_NE(p.outText().find("k=-9.223372036854776e+18"), std::string::npos) << p.outText();
}

// A number past the doubles anywhere in an answer is kept as sent: -o json and -o yaml print it
// so, the labels show it so beside each other value's plain form; only a member that needs the
// number refuses it, by its name and the text as sent.
TEST_F(SandboxTest, GetKeepsANumberPastTheDoubles) {
    api.On("GET", "/sandboxes/sb1",
           Reply::json(200, R"({"data":{"id":"sb1","metadata":{"a":1e2,"b":100.0,"c":1e-400,"d":1e400,"e":-1e400,"f":[1e400]}}})"));
    // Numbers a double can hold print in plain form, so 1e2 and 100.0 both give 100, and 1e-400 is
    // too small and becomes 0. Those with the exponent 400 are too large and keep their text, also
    // inside an array.
    EXPECT_EQ(t.run({"sandbox", "get", "sb1"}), 0) << t.errText();
    EXPECT_NE(t.outText().find("a=100, b=100, c=0, d=1e400, e=-1e400, f=[1e400]"), std::string::npos) << t.outText();
    test::TestApp j;
    EXPECT_EQ(j.run({"sandbox", "get", "sb1", "-o", "json"}), 0) << j.errText();
    EXPECT_NE(j.outText().find(R"("d": 1e400,)"), std::string::npos) << j.outText();
    test::TestApp y;
    EXPECT_EQ(y.run({"sandbox", "get", "sb1", "-o", "yaml"}), 0) << y.errText();
    EXPECT_NE(y.outText().find("e: -1e400\n"), std::string::npos) << y.outText();
    // A million digits must not flood the terminal: the message quotes the first 40 and an
    // ellipsis.
    const std::string million(1'000'000, '9');
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","ttl_seconds":)" + million + "}}"));
    test::TestApp r;
    EXPECT_EQ(r.run({"sandbox", "get", "sb1"}), 1);
    EXPECT_EQ(r.errText(), "Error: field ttl_seconds: " + std::string(40, '9') + "\u2026 does not fit a 64-bit integer\n");
    api.On("GET", "/sandboxes", Reply::json(200, R"({"data":[{"id":"sb1","metadata":{"n":1e400}}],"meta":{"total":1}})"));
    test::TestApp l;
    EXPECT_EQ(l.run({"sandbox", "ls", "-o", "json"}), 0) << l.errText();
    EXPECT_NE(l.outText().find(R"("n": 1e400)"), std::string::npos) << l.outText();
}

// Every page is listed before anything goes, the question counts them all, and only those go.
TEST_F(SandboxTest, RemoveAllListsEveryPageFirstAndRemovesWhatItCounted) {
    std::mutex mu;
    std::set<std::string> live;
    // One more than a page of 200, so that a second page is needed. The zero padding makes the
    // order of the set the order of the numbers, which puts sb200 alone on page 2.
    for (int i = 0; i < 201; i++) live.insert(fmt::format("sb{:03}", i));
    std::vector<std::string> pages;
    api.OnFunc("GET", "/sandboxes", [&](const test::Recorded& r) {
        EXPECT_EQ(r.Params("status"), std::vector<std::string>{"active"});
        EXPECT_EQ(r.Params("per_page"), std::vector<std::string>{"200"});
        std::lock_guard l(mu);
        pages.push_back(r.Params("page").empty() ? "-" : r.Params("page")[0]);
        // The first request carries no page number and counts as page 1; pages records it as a
        // dash, to tell it from a request that says 1.
        const size_t page = r.Params("page").empty() ? 1 : std::stoul(r.Params("page")[0]);
        Json data = Json::array();
        // The page of an id is its place divided by 200, plus 1: place 199 is on page 1, place 200
        // on page 2. Pages are cut from what is still live, so a client that removed the first
        // page before asking for the second would find it empty and leave sb200 behind.
        size_t i = 0;
        for (const auto& id : live)
            if (i++ / 200 + 1 == page) data.push_back({{"id", id}, {"status", "running"}});
        return Reply::json(200, Json{{"data", data}, {"meta", {{"total", live.size()}, {"per_page", 200}}}}.dump());
    });
    api.OnFunc("DELETE", "/sandboxes/*", [&](const test::Recorded& r) {
        std::lock_guard l(mu);
        live.erase(r.Path.substr(std::string("/sandboxes/").size()));
        return Reply::json(200, "");
    });
    // The typed answer to the question. The app is marked as a terminal because the command is to
    // ask here, without --yes.
    test::TestApp a("y\n");
    a.terminal = true;
    EXPECT_EQ(a.run({"sandbox", "rm", "--all", "-o", "json"}), 0) << a.errText();
    EXPECT_EQ(pages, (std::vector<std::string>{"-", "2"}));
    EXPECT_TRUE(a.errText().starts_with("Remove 201 sandboxes [y/N] ")) << a.errText();
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/*"), 201);
    EXPECT_TRUE(live.empty());
    // One element for each sandbox removed. The progress lines stay on standard error even with -o
    // json, so the output parses as a whole.
    EXPECT_EQ(Json::parse(a.outText()).size(), 201u);
    EXPECT_NE(a.errText().find("Removed sb200."), std::string::npos);
}

// A pool that refills brings new sandboxes with every listing: the command removes the ones
// its question counted and ends; a server that ignores the page number repeats its first page,
// which ends the list too.
TEST_F(SandboxTest, RemoveAllEndsWithWhatItCounted) {
    std::mutex mu;
    int next = 0, listings = 0;
    api.OnFunc("GET", "/sandboxes", [&](const test::Recorded&) {
        std::lock_guard l(mu);
        Json data = Json::array();
        // A refilling pool, bounded so that a client that lists again still ends.
        if (++listings <= 5)
            for (int i = 0; i < 3; i++) data.push_back({{"id", "sb" + std::to_string(next++)}});
        return Reply::json(200, Json{{"data", data}}.dump());
    });
    api.On("DELETE", "/sandboxes/*", Reply::json(200, ""));
    EXPECT_EQ(t.run({"sandbox", "rm", "--all", "--yes"}), 0) << t.errText();
    // Three ids are fewer than a page of 200, so the first listing is known to be the last. A
    // client that listed again until nothing was left would find three new ones and remove those
    // too.
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/*"), 3);

    listings = 0;
    // Clears the routes and the request counts, or the three removals above would be added to the
    // 200 expected below.
    api.Reset();
    api.OnFunc("GET", "/sandboxes", [&](const test::Recorded&) {
        std::lock_guard l(mu);
        listings++;
        Json data = Json::array();
        for (int i = 0; i < 200; i++) data.push_back({{"id", "sb" + std::to_string(i)}});
        return Reply::json(200, Json{{"data", data}}.dump());
    });
    api.On("DELETE", "/sandboxes/*", Reply::json(200, ""));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "rm", "--all", "--yes"}), 0) << t.errText();
    // A full first page makes the client ask for a second, which holds the same 200 ids. As it
    // brings nothing new, the list ends there, and each id is removed once, not twice.
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/*"), 200);
}

// A server that keeps announcing fresh sandboxes page after page gets the command refused past the
// pages the client reads, before anything is asked or removed.
TEST_F(SandboxTest, RemoveAllRefusesAListPastAThousandPages) {
    // Ids are built from the page and the place, so no page repeats an earlier one, and the
    // answers carry no total. The client's own page limit is then what has to end the listing.
    api.OnFunc("GET", "/sandboxes", [](const test::Recorded& r) {
        const int page = r.Params("page").empty() ? 1 : std::stoi(r.Params("page")[0]);
        Json data = Json::array();
        // One page past the client's last, so that a client without the limit still ends.
        if (page <= 1001)
            for (int i = 0; i < 200; i++) data.push_back({{"id", "sb" + std::to_string(page) + "-" + std::to_string(i)}});
        return Reply::json(200, Json{{"data", data}}.dump());
    });
    api.On("DELETE", "/sandboxes/*", Reply::json(200, ""));
    // Run without --yes on purpose: the exact error text below shows that the refusal came before
    // the question.
    EXPECT_EQ(t.run({"sandbox", "rm", "--all"}), 1) << t.errText();
    EXPECT_EQ(t.errText(), "Error: list GET /sandboxes: the active sandboxes run past 1000 pages of 200, the most this "
                           "client reads; nothing was removed\n");
    EXPECT_EQ(api.Count("GET", "/sandboxes"), 1000);
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/*"), 0);
}

TEST_F(SandboxTest, RemoveStopsAtTheFirstFailure) {
    api.On("DELETE", "/sandboxes/a", Reply::json(200, ""));
    // Sandbox b has no route, so its DELETE gets a 404 and the command ends with 4. The removal of
    // a is not undone and is still reported.
    EXPECT_EQ(t.run({"sandbox", "rm", "a", "b", "-y"}), 4);
    EXPECT_EQ(t.outText(), "");
    EXPECT_NE(t.errText().find("Removed a.\n"), std::string::npos);
    EXPECT_EQ(t.run({"sandbox", "rm", "--all", "-y"}), 4);  // no list route: the 404 of the list
}

// Gives each test a sandbox that is running from the create answer on and can be removed, so a
// test adds just the route it is about. A route set again replaces the one made here, and
// api.Reset() drops both, so a test that calls it has to set them again.
class SandboxRunTest : public SandboxTest {
protected:
    test::TempDir files;
    SandboxRunTest() {
        api.On("POST", "/sandboxes", Reply::json(201, sandbox("sb1", "running")));
        api.On("DELETE", "/sandboxes/sb1", Reply::json(200, ""));
    }
};

TEST_F(SandboxRunTest, FileInCapitalsRunsAsPythonAndIsRemovedAfterAFailingExit) {
    files.write("MAIN.PY", "print(1)\n");
    // The output comes as hel in plain text and the rest in base64, and must be joined without a
    // gap. The result event follows the exit event, so a client that stopped reading at exit would
    // miss the changed files and the outputs.
    api.On("POST", "/sandboxes/sb1/run",
           Reply::pieces({{ev("start", R"({"exec_id":"e1"})")},
                          {ev("stdout", R"({"data":"hel"})")},
                          {ev("stdout", R"({"data_base64":"bG8K"})"), std::chrono::milliseconds(20)},
                          {ev("stderr", R"({"data":"oops\n"})")},
                          {ev("exit", R"({"exit_code":3,"duration_ms":5})")},
                          {ev("result", R"({"exit_code":3,"files_changed":[{"path":"/workspace/a","size":2}],)"
                                           R"("outputs":[{"path":"/output/p.png","mime":"image/png","size":1,"data_base64":"eA=="}]})")}}));
    EXPECT_EQ(t.run({"sandbox", "run", files.file("MAIN.PY")}), 3);
    Json create = body("POST", "/sandboxes");
    EXPECT_EQ(create["runtime"], "python");
    EXPECT_EQ(create["metadata"], Json::parse(R"({"created_by":"zelk sandbox run"})"));
    Json run = body("POST", "/sandboxes/sb1/run");
    EXPECT_EQ(run, Json::parse(R"({"code":"print(1)\n","language":"python","stream":true})"));
    // Both types are accepted, since a request can be answered with a stream or, as on an error,
    // with plain JSON.
    EXPECT_EQ(api.Requests("POST", "/sandboxes/sb1/run")[0].Header("Accept"), "text/event-stream, application/json");
    EXPECT_EQ(t.outText(), "hello\n");
    // Without --outputs the image is counted, not saved.
    EXPECT_EQ(t.errText(),
              "Sandbox sb1 running: - in -\noops\nchanged /workspace/a (2 bytes)\n"
              "1 image in /output; --outputs DIR saves them.\nRemoved sandbox sb1.\n");
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), 1);
}

// A throw-away sandbox still starting is owned from the answer that names it: a stop, a failed
// status request, the start limit running out or a failed answer each remove it (or, with
// --keep, name it), and a removal that fails names it.
TEST_F(SandboxRunTest, APendingStartIsRemovedOrNamedOnEveryWayOut) {
    // The defaults describe a create answer that is pending and requests that succeed, so each
    // case names just what differs from that.
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string create = sandbox("sb1", "pending");
        bool stops = false;        // Ctrl+C during the start wait
        int pollStatus = 200;      // the status request's answer
        int deleteStatus = 200;
        int code;
        int deletes;
        std::string err;           // a line standard error must hold
    };
    // The quiet cases show the limit of -q: it hides progress, but a sandbox that is left on the
    // server is still named, in a warning.
    const std::vector<Case> cases = {
        {.name = "stopped", .flags = {}, .stops = true, .code = 1, .deletes = 1, .err = "Removed sandbox sb1.\n"},
        {.name = "a 500 on the poll", .flags = {}, .pollStatus = 500, .code = 8, .deletes = 1,
         .err = "Removed sandbox sb1.\n"},
        {.name = "the start limit", .flags = {"--start-timeout", "30ms"}, .code = 7, .deletes = 1,
         .err = "Removed sandbox sb1.\n"},
        {.name = "a failed answer", .flags = {}, .create = sandbox("sb1", "failed", R"(,"error":"no room")"), .code = 6,
         .deletes = 1, .err = "Removed sandbox sb1.\n"},
        {.name = "quiet, the removal failing", .flags = {"-q"}, .stops = true, .deleteStatus = 500, .code = 1,
         .deletes = 1,
         .err = "Warning: could not remove sandbox sb1: DELETE /sandboxes/sb1: 500 x; `zelk sandbox rm sb1 --yes` removes it\n"},
        {.name = "--keep, stopped", .flags = {"--keep"}, .stops = true, .code = 1, .deletes = 0,
         .err = "Kept sandbox sb1 (zelk sandbox rm sb1 --yes removes it).\n"},
        {.name = "--keep -q, a 500", .flags = {"--keep", "-q"}, .pollStatus = 500, .code = 8, .deletes = 0,
         .err = "Warning: the sandbox sb1 is left on the server; `zelk sandbox rm sb1 --yes` removes it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the routes from the constructor, whose create answer is running and would
        // skip the wait, and sets the counts back to zero for the checks below.
        api.Reset();
        t.clear();
        std::stop_source stop;
        api.On("POST", "/sandboxes", Reply::json(201, c.create));
        // Pending a few times, then the way out of the case.
        std::atomic<int> polls{0};
        // The first two polls say pending, so the command is surely waiting when the third brings
        // the case's way out. After a stop the answer is still pending: the client learns of the
        // stop from its token, not from the server. With the 30ms limit, the wait may end before
        // the third poll.
        api.OnFunc("GET", "/sandboxes/sb1", [&](const test::Recorded&) {
            if (++polls < 3) return Reply::json(200, sandbox("sb1", "pending"));
            if (c.stops) stop.request_stop();
            if (c.pollStatus != 200) return Reply::json(c.pollStatus, R"({"message":"status lost"})");
            return Reply::json(200, sandbox("sb1", "pending"));
        });
        api.On("DELETE", "/sandboxes/sb1", Reply::json(c.deleteStatus, c.deleteStatus == 200 ? "" : R"({"message":"x"})"));
        std::vector<std::string> args = {"sandbox", "run", "--code", "print(1)"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(test::runStoppable(t, args, stop.get_token()), c.code) << t.errText();
        EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), c.deletes);
        // The code must not be sent to a sandbox that was never seen running.
        EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/run"), 0);
        EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText();
    }
}

// A stop while the throw-away sandbox is being made: the server may make it all the same. Its
// answer is still taken for a moment, and the sandbox it names removed; without an answer in that
// time, or after a second stop, the command says the sandbox may have been made. The long waits
// are never reached.
TEST_F(SandboxRunTest, AStopWhileTheSandboxIsMadeRemovesWhatTheAnswerNames) {
    using namespace std::chrono_literals;
    constexpr Duration kLong = 10min;
    // Nothing listens on this port, so following the redirect fails after the server has already
    // said that the sandbox was made.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/api/sandboxes/sb1";
    struct Case {
        const char* name;
        bool answers;      // 300 ms after the stop, or never
        Duration await;    // after the stop
        bool again;        // a second stop 200 ms after the first
        int code;
        int deletes;
        std::string err;
        std::string seeOther = "";  // the answer is a 303 to here
    };
    // The warnings differ by what is known. A 303 proves that the sandbox was created, even if its
    // target cannot be reached; with no answer at all, it may have been. Both end with 8, while an
    // answer in time ends with the 130 of a stop.
    const std::vector<Case> cases = {
        {"the answer in time", true, kLong, false, 130, 1, "Removed sandbox sb1.\n"},
        {"a 303 to the sandbox in time", true, kLong, false, 130, 1, "Removed sandbox sb1.\n", "/api/sandboxes/sb1"},
        {"a 303 to nowhere", true, kLong, false, 8, 0,
         "Warning: the sandbox was created, but the answer naming it was lost; `zelk sandbox ls` shows it\nError: POST ",
         nowhere},
        {"no answer in time", false, 300ms, false, 8, 0,
         "Warning: the sandbox may have been created; `zelk sandbox ls` shows whether it was\nError: POST "},
        {"a second stop", false, kLong, true, 8, 0,
         "Warning: the sandbox may have been created; `zelk sandbox ls` shows whether it was\nError: POST "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        t.clear();
        std::stop_source stop, again;
        std::atomic<bool> stopped{false};
        // The stop is requested inside the handler, so the POST has reached the server but has no
        // answer yet. The reply then comes 300 ms later, within the long wait after the stop.
        api.OnFunc("POST", "/sandboxes", [&](const test::Recorded&) {
            stop.request_stop();
            stopped = true;
            if (!c.seeOther.empty()) return Reply::json(303, "").header("Location", c.seeOther).delay(300ms);
            if (c.answers) return Reply::json(201, sandbox("sb1", "running")).delay(300ms);
            return Reply::json(201, "{}").delay(std::chrono::duration_cast<std::chrono::milliseconds>(kLong));  // no status, ever
        });
        api.On("DELETE", "/sandboxes/sb1", Reply::json(200, ""));
        // The target of the 303: the client follows it with a GET and learns the id from this
        // answer.
        api.On("GET", "/sandboxes/sb1", Reply::json(200, sandbox("sb1", "running")));
        // Runs in each case but makes the second stop just where the case asks for it. It holds
        // references to variables of this round, so it is joined before the round ends.
        std::thread second([&] {
            while (!stopped) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);
            if (c.again) again.request_stop();
        });
        t.app->AnswerAfterStop = c.await;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(test::runStoppable(t, {"sandbox", "run", "--code", "print(1)"}, stop.get_token(), again.get_token()),
                  c.code)
            << t.errText();
        second.join();
        // Here both the answer and the wait for it are ten minutes away, so an early end can come
        // only from the second stop.
        if (c.again) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the transfer's limit is a minute
        }
        // A create whose answer was lost must not be sent again, as that could make a second
        // sandbox.
        EXPECT_EQ(api.Count("POST", "/sandboxes"), 1);
        EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), c.deletes);
        EXPECT_EQ(api.Count("POST", "/sandboxes/sb1/run"), 0);
        EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText();
    }
}

// The same through Execute and real interrupts: the first Ctrl+C stops the command, the second
// ends the wait for the answer, long before the transfer's own limit would.
TEST_F(SandboxRunTest, ASecondInterruptEndsTheWaitForTheAnswer) {
    using namespace std::chrono_literals;
    std::atomic<bool> interrupted{false};
    std::thread second;
    // The first interrupt is sent from inside the handler, while the POST is open. If it cannot be
    // sent, the route answers at once, so that the run ends quickly and the test can be skipped.
    api.OnFunc("POST", "/sandboxes", [&](const test::Recorded&) {
        interrupted = platform::interruptSelf();
        if (!interrupted) return Reply::json(201, sandbox("sb1", "running"));  // skipped below, without a wait
        second = std::thread([] {
            std::this_thread::sleep_for(200ms);
            platform::interruptSelf();
        });
        return Reply::json(201, sandbox("sb1", "running")).delay(10min);
    });
    t.app->AnswerAfterStop = 10min;
    const auto start = std::chrono::steady_clock::now();
    const int code = t.run({"sandbox", "run", "--code", "print(1)"});
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread exists only if the first interrupt was sent. It is joined before the skip, since
    // destroying a thread that is still joinable ends the program.
    if (second.joinable()) second.join();
    if (!interrupted) GTEST_SKIP() << "no console to send Ctrl+C to";
    EXPECT_EQ(code, 8) << t.errText();
    EXPECT_LT(took, 30s);  // the client's own limit is a minute
    EXPECT_NE(t.errText().find("Warning: the sandbox may have been created; `zelk sandbox ls` shows whether it was\n"),
              std::string::npos)
        << t.errText();
}

TEST_F(SandboxRunTest, LanguageAndRuntimeChoice) {
    api.On("POST", "/sandboxes/sb1/run", Reply::pieces({{ev("exit", R"({"exit_code":0})")}}));
    files.write("a.tsx", "x");
    files.write("s.sh", "x");
    // The folder has a dot in its name and the file has none, so an extension looked for in the
    // whole path instead of the file name would be found here by mistake.
    std::filesystem::create_directories(test::fsPath(files.file("dir.d")));
    files.write("dir.d/noext", "x");
    struct Case {
        std::vector<std::string> args;
        Json runtime, language;
    };
    // A null means that the member is absent from the body. The language chooses a runtime unless
    // --runtime or --image is given: python with --runtime bun runs on bun, and with an image no
    // runtime is sent. Python is matched ignoring case but passed on as typed.
    const std::vector<Case> cases = {
        {{files.file("a.tsx")}, "nodejs", "typescript"},
        {{files.file("s.sh")}, nullptr, "bash"},
        {{files.file("dir.d/noext")}, nullptr, nullptr},
        {{"--code", "x", "--lang", "Python"}, "python", "Python"},
        {{"--code", "x", "--lang", "python", "--runtime", "bun"}, "bun", "python"},
        {{"--code", "x", "--lang", "python", "--image", "alpine"}, nullptr, "python"},
    };
    for (const auto& c : cases) {
        api.Reset();
        api.On("POST", "/sandboxes", Reply::json(201, sandbox("sb1", "running")));
        api.On("DELETE", "/sandboxes/sb1", Reply::json(200, ""));
        api.On("POST", "/sandboxes/sb1/run", Reply::pieces({{ev("exit", R"({"exit_code":0})")}}));
        std::vector<std::string> args = {"sandbox", "run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        t.clear();
        EXPECT_EQ(t.run(args), 0) << t.errText();
        Json create = body("POST", "/sandboxes"), run = body("POST", "/sandboxes/sb1/run");
        EXPECT_EQ(create.value("runtime", Json()), c.runtime) << c.args[0];
        EXPECT_EQ(run.value("language", Json()), c.language) << c.args[0];
    }
}

TEST_F(SandboxRunTest, StreamCutBeforeExitFailsAndStillRemoves) {
    api.On("POST", "/sandboxes/sb1/run",
           Reply::pieces({{ev("start", "{}")}, {ev("stdout", R"({"data":"partial"})")}}));
    // The text that came before the cut is kept, yet the run fails: without an exit event there is
    // no exit code to pass on.
    EXPECT_EQ(t.run({"sandbox", "run", "--code", "x"}), 1);
    EXPECT_EQ(t.outText(), "partial");
    EXPECT_NE(t.errText().find("POST /sandboxes/sb1/run: the event stream ended before the command exited"),
              std::string::npos)
        << t.errText();
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), 1);
}

// Output texts with an escape, a control character or a non-ASCII byte at every place of an
// eight-byte word come out as sent, as do plain texts of every length around a word.
TEST_F(SandboxRunTest, OutputTextsWithAndWithoutEscapes) {
    std::vector<Piece> pieces;
    std::string want;
    for (std::string special : {"\"", "\\", "\n", "\x1f", "\xC3\xA9", "<"}) {
        // Places 0 to 17 cover the front, the end and each spot in between of 17 letters, which
        // are two eight-byte words and one byte more. The two bytes of the accented letter also
        // fall on both sides of a word's edge, as at place 7.
        for (size_t at = 0; at <= 17; at++) {
            std::string text = std::string(17, 'a').insert(at, special);
            pieces.push_back({ev("stdout", Json::object({{"data", text}}).dump())});
            want += text;
        }
    }
    // Length 0 is an event with empty text, which must add nothing to the output.
    for (size_t n = 0; n <= 17; n++) {
        std::string text(n, 'b');
        pieces.push_back({ev("stdout", Json::object({{"data", text}}).dump())});
        want += text;
    }
    pieces.push_back({ev("exit", R"({"exit_code":0})")});
    api.On("POST", "/sandboxes/sb1/run", Reply::pieces(pieces));
    // With --sandbox the code runs in a sandbox that exists already, so the run route is the only
    // one used.
    EXPECT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb1"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), want);
}

TEST_F(SandboxRunTest, StreamErrors) {
    struct Case {
        Reply reply;
        int code;
        std::string msg;
    };
    // The error event arrives inside a stream that began with success, yet it is reported as a 502
    // and gives 8. A JSON answer where a stream was asked for is a failure too, even with status
    // 200.
    const std::vector<Case> cases = {
        {Reply::pieces({{ev("error", R"({"message":"boom","reason":"oom"})")}}), 8,
         "POST /sandboxes/sb1/run: 502 boom (oom)"},
        {Reply::json(200, "{}"), 1, "POST /sandboxes/sb1/run: expected an event stream, got application/json"},
        {Reply::json(409, R"({"message":"busy"})"), 1, "409 busy"},
        {Reply::pieces({{ev("stdout", "{bad")}}), 1, "decode stdout event: "},
    };
    for (const auto& c : cases) {
        api.On("POST", "/sandboxes/sb1/run", c.reply);
        t.clear();
        int got = t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb1"});
        // In this table 1 stands for a failure of any kind: those cases need just a code other
        // than 0, while the 8 is compared exactly.
        if (c.code != 1) EXPECT_EQ(got, c.code) << c.msg;
        else EXPECT_NE(got, 0);
        EXPECT_NE(t.errText().find(c.msg), std::string::npos) << t.errText();
    }
    // A sandbox given by the user is neither made nor removed by the run, not even when the run
    // fails.
    EXPECT_EQ(api.Count("POST", "/sandboxes"), 0);
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), 0);
}

TEST_F(SandboxRunTest, InterruptOnAHeldStreamGives130AndStillRemoves) {
    ZELK_NEEDS_INTERRUPT();
    // Keeps an interrupt that arrives outside the command's own handling from ending the test
    // process; put back after the run.
    auto old = std::signal(SIGINT, SIG_IGN);
    api.OnFunc("POST", "/sandboxes/sb1/run", [](const test::Recorded&) {
        // Sent from its own thread, since the handler must first return the reply that carries
        // tick.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            platform::interruptSelf();
        }).detach();
        // Held open until the client leaves: only the interrupt can end the run.
        return Reply::pieces({{ev("stdout", R"({"data":"tick\n"})")}}).hold();
    });
    EXPECT_EQ(t.run({"sandbox", "run", "--code", "x", "-q"}), 130);
    std::signal(SIGINT, old);
    EXPECT_EQ(t.outText(), "tick\n");
    EXPECT_EQ(t.errText(), "Interrupted; the command was stopped.\n");
    // The interrupt ends the run but not the clean-up: the removal must still be sent after the
    // stop.
    EXPECT_EQ(api.Count("DELETE", "/sandboxes/sb1"), 1);
}

TEST_F(SandboxRunTest, JsonInAGivenSandboxIsOneRequest) {
    // Both paths end in a.png. Outputs are saved under the last part of their path, so the two
    // meet in one file.
    api.On("POST", "/sandboxes/sb9/run",
           Reply::json(200, R"({"data":{"exit_code":2,"stdout":"x","outputs":[
               {"path":"/output/a.png","mime":"image/png","size":1,"data_base64":"YQ=="},
               {"path":"/output/sub/a.png","mime":"image/png","size":1,"data_base64":"Yg=="}]}})"));
    // Neither folder exists yet; the command has to make both.
    std::string dir = files.file("out/deep");
    EXPECT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb9", "--keep", "-o", "json",
                     "--outputs", dir}),
              2);
    EXPECT_EQ(api.Requests().size(), 1u);
    // With -o json no stream is asked for: the whole result comes in one answer.
    EXPECT_FALSE(body("POST", "/sandboxes/sb9/run").contains("stream"));
    Json out = Json::parse(t.outText());
    EXPECT_EQ(out["sandbox_id"], "sb9");
    EXPECT_EQ(out["kept"], true);
    EXPECT_EQ(out["result"]["exit_code"], 2);
    EXPECT_EQ(util::readFile(dir + "/a.png"), "b");  // the later output of the same name wins
    const std::string saved = "saved " + platform::joinPath(dir, "a.png") + " (image/png, 1 bytes)\n";
    // Both saves are reported, though the second replaced the first. Replacing is allowed here
    // because this same run wrote the file.
    EXPECT_EQ(t.errText(), saved + saved);
}

// An output the server names with letters outside ASCII and outside any one ANSI code page.
TEST_F(SandboxRunTest, OutputNamedOutsideASCII) {
    api.On("POST", "/sandboxes/sb9/run",
           Reply::json(200, R"({"data":{"exit_code":0,"outputs":[{"path":"/output/ünï 日本.png","data_base64":"YQ=="}]}})"));
    // The file is read back next, so a failed run has to end the test here.
    ASSERT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb9", "-o", "json", "--outputs", files.file("o")}), 0)
        << t.errText();
    EXPECT_EQ(util::readFile(files.file("o/ünï 日本.png")), "a");
}

#ifdef _WIN32
// A folder given in the system's device form is the folder it names: made part by part from its
// drive, not from "\\?".
TEST_F(SandboxRunTest, OutputsIntoAFolderGivenInTheDeviceForm) {
    api.On("POST", "/sandboxes/sb9/run",
           Reply::json(200, R"({"data":{"exit_code":0,"outputs":[{"path":"/output/a.png","data_base64":"YQ=="}]}})"));
    const std::string prefixes[] = {"\\\\?\\", "\\\\.\\", "//?/"};
    for (size_t i = 0; i < std::size(prefixes); i++) {
        const std::string& prefix = prefixes[i];
        // Each prefix gets a folder of its own, so that each run has to make it and cannot find
        // the one an earlier run left.
        const std::string made = files.file("o" + std::to_string(i) + "/deep");
        t.clear();
        ASSERT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb9", "-o", "json", "--outputs", prefix + made}), 0)
            << prefix << ": " << t.errText();
        // Read back without the prefix, which shows that both spellings lead to the same folder.
        EXPECT_EQ(util::readFile(made + "\\a.png"), "a") << prefix;
    }
}
#endif

TEST_F(SandboxRunTest, OutputNamesStayInsideTheDirectory) {
    // Taken by their last part, these paths give two dots, nothing, one dot and nothing: none of
    // them can name a file in the folder.
    for (const char* path : {"/output/..", "", "/output/.", "/"}) {
        // The extra pair of braces makes outputs an array holding one object; without it, the
        // member would be the object itself.
        api.On("POST", "/sandboxes/sb9/run",
               Reply::json(200, Json{{"data", {{"exit_code", 0}, {"outputs", {{{"path", path}, {"data_base64", "YQ=="}}}}}}}.dump()));
        t.clear();
        // The code itself ended with 0, so the 1 comes from the refused output alone.
        EXPECT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb9", "-o", "json", "--outputs",
                         files.file("o")}),
                  1);
        EXPECT_NE(t.errText().find(std::string("output ") + path + ": not a file name"), std::string::npos)
            << t.errText();
    }
}

// The names of outputs come from the server: a file that was in the directory before the run
// is never written over, not even through a link; what was saved before that stays.
TEST_F(SandboxRunTest, OutputsNeverReplaceAFileTheRunDidNotWrite) {
    // The new file stands first on purpose: outputs are saved in the order sent, so it is already
    // written when .bashrc is refused.
    api.On("POST", "/sandboxes/sb9/run",
           Reply::json(200, R"({"data":{"exit_code":0,"outputs":[
               {"path":"/output/new.png","mime":"image/png","size":1,"data_base64":"YQ=="},
               {"path":"/output/.bashrc","mime":"image/png","size":1,"data_base64":"Yg=="}]}})"));
    const std::string dir = files.file("o");
    std::filesystem::create_directories(test::fsPath(dir));
    // Holds a pipe in that case alone; the checks below use it to tell which case they are in.
    std::optional<test::OutputPipe> pipe;
    std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a file", [&] { util::writeFile(dir + "/.bashrc", "mine", 0644); }},
    };
#ifndef _WIN32
    // The link leads to a file outside the output folder, so a write that followed it would change
    // the target and leave the link as it was.
    cases.emplace_back("a link", [&] {
        util::writeFile(files.file("target"), "mine", 0644);
        std::filesystem::create_symlink(test::fsPath(files.file("target")), test::fsPath(dir + "/.bashrc"));
    });
    // A pipe with a reader would take the output as a stream: only the writer's own refusal of
    // a name that exists stops it (Windows names its pipes outside any folder).
    cases.emplace_back("a pipe", [&] { pipe.emplace(dir, test::OutputPipe::Reader::All, ".bashrc"); });
#endif
    for (const auto& [name, setUp] : cases) {
        SCOPED_TRACE(name);
        // The pipe of the round before must be closed before its folder is removed, and the empty
        // optional tells the checks that this round has none.
        pipe.reset();
        std::filesystem::remove_all(test::fsPath(dir));
        std::filesystem::create_directories(test::fsPath(dir));
        setUp();
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "run", "--code", "x", "--sandbox", "sb9", "-o", "json", "--outputs", dir}), 1);
        EXPECT_EQ(t.errText(), "saved " + platform::joinPath(dir, "new.png") + " (image/png, 1 bytes)\nError: output /output/.bashrc: " +
                                   platform::joinPath(dir, ".bashrc") +
                                   " already exists: save the outputs into another directory, or remove it\n");
        EXPECT_EQ(util::readFile(dir + "/new.png"), "a");
        if (pipe) {
            // The reader takes whatever is written, so an empty text proves that not one byte went
            // into the pipe.
            EXPECT_EQ(pipe->taken(), "");
        } else {
            // For the link, the target is read, as that is where a write through it would have
            // landed.
            EXPECT_EQ(util::readFile(std::string(name) == "a file" ? dir + "/.bashrc" : files.file("target")), "mine");
        }
    }
    pipe.reset();
}

}  // namespace
}  // namespace zelk
