// The supply-chain client: the scan wait's progress and endings, the deployment answer, the SBOM
// request and the escaping of ids in paths.
#include <gtest/gtest.h>

#include <sstream>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/security/security.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"

using namespace zelk::api;
using namespace std::chrono_literals;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Paths are built from the ID "v1" while messages name the label "v7", so keeping the two
// different shows which one the client used where.
struct SecurityClient : zelk::test::ApiTest {
    Version v7 = [] {
        Version v;
        v.ID = "v1";
        v.Label = "v7";
        return v;
    }();

    // Both arguments are pasted into the JSON as they are, so they must not hold characters that
    // JSON would need escaped.
    Reply report(const std::string& status, const std::string& error = "") {
        return Reply::json(200, R"({"data":{"version":{"id":"v1","label":"v7"},"report":{"id":"r1","status":")" +
                                    status + R"(","error":")" + error + "\"}}}");
    }
};

}  // namespace

TEST_F(SecurityClient, WaitReportsEachNewStatusAndEndsWhenSettled) {
    // The repeated "pending" reaches the progress callback once, and the closing "completed" is
    // returned rather than reported. Four answers therefore give two progress entries but four
    // requests.
    api.OnSeq("GET", "/projects/p1/versions/v1/security",
              {report("pending"), report("pending"), report("running"), report("completed")});
    std::vector<std::string> seen;
    WaitOptions o{.Interval = 1ms, .Progress = [&](const std::string& s) { seen.push_back(s); }};
    auto v = WaitSecurityReport(client, {}, "p1", v7, o);
    EXPECT_EQ(v.Report->Status, "completed");
    EXPECT_EQ(seen, (std::vector<std::string>{"pending", "running"}));
    EXPECT_EQ(api.Count("GET", "/projects/p1/versions/v1/security"), 4);

    // The reset clears the four requests counted above, so the count of 1 below belongs to this
    // wait alone. A version without a report is an ending too: the wait returns at once with
    // Report empty.
    api.Reset();
    api.On("GET", "/projects/p1/versions/v1/security", Reply::json(200, R"({"data":{"version":{"id":"v1"}}})"));
    EXPECT_FALSE(WaitSecurityReport(client, {}, "p1", v7, o).Report);
    EXPECT_EQ(api.Count("GET", "/projects/p1/versions/v1/security"), 1);
}

TEST_F(SecurityClient, WaitEndings) {
    std::optional<VersionSecurity> last;
    api.On("GET", "/projects/p1/versions/v1/security", report("failed", "scanner crashed"));
    try {
        // The last argument receives the final answer even though the call throws, so a caller can
        // still show the failed report.
        WaitSecurityReport(client, {}, "p1", v7, {.Interval = 1ms}, &last);
        FAIL() << "no error";
    } catch (const FailedError& e) {
        EXPECT_STREQ(e.what(), "supply-chain run of v7 failed: scanner crashed");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Report->Status, "failed");

    api.On("GET", "/projects/p1/versions/v1/security", report("failed"));
    // With an empty error text the status itself becomes the reason, hence "failed: failed". The
    // inner catch checks the message and rethrows, because EXPECT_THROW sees only the type.
    EXPECT_THROW(
        try { WaitSecurityReport(client, {}, "p1", v7, {.Interval = 1ms}); } catch (const FailedError& e) {
            EXPECT_STREQ(e.what(), "supply-chain run of v7 failed: failed");
            throw;
        },
        FailedError);

    api.On("GET", "/projects/p1/versions/v1/security", report("running"));
    try {
        // The limit passes during the pause after the first answer.
        WaitSecurityReport(client, {}, "p1", v7, {.Timeout = 500ms, .Interval = 1h}, &last);
        FAIL() << "no error";
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.Last, "running");
        EXPECT_EQ(e.What, "the supply-chain report of v7");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Report->Status, "running");

    // Stopping the command ends the wait with the cancellation, not a time-out.
    std::stop_source stop;
    // The stop is requested before the wait begins, and the fake answer stays at "running", so no
    // settled report can end this wait.
    stop.request_stop();
    EXPECT_THROW(WaitSecurityReport(client, stop.get_token(), "p1", v7, {.Interval = 1ms}), zelk::CanceledError);
}

TEST_F(SecurityClient, DeploymentAnswerAndEscapedIds) {
    // The slash inside "d/1" must travel as %2F, or it would split the id into two path segments.
    api.On("GET", "/projects/p%201/deployments/d%2F1/security",
           Reply::json(200, R"({"data":{"deployment_id":"d/1","version":null,"report":{"id":"r1","status":"completed"}}})"));
    auto v = DeploymentSecurityReport(client, {}, "p 1", "d/1");
    // A null version reads as a Version with an empty ID, while the absent decision stays an unset
    // optional.
    EXPECT_EQ(v.Version.ID, "");
    EXPECT_EQ(v.Report->ID, "r1");
    EXPECT_FALSE(v.Decision);
    EXPECT_EQ(api.Requests().back().Path, "/projects/p%201/deployments/d%2F1/security");

    // An answer without `data` is an empty record.
    api.On("GET", "/projects/p1/security", Reply::json(200, R"({"versions":[{"id":"v1"}]})"));
    // The top-level "versions" is ignored because the record is read from `data`. Written back as
    // JSON, empty lists stay as [] and the unset Region is left out.
    auto o = ProjectSecurity(client, {}, "p1");
    EXPECT_TRUE(o.Versions.empty());
    EXPECT_FALSE(o.Region);
    EXPECT_EQ(zelk::Json(o).dump(), R"({"versions":[],"deployments":[]})");
}

TEST_F(SecurityClient, SBOMRequests) {
    api.On("GET", "/projects/p1/versions/v1/sbom", Reply::text(200, "{\"spdx\":1}", "application/spdx+json"));
    // An empty format sends no query at all, rather than "format=". The Accept header is the same
    // either way.
    for (const std::string format : {"", "cyclonedx-json"}) {
        std::ostringstream out;
        Download d{.W = &out};
        DownloadSBOM(client, {}, "p1", "v1", format, d);
        EXPECT_EQ(out.str(), "{\"spdx\":1}");
        EXPECT_EQ(d.Bytes, 10);
        const auto r = api.Requests().back();
        EXPECT_EQ(r.RawQuery, format.empty() ? "" : "format=cyclonedx-json");
        EXPECT_EQ(r.Header("Accept"), "application/spdx+json, application/vnd.cyclonedx+json, application/json");
    }
}
