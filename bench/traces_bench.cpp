// `zelk traces get` on a trace of 10,000 spans (about 10 MB, attribute maps on every span) and
// `zelk traces` on a search of 200 summaries, each beside `curl -s URL | jq .` on the same
// address in the same run. Every side runs as a child process so its peak memory is its own
// (for the pipe, the larger of curl and jq, as /usr/bin/time -v counts it). Targets for the trace:
// at most 0.6x the peer's time, and a peak memory no larger than the peer's.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"
#include "util/json.hpp"

namespace {

// The spans, the route and the command line all use this id, so they have to agree. It has 32
// characters; searchAnswer keeps the first 28 and appends four digits of its own.
const std::string kTraceID = "4bf92f3577b34da6a3ce929d0e0e4736";

// The values depend on i alone, so every run serves the same answer. The 502 falls on every 50th
// i, the same spans that traceAnswer marks as errors. The user ids do not repeat within the trace,
// as 7919 shares no factor with 100000: i = 13 gives 102947 % 100000, so usr_2947.
zelk::Json attrs(int i) {
    return {
        {"http.request.method", i % 3 ? "GET" : "POST"},
        {"http.route", "/api/v1/orders/{order_id}/items/" + std::to_string(i % 97)},
        {"http.response.status_code", i % 50 ? 200 : 502},
        {"url.full", "https://shop.example.com/api/v1/orders/" + std::to_string(100000 + i) + "/items?expand=price"},
        {"server.address", "shop.internal.svc.cluster.local"},
        {"db.system", "postgresql"},
        {"db.statement", "SELECT id, sku, quantity, price_cents FROM order_items WHERE order_id = $1 AND tenant = $2"},
        {"user.id", "usr_" + std::to_string(i * 7919 % 100000)},
        {"cache.hit", i % 2 == 0},
        {"retry.count", i % 4},
        {"thread.name", "worker-" + std::to_string(i % 16)},
        {"feature.flags", zelk::Json::array({"checkout-v2", "fast-tax"})},
    };
}

std::string traceAnswer() {
    zelk::Json spans = zelk::Json::array();
    for (int i = 0; i < 10000; i++) {
        // Each span but the first hangs under an earlier one, four to a parent: spans 1 to 4 under
        // span 0, then 5 to 8 under span 1, since (5 - 1) / 4 = 1. The nanosecond times are texts;
        // they lie above 2^53, where a reader that keeps numbers as doubles would round them.
        spans.push_back({
            {"trace_id", kTraceID},
            {"span_id", "span" + std::to_string(1000000 + i)},
            {"parent_span_id", i ? "span" + std::to_string(1000000 + (i - 1) / 4) : ""},
            {"name", i % 5 ? "SELECT order_items" : "GET /api/v1/orders/{order_id}"},
            {"kind", i % 5 ? "client" : "server"},
            {"service", i % 5 ? "orders-db" : "shop"},
            {"scope", "io.opentelemetry.instrumentation"},
            {"start_ns", std::to_string(1790856000000000000LL + i * 1000LL)},
            {"end_ns", std::to_string(1790856000000500000LL + i * 1000LL)},
            {"status", {{"code", i % 50 ? "ok" : "error"}, {"message", i % 50 ? "" : "upstream answered 502"}}},
            {"attributes", attrs(i)},
            {"resource", {{"service.name", "shop"}, {"k8s.pod.name", "shop-7f9c-" + std::to_string(i % 3)}}},
            {"start_offset_ms", i * 0.125},
            {"duration_ms", 0.5 + i % 100},
            {"depth", i ? 1 + (i % 6) : 0},
        });
    }
    // The counts are written by hand and must follow the loop above: 10000 spans, of which every
    // 50th is an error, so 200.
    zelk::Json data = {{"trace_id", kTraceID},
                       {"start", "2026-10-01T12:00:00Z"},
                       {"start_ms", 1790856000000LL},
                       {"end_ms", 1790856001250LL},
                       {"duration_ms", 1250.5},
                       {"span_count", 10000},
                       {"error_count", 200},
                       {"services", {"shop", "orders-db"}},
                       {"spans", std::move(spans)}};
    return zelk::Json({{"data", std::move(data)}}).dump();
}

std::string searchAnswer() {
    zelk::Json traces = zelk::Json::array();
    for (int i = 0; i < 200; i++) {
        // 1000 + i has four digits for all 200 rows, so each id is distinct and as long as a real
        // one: i = 5 ends in 1005.
        traces.push_back({{"trace_id", kTraceID.substr(0, 28) + std::to_string(1000 + i)},
                          {"root_service", "shop"},
                          {"root_name", "GET /api/v1/orders/{order_id}"},
                          {"start_ms", 1790856000000LL + i * 1000},
                          {"duration_ms", 12.5 + i},
                          {"status_code", i % 10 ? 200 : 502},
                          {"path", "/api/v1/orders/" + std::to_string(i)},
                          {"cold_start", i % 20 == 0},
                          {"error", i % 10 == 0},
                          {"matched", 1},
                          {"spans", {{{"span_id", "s1"}, {"duration_ms", 3.5}, {"attributes", attrs(i)}}}}});
    }
    return zelk::Json({{"data", {{"traceql", "{}"}, {"from", 1}, {"to", 2}, {"traces", std::move(traces)}}}}).dump();
}

// Starts as met, and report can only turn it false, so one missed case decides the exit code.
struct Result {
    bool met = true;
};

// The targets apply to the big answer; on a small one both sides time little but their start.
void report(Result& res, const char* what, const bench::Compared& c, bool gated) {
    const bench::Run &ours = c.ours, &peer = c.peer;
    // The median of the pairs' ratios, which need not equal the quotient of the two times printed
    // beside it. Peer times 1.0, 2.0, 4.0 and ours 0.8, 0.9, 2.4 give ratios 0.8, 0.45, 0.6 and so
    // 0.6, while the medians 0.9 and 2.0 would give 0.45.
    double ratio = c.ratio;
    // Both limits must hold: a ratio of 0.5 with a higher peak than the peer's is still a miss. An
    // ungated case counts as met whatever it measured.
    bool met = !gated || (ratio <= 0.6 && ours.maxRssKB <= peer.maxRssKB);
    std::printf("  %-24s %.3f s  peak %6.1f MB | curl|jq %.3f s  peak %6.1f MB | %.2fx", what,
                ours.seconds, ours.maxRssKB / 1024.0, peer.seconds, peer.maxRssKB / 1024.0, ratio);
    if (gated) std::printf(" (<= 0.6x), peak <= curl|jq's: %s", met ? "met" : "MISSED");
    std::printf("\n");
    res.met = res.met && met;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string trace = traceAnswer(), search = searchAnswer();
    zelk::test::FakeAPI api;
    // The environment names the project shop, while the trace routes below carry its id p1; this
    // listing connects the two.
    api.On("GET", "/projects", zelk::test::Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
    // With a charset the test server sends the answers as they are: compressing 10 MB on every
    // request would time the server, not the client.
    const std::string type = "application/json; charset=utf-8";
    api.On("GET", "/projects/p1/traces/" + kTraceID, zelk::test::Reply::text(200, trace, type));
    api.On("GET", "/projects/p1/traces", zelk::test::Reply::text(200, search, type));

    if (argc == 2 && std::string(argv[1]) == "--serve") {  // for looking into one side by hand
        std::printf("ZELK_API_URL=%s ZELK_PROJECT=shop ZELK_TOKEN=tok\n", api.URL().c_str());
        // pause blocks until a signal comes, so without the flush the line could stay in the
        // buffer when stdout is a pipe or a file.
        std::fflush(stdout);
        pause();
        return 0;
    }
    // This program never writes the file; it only removes whatever a child may have left there.
    // The pid keeps two benches running at once apart.
    auto cfg = std::filesystem::temp_directory_path() / ("zelk-bench-" + std::to_string(getpid()) + ".yaml");
    // spawn hands each child this process's environment as it is at that moment, so all of this
    // must be set before the first compare. The 1 replaces values the caller's shell already had.
    setenv("ZELK_CONFIG", cfg.c_str(), 1);
    setenv("ZELK_API_URL", api.URL().c_str(), 1);
    setenv("ZELK_TOKEN", "tok", 1);
    setenv("ZELK_PROJECT", "shop", 1);
    unsetenv("ZELK_CONTEXT");

    const std::string zelk = ZELK_BINARY;
    const std::string traceURL = api.APIURL() + "/projects/p1/traces/" + kTraceID;
    const std::string searchURL = api.APIURL() + "/projects/p1/traces";
    // The pipe needs a shell. The single quotes keep that shell from reading characters of the URL
    // as its own syntax, so the URL must not hold a single quote itself.
    auto peer = [](const std::string& url) {
        return std::vector<std::string>{"sh", "-c", "curl -s -f -H 'Authorization: Bearer tok' '" + url + "' | jq ."};
    };

    // The 10000, the 200 and the 3 are plain text here; change them together with the loops above
    // and the count given to compare.
    std::printf("traces: a trace of 10000 spans (%.1f MB) and a search of 200 summaries (%.1f KB), medians of 3 runs in turn, largest peak\n",
                trace.size() / 1048576.0, search.size() / 1024.0);
    Result res;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string url;
        bool gated;
    };
    const Case cases[] = {
        {"traces get (table)", {zelk, "traces", "get", kTraceID}, traceURL, true},
        {"traces get -o json", {zelk, "traces", "get", kTraceID, "-o", "json"}, traceURL, true},
        {"traces (search, table)", {zelk, "traces"}, searchURL, false},
    };
    for (const auto& c : cases) {
        // Three counted pairs after one uncounted pair make four runs of each side per case, the
        // peer first in each pair. spawn sends standard output to /dev/null by default, so neither
        // side's time includes a terminal.
        bench::Compared m = bench::compare(3, [&] { return bench::spawn(peer(c.url)); },
                                           [&] { return bench::spawn(c.args); });
        // On failure m holds the runs of the pair that failed, so the two flags tell which side it
        // was. The remaining cases are not run.
        if (!m.ok) {
            std::fprintf(stderr, "%s failed (curl|jq %d, zelk %d)\n", c.what, m.peer.ok, m.ours.ok);
            std::filesystem::remove(cfg);
            return 1;
        }
        report(res, c.what, m, c.gated);
    }
    std::filesystem::remove(cfg);
    return res.met ? 0 : 1;
}
