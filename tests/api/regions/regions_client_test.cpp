// The region records, the region and Knative client operations and the region waits, against
// the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/regions/knative.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/wait.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using namespace zelk::api;
using test::errorText;
using test::FakeAPI;
using test::Reply;
using namespace std::chrono_literals;

namespace {

using zelk::test::J;

using RegionsClientFixture = test::ApiFixture;

// The second argument names the record in errors, which then start with "decode region: ".
RegionDetail decodeDetail(const std::string& body) { return decodeData<RegionDetail>(body, "region"); }

// The members are pasted in as raw JSON after a comma, so at least one must be given; an empty
// text would leave a trailing comma and an answer that does not parse.
Reply regionReply(const std::string& members) {
    return Reply::json(200, R"({"data":{"id":"r1","name":"eu-1",)" + members + "}}");
}

}  // namespace

TEST(RegionRecords, DetailOddShapes) {
    struct Case {
        const char* name;
        std::string body;
        bool hasSettings;
        size_t workers;
        std::string id;
    };
    // Settings that are no object and workers that are no list of texts read as absent instead of
    // failing the region. In the last row the outer object has an id of its own, so it is taken as
    // the record and the data member is not unwrapped. Rows 0 and 3 are used again by index below,
    // so the order matters.
    const Case cases[] = {
        {"settings list, workers null",
         R"({"data":{"id":"r1","knative_settings":[],"selected_workers":null}})", false, 0, "r1"},
        {"settings null, workers object",
         R"({"data":{"id":"r1","knative_settings":null,"selected_workers":{"a":1}}})", false, 0, "r1"},
        {"settings text, workers of numbers",
         R"({"data":{"id":"r1","knative_settings":"x","selected_workers":[1,2]}})", false, 0, "r1"},
        {"settings object, workers list",
         R"({"data":{"id":"r1","knative_settings":{"request_timeout":600},"selected_workers":["n1","n2"]}})",
         true, 2, "r1"},
        {"own id wins over data", R"({"id":"top","data":{"id":"inner"}})", false, 0, "top"},
    };
    for (const auto& c : cases) {
        RegionDetail d = decodeDetail(c.body);
        EXPECT_EQ(d.KnativeSettings.has_value(), c.hasSettings) << c.name;
        EXPECT_EQ(d.SelectedWorkers.size(), c.workers) << c.name;
        EXPECT_EQ(d.Region.ID, c.id) << c.name;
    }
    RegionDetail d = decodeDetail(cases[3].body);
    EXPECT_EQ(d.KnativeSettings->at("request_timeout"), Json(600));

    // Always-written keys stay, empty ones go; the row's keys come first.
    Json written = decodeDetail(cases[0].body);
    // The settings key is missing because the list sent for it was read as unset, while the
    // workers, sent as null, are still written as [].
    EXPECT_EQ(written.dump(),
              R"({"id":"r1","name":"","is_active":false,"is_demo":false,"has_kubeconfig":false,)"
              R"("selected_workers":[],"worker_count":0,"has_serving":false,"has_registry":false,"is_migrating":false})");
    // The leniency does not reach the id: a number there fails the whole record.
    EXPECT_NE(errorText([] { decodeDetail(R"({"data":{"id":5}})"); }).find("decode region: "), std::string::npos);
}

TEST(RegionRecords, NodeLabelsAsPlainTexts) {
    auto node = [](const std::string& labels) { return Json::parse(R"({"name":"n1","labels":)" + labels + "}").get<RegionNode>(); };
    // Label values that are not text are turned into text instead of failing the node: 2 gives
    // "2", 1e21 gives "1e+21" with its plus sign, and null gives "<nil>" instead of dropping the
    // key.
    RegionNode n = node(R"({"a":"a","b":2,"c":true,"d":1.5,"e":1e21,"f":null})");
    ASSERT_TRUE(n.Labels);
    EXPECT_EQ(*n.Labels, (std::map<std::string, std::string>{
                             {"a", "a"}, {"b", "2"}, {"c", "true"}, {"d", "1.5"}, {"e", "1e+21"}, {"f", "<nil>"}}));
    // A list or null leaves the labels unset, which is not the same as an empty map, and the dump
    // below then has no labels key.
    EXPECT_FALSE(node("[]").Labels);
    EXPECT_FALSE(node("null").Labels);
    EXPECT_EQ(Json(node("[]")).dump(),
              R"({"name":"n1","status":"","cpu_m":0,"memory_mb":0,"available_cpu_m":0,"available_memory_mb":0,"is_selected":false})");
}

TEST(RegionClient, LifecycleRequests) {
    RegionsClientFixture f;
    f.api.On("POST", "/knative-regions", regionReply(R"("is_active":true)"));
    // The fake is keyed by the path as sent, still escaped, so the answer is registered under
    // a%2Fb.
    f.api.On("GET", "/knative-regions/a%2Fb", regionReply(R"("worker_count":3)"));
    f.api.On("POST", "/knative-regions/preview-nodes", Reply::json(200, "{}"));
    f.api.On("POST", "/knative-regions/check-namespace-preview", Reply::json(200, R"({"exists":true})"));
    f.api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "apiVersion: v1\n", "application/x-yaml"));
    f.api.On("PUT", "/knative-regions/r1", regionReply(R"("region_status":"")"));
    f.api.On("POST", "/knative-regions/r1/workers",
             Reply::json(200, R"({"message":"ok","total_cpu_m":4000,"total_memory_mb":8192})"));

    RegionDetail created = CreateRegion(f.client, f.ctx, {.Name = "eu-1", .Kubeconfig = "k"});
    EXPECT_TRUE(created.Region.IsActive);
    // No nodes were given, yet the body carries them as an empty list.
    EXPECT_EQ(J(f.api.Last().Body), J(R"({"name":"eu-1","kubeconfig":"k","nodes":[]})"));

    // An id with "/" is one escaped segment.
    EXPECT_EQ(GetRegionDetail(f.client, f.ctx, "a/b").WorkerCount, 3);
    EXPECT_EQ(f.api.Last().Path, "/knative-regions/a%2Fb");

    // The answer is an empty object, and the missing node list reads as no nodes, not as an error.
    EXPECT_TRUE(PreviewNodes(f.client, f.ctx, "k").empty());
    EXPECT_TRUE(CheckNamespacePreview(f.client, f.ctx, "k", "ns"));
    EXPECT_EQ(J(f.api.Last().Body), J(R"({"kubeconfig":"k","name":"ns"})"));

    // The kubeconfig is handed back as the plain text of the answer, final newline included,
    // without being decoded as JSON. The Accept header names YAML first and JSON after it.
    EXPECT_EQ(RegionKubeconfig(f.client, f.ctx, "r1"), "apiVersion: v1\n");
    EXPECT_EQ(f.api.Last().Header("Accept"), "application/x-yaml, application/json");

    // An empty region status counts as set and is sent; the other members were left unset and stay
    // out of the body.
    UpdateRegion(f.client, f.ctx, "r1", {.RegionStatus = ""});
    EXPECT_EQ(f.api.Last().Body, R"({"region_status":""})");

    // Choosing no workers still sends an explicit empty list, not an empty body.
    RegionWorkers w = SetRegionWorkers(f.client, f.ctx, "r1", {});
    EXPECT_EQ(w.TotalMemoryMB, 8192);
    EXPECT_EQ(f.api.Last().Body, R"({"nodes":[]})");
}

TEST(RegionClient, OperationOfBlankAnswerIsEmpty) {
    RegionsClientFixture f;
    // An empty body with status 200 would not parse as JSON; it has to give an operation with no
    // message and no region instead of a decode error.
    f.api.On("POST", "/knative-regions/r1/install-knative", Reply::text(200, ""));
    RegionOperation op = regionOperation(f.client, f.ctx, "POST", "/knative-regions/r1/install-knative");
    EXPECT_EQ(op.Message, "");
    EXPECT_FALSE(op.Region);
}

TEST(KnativeClient, InstallAndUninstallBodies) {
    RegionsClientFixture f;
    // One wildcard handler answers every install and uninstall path, so a wrong path would still
    // get a good answer. The recorded path is therefore checked for each case.
    f.api.OnFunc("POST", "/knative-regions/r1/*", [](const test::Recorded&) {
        return Reply::json(200, R"({"message":"started"})");
    });
    // Both tables share this type; the uninstall rows leave the namespace and version empty, and
    // their loop does not read them.
    struct Case {
        const char* component;
        std::string ns, version;
        const char* path;
        const char* body;  // "" for none
    };
    // An empty component means the same as "all", and neither sends a body even when a namespace
    // and version are given. Serving sends whichever of the two is set. The operator takes the
    // namespace but not the version, so "ops" with "1.18" sends only the namespace. With nothing
    // to send there is no body at all, not {}.
    const Case installs[] = {
        {"", "ops", "1.18", "/knative-regions/r1/install-knative", ""},
        {"all", "", "", "/knative-regions/r1/install-knative", ""},
        {"serving", "", "", "/knative-regions/r1/install-serving", ""},
        {"serving", "", "1.18", "/knative-regions/r1/install-serving", R"({"version":"1.18"})"},
        {"serving", "kn", "1.18", "/knative-regions/r1/install-serving", R"({"namespace":"kn","version":"1.18"})"},
        {"operator", "ops", "1.18", "/knative-regions/r1/install-operator", R"({"namespace":"ops"})"},
        {"operator", "", "", "/knative-regions/r1/install-operator", ""},
    };
    for (const auto& c : installs) {
        EXPECT_EQ(InstallKnative(f.client, f.ctx, "r1", c.component, c.ns, c.version).Message, "started");
        EXPECT_EQ(f.api.Last().Path, c.path) << c.component;
        EXPECT_EQ(f.api.Last().Body, c.body) << c.component << " " << c.ns << " " << c.version;
    }
    // The loop passes true for removing Traefik in every row, yet the operator's request has no
    // body: the flag is only sent for "all" and for serving.
    const Case uninstalls[] = {
        {"all", "", "", "/knative-regions/r1/uninstall-knative", R"({"remove_traefik":true})"},
        {"serving", "", "", "/knative-regions/r1/uninstall-serving", R"({"remove_traefik":true})"},
        {"operator", "", "", "/knative-regions/r1/uninstall-operator", ""},
    };
    for (const auto& c : uninstalls) {
        UninstallKnative(f.client, f.ctx, "r1", c.component, true);
        EXPECT_EQ(f.api.Last().Path, c.path);
        EXPECT_EQ(f.api.Last().Body, c.body) << c.component;
    }
    // The count is taken first to show that an unknown component is refused before any request
    // goes out. Names are matched exactly, so "Serving" with a capital is unknown.
    int before = static_cast<int>(f.api.Requests().size());
    EXPECT_EQ(errorText([&] { InstallKnative(f.client, f.ctx, "r1", "Serving", "", ""); }),
              "unknown Knative component \"Serving\"");
    EXPECT_EQ(errorText([&] { UninstallKnative(f.client, f.ctx, "r1", "x", false); }),
              "unknown Knative component \"x\"");
    EXPECT_EQ(static_cast<int>(f.api.Requests().size()), before);
}

TEST(KnativeClient, StatusQueryAndListsOfAbsentKeys) {
    RegionsClientFixture f;
    // The fake matches on the path without the query, so this one answer serves both the plain and
    // the forced request.
    f.api.On("GET", "/knative-regions/r1/knative-status",
             Reply::json(200, R"({"status":"ready","message":"","details":[]})"));
    f.api.On("GET", "/knative-regions/r1/compatible-versions", Reply::json(200, "{}"));
    RegionClusterStatus s = RegionKnativeStatus(f.client, f.ctx, "r1", false);
    EXPECT_EQ(f.api.Last().RawQuery, "");
    // An empty list in place of the details object reads as no details.
    EXPECT_FALSE(s.Details);
    RegionKnativeStatus(f.client, f.ctx, "r1", true);
    EXPECT_EQ(f.api.Last().RawQuery, "force=1");
    // An answer without the list of versions gives an empty list, not an error.
    EXPECT_TRUE(KnativeVersions(f.client, f.ctx, "r1").empty());
}

TEST(RegionWait, KnativeSequences) {
    // The list of progress lines is shared by the blocks below. The first block must leave it
    // empty, because the second compares it with exactly one line.
    std::vector<std::string> progress;
    WaitOptions o{.Timeout = 5s, .Interval = 1ms, .Progress = [&](const std::string& s) { progress.push_back(s); }};

    {  // ready at once: one request, no progress
        RegionsClientFixture f;
        f.api.On("GET", "/knative-regions/r1", regionReply(R"("knative_serving_status":"ready")"));
        std::optional<RegionDetail> last;
        // The component picks the field that is watched: serving reads knative_serving_status, the
        // operator knative_operator_status, and "all" or an empty name knative_status.
        WaitKnative(f.client, f.ctx, "r1", "eu-1", "serving", o, &last);
        EXPECT_EQ(f.api.Count("GET", "/knative-regions/r1"), 1);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(last);
    }
    {  // installing, installing, ready: one progress line, the third record returned
        RegionsClientFixture f;
        // Only the third answer has a worker count, so the 7 proves which record is returned.
        // Progress is told when the status changes, not on each poll: two answers of "installing"
        // give one line, and the final "ready" gives none.
        f.api.OnSeq("GET", "/knative-regions/r1",
                    {regionReply(R"("knative_status":"installing")"), regionReply(R"("knative_status":"installing")"),
                     regionReply(R"("knative_status":"ready","worker_count":7)")});
        RegionDetail d = WaitKnative(f.client, f.ctx, "r1", "eu-1", "all", o);
        EXPECT_EQ(d.WorkerCount, 7);
        EXPECT_EQ(progress, std::vector<std::string>{"installing"});
    }
    {  // an empty state while uninstalling counts as not_installed
        RegionsClientFixture f;
        // The second answer has no status at all; its "x" member only fills the place regionReply
        // needs filled. The wait must end without an error, and the empty component is treated as
        // "all".
        f.api.OnSeq("GET", "/knative-regions/r1", {regionReply(R"("knative_status":"uninstalling")"), regionReply(R"("x":1)")});
        EXPECT_EQ(errorText([&] { WaitKnative(f.client, f.ctx, "r1", "eu-1", "", o); }), "(no error)");
    }
    {  // error: the last line of a two-line message, the record kept
        RegionsClientFixture f;
        // The \n in this raw string are JSON escapes that become line breaks once decoded. The
        // message ends in one, so the line reported is the last that is not blank, with its spaces
        // trimmed: "CRD missing".
        f.api.On("GET", "/knative-regions/r1",
                 regionReply(R"("knative_operator_status":"error","knative_operator_status_message":"helm failed\n  CRD missing   \n")"));
        std::optional<RegionDetail> last;
        try {
            WaitKnative(f.client, f.ctx, "r1", "eu-1", "operator", o, &last);
            FAIL() << "no error";
        } catch (const FailedError& e) {
            // The text uses the display name eu-1, not the id r1 that the requests use.
            EXPECT_STREQ(e.what(), "the Knative operator of region eu-1 failed: CRD missing");
        }
        // The record reaches the caller through the pointer even though the call throws, so the
        // failed state can still be shown.
        EXPECT_TRUE(last);
    }
}

TEST(RegionWait, LimitInterruptAndRequestErrors) {
    // The limit passes during the pause, so the record read before it is kept.
    WaitOptions o{.Timeout = 1s, .Interval = 1h};
    {
        RegionsClientFixture f;
        f.api.On("GET", "/knative-regions/r1", regionReply(R"("knative_serving_status":"installing")"));
        std::optional<RegionDetail> last;
        // The one-second limit has to cut the one-hour pause short, so this block takes about a
        // second. A pause that ignored the limit would hold the test up for an hour. The message
        // gives the last status that was read.
        EXPECT_EQ(errorText([&] { WaitKnative(f.client, f.ctx, "r1", "eu-1", "serving", o, &last); }),
                  "timed out after 1s waiting for Knative Serving of eu-1 (last status: installing)");
        EXPECT_TRUE(last);
    }
    {  // Ctrl+C ends the wait as a cancellation, never as a time-out
        RegionsClientFixture f;
        f.api.On("GET", "/knative-regions/r1", regionReply(R"("knative_status":"installing")"));
        std::stop_source stop;
        // Stopping from the progress callback makes the moment certain without a second thread: it
        // comes just after the first status is read. The limit of ten seconds is far enough away
        // not to run out first.
        WaitOptions io{.Timeout = 10s, .Interval = 1ms, .Progress = [&](const std::string&) { stop.request_stop(); }};
        // CanceledError is caught ahead of the general handler, so any other exception, a time-out
        // included, lands in the second one and fails the test.
        try {
            WaitKnative(f.client, stop.get_token(), "r1", "eu-1", "all", io);
            FAIL() << "no error";
        } catch (const CanceledError&) {
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    {  // a failed status request ends the wait with its own error and no record
        RegionsClientFixture f;
        f.api.On("GET", "/knative-regions/r1", Reply::json(404, R"({"message":"gone"})"));
        std::optional<RegionDetail> last;
        // With a limit of an hour, a wait that kept polling after the 404 would hang here. The
        // first failed request must end it, and no record was read by then, so the optional stays
        // empty.
        EXPECT_EQ(errorText([&] { WaitKnative(f.client, f.ctx, "r1", "eu-1", "all", {.Timeout = 1h}, &last); }),
                  "GET /knative-regions/r1: 404 gone");
        EXPECT_FALSE(last);
    }
}
