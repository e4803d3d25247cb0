// `sandbox metrics` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Takes the command through its two outputs: labelled lines built from JSON, and Prometheus text
// passed through byte for byte. It also checks the parameters sent, the flags refused without a
// request, and a denied request. Replies and recorded requests stay in api for the whole test, so
// later steps build on earlier ones.
TEST_F(SandboxAdminTest, MetricsLinesAndPrometheus) {
    api.On("GET", "/sandbox-metrics",
           Reply::json(200, R"({"data":{"window":"24h","active":4,"warm":2,"pool":{"hits":7,"misses":1,"hit_rate":0.875},
               "starts":{"pool_hit":7,"cold":1},"start_time":{"pool_hit":{"count":2,"sum_ms":301},"cold":{"count":0,"sum_ms":9}}}})"));
    EXPECT_EQ(t.run({"sandbox", "metrics"}), 0);
    // The rate 0.875 prints as 87.5 %. Averages are sum_ms over count: 301 / 2 is 150.5 and prints
    // as 150, while a count of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(t.outText(),
              "Window:               24h\n"
              "Active sandboxes:     4\n"
              "Warm sandboxes:       2\n"
              "Warm pool:            7 hits, 1 misses, hit rate 87.5 %\n"
              "Starts from a pool:   7, 150 ms on average\n"
              "Cold starts:          1, 0 ms on average\n");
    auto r = api.Last();
    // The default window is sent explicitly; region and all_tenants are left out unless asked for.
    EXPECT_EQ(r.Params("window"), std::vector<std::string>{"24h"});
    EXPECT_TRUE(r.Params("region").empty());
    EXPECT_TRUE(r.Params("all_tenants").empty());

    // --region takes a name, which this route maps to an id: eu-1 goes out as r9.
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r9","name":"eu-1"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--window", "", "--region", "eu-1", "--all-organizations"}), 0);
    r = api.Last();
    EXPECT_TRUE(r.Params("window").empty());
    EXPECT_EQ(r.Params("region"), std::vector<std::string>{"r9"});
    EXPECT_EQ(r.Params("all_tenants"), std::vector<std::string>{"1"});

    // Bytes a text reader could change: no final line end, a carriage return, a NUL.
    const std::string prom = std::string("# HELP zelk_sandbox_active x\r\nzelk_sandbox_active 4\n\0tail", 55);
    // The explicit length above carries the string past its NUL; built from the literal alone it
    // would stop there.
    api.On("GET", "/sandbox-metrics/prometheus", Reply::text(200, prom, "text/plain; version=0.0.4"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--prometheus", "--region", ""}), 0);
    EXPECT_EQ(t.outText(), prom);
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(api.Last().Header("Accept"), "text/plain");

    size_t sent = api.Requests().size();
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"--prometheus", "-o", "json", "--window", "7d"}, "--prometheus prints the Prometheus text format; leave out -o"},
        {{"--prometheus", "--window", "24h"}, "--prometheus takes no --window, --region or --all-organizations"},
        {{"--prometheus", "--all-organizations"}, "--prometheus takes no --window, --region or --all-organizations"},
        {{"--window", "2d"}, "--window must be 1h, 24h, 7d or 30d"},
        {{"--window", "24H"}, "--window must be 1h, 24h, 7d or 30d"},
    };
    // An explicit --window 24h is refused with --prometheus although it equals the default, 24H
    // fails because case matters, and in the first row the -o complaint wins over the --window
    // one.
    for (const auto& [flags, refusal] : refusals) {
        std::vector<std::string> args = {"sandbox", "metrics"};
        args.insert(args.end(), flags.begin(), flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << refusal;
        EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + refusal);
    }
    EXPECT_EQ(api.Requests().size(), sent);

    // Replaces the earlier reply for this route; a 403 gives exit code 3.
    api.On("GET", "/sandbox-metrics/prometheus", Reply::json(403, R"({"message":"denied"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--prometheus"}), 3);
    EXPECT_EQ(t.outText(), "");
}

}  // namespace
}  // namespace zelk
