// The wait for a region's global DNS server: settled states, progress on changes only, the
// failure's last line, the limit and Ctrl+C; the region requests and their 404.
#include <gtest/gtest.h>

#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/global/global_dns.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"

using namespace zelk;
using test::Reply;

namespace {

struct GlobalDnsFixture : test::ApiFixture {
    GlobalDnsFixture() : ApiFixture(Once) {}
    std::vector<std::string> progress;
    // The callback holds a pointer to the fixture, so the options must not be used after the
    // fixture is gone. The 1 ms pause keeps waits with several reads short.
    api::WaitOptions opts() {
        return {.Interval = std::chrono::milliseconds(1),
                .Progress = [this](const std::string& s) { progress.push_back(s); }};
    }
};

// The message is pasted into the JSON unescaped, so callers must escape it themselves: a line
// break has to be written as \\n in the C++ text to arrive as a JSON escape.
Reply server(const std::string& status, const std::string& message = "") {
    return Reply::json(200, R"({"data":{"region_id":"r1","region_name":"eu-1","status":")" + status +
                                R"(","status_message":)" + "\"" + message + "\"" + R"(,"eligible":true}})");
}

}  // namespace

// A server that is settled at the first read costs one request and reports no progress. Here
// disabled ends the wait just as ready does, without an error.
TEST(WaitRegionGlobalDNS, SettlesAndReportsChanges) {
    GlobalDnsFixture f;
    f.api.On("GET", "/knative-regions/r1/global-dns", server("ready"));
    auto s = api::WaitRegionGlobalDNS(f.client, {}, "r1", "eu-1", f.opts());
    EXPECT_EQ(s.Server.Status, "ready");
    EXPECT_TRUE(s.Eligible);
    EXPECT_EQ(f.api.Count("GET", "/knative-regions/r1/global-dns"), 1);
    EXPECT_TRUE(f.progress.empty());

    // A second fixture, so that the progress list and the request count start from zero. Three
    // reads of installing give one progress entry, and the final status is not reported.
    GlobalDnsFixture g;
    g.api.OnSeq("GET", "/knative-regions/r1/global-dns",
                {server("installing"), server("installing"), server("installing"), server("disabled")});
    EXPECT_EQ(api::WaitRegionGlobalDNS(g.client, {}, "r1", "eu-1", g.opts()).Server.Status, "disabled");
    EXPECT_EQ(g.progress, std::vector<std::string>{"installing"});
    EXPECT_EQ(g.api.Count("GET", "/knative-regions/r1/global-dns"), 4);
}

TEST(WaitRegionGlobalDNS, ErrorReportsTheLastLine) {
    GlobalDnsFixture f;
    // uninstalling keeps the wait going, error ends it. The message has three lines, and only the
    // last one, without its blanks, goes into the exception: "pod crashed: OOM".
    f.api.OnSeq("GET", "/knative-regions/r1/global-dns",
                {server("uninstalling"), server("error", "helm failed\\n  retrying\\n  pod crashed: OOM  ")});
    // Filled with the latest state even when the wait throws, so a caller can still show what the
    // server last said.
    std::optional<api::RegionGlobalDNS> last;
    try {
        api::WaitRegionGlobalDNS(f.client, {}, "r1", "eu-1", f.opts(), &last);
        FAIL() << "no error";
    } catch (const api::FailedError& e) {
        // The text uses the region's name, eu-1, while the requests go by its id, r1.
        EXPECT_STREQ(e.what(), "global DNS of region eu-1 failed: pod crashed: OOM");
        EXPECT_EQ(e.Status, "error");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Server.Status, "error");
}

TEST(WaitRegionGlobalDNS, LimitGivesTimeoutAndCtrlCTheCancellation) {
    GlobalDnsFixture f;
    f.api.On("GET", "/knative-regions/r1/global-dns", server("installing"));
    auto o = f.opts();
    o.Interval = std::chrono::minutes(1);  // the limit ends the pause after the first read
    o.Timeout = std::chrono::seconds(2);  // room for the first read on a busy machine
    std::optional<api::RegionGlobalDNS> last;
    try {
        api::WaitRegionGlobalDNS(f.client, {}, "r1", "eu-1", o, &last);
        FAIL() << "no error";
    } catch (const api::TimeoutError& e) {
        EXPECT_EQ(std::string(e.what()), "timed out after 2s waiting for global DNS of eu-1 (last status: installing)");
    }
    // One read took place before the limit, and its state must reach the caller together with the
    // timeout.
    EXPECT_TRUE(last.has_value());

    std::stop_source stop;
    std::jthread interrupt([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.request_stop();
    });
    // The limit now lies far beyond the stop at 30 ms, and the pause is still a minute, so the
    // stop has to cut the wait short and must surface as a cancellation.
    o.Timeout = std::chrono::minutes(1);
    EXPECT_THROW(api::WaitRegionGlobalDNS(f.client, stop.get_token(), "r1", "eu-1", o), CanceledError);
}

// Checks the paths and bodies of the region requests, including the escaping of a blank in the
// region id, "r 1" to r%201.
TEST(RegionGlobalDNS, RequestsAndTheirMissingEndpoint) {
    GlobalDnsFixture f;
    f.api.On("POST", "/knative-regions/r%201/global-dns", server("installing"));
    f.api.On("PUT", "/knative-regions/r1/global-dns/geoip", server("ready"));
    f.api.On("POST", "/knative-regions/r1/global-dns/geoip/reload", server("ready"));
    EXPECT_EQ(api::EnableRegionGlobalDNS(f.client, {}, "r 1").Server.Status, "installing");
    // An empty address is left out of the body, so the default source is sent alone; with the
    // source "url" both members go out.
    api::SetRegionGeoIP(f.client, {}, "r1", "default", "");
    EXPECT_EQ(f.api.Last().Body, R"({"source":"default"})");
    api::SetRegionGeoIP(f.client, {}, "r1", "url", "https://geo.example/db.mmdb");
    EXPECT_EQ(f.api.Last().Body, R"({"source":"url","url":"https://geo.example/db.mmdb"})");
    api::ReloadRegionGeoIP(f.client, {}, "r1");

    // No route was registered for switching the server off, so the fake's answer to an unknown
    // route has to come back as ErrNotSupported.
    try {
        api::DisableRegionGlobalDNS(f.client, {}, "r1");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(is(e, api::ErrNotSupported));
    }
}
