/*
 * Checks how project, version, deployment, configuration and region records are read from JSON and
 * written back, and how the project calls behave against a fake API. The record tests parse
 * literals, look at the typed fields and often compare the dumped text exactly, so key order and
 * left-out keys are part of what they hold. The operation tests register answers by method and
 * path on a fixture, run a call through its client, then inspect the recorded requests. Listings
 * deliver into two callbacks, one that starts the list over and one that takes a project, and the
 * tests look at what the sink ends up holding.
 */
#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "api/projects/projects.hpp"
#include "api/regions/regions_types.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using zelk::Json;
using namespace zelk::api;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Both steps can throw: parse on bad JSON, get on a member of the wrong type. Tests that expect a
// refusal therefore wrap this call in errorText.
template <class T>
T read(const char* text) {
    return Json::parse(text).get<T>();
}

using ProjectsFixture = zelk::test::ApiFixture;

}  // namespace

// The one-pass reader of long lists reads a project as from_json does: the same record (the
// configuration's raw object too) and the same error.
TEST(ProjectRecords, ListReaderReadsAsFromJSON) {
    // The inputs mix good and odd shapes: unknown and nested members, a configuration that is
    // null, a list or text, wrongly typed members, and documents that are no object. None is
    // marked as good or bad here, since the loop only asks that both readers agree.
    const char* answers[] = {
        R"({"id":"p1","name":"a","config":{"memory_mb":256,"env_vars":{"B":"2","A":"1"},"ports":[80],
            "zeta":{"x":[1,null]},"cpu":"250m","scale_to_zero":true},"latest_version":{"number":2},
            "region":{"id":"r1","name":"eu"},"unknown":[1],"stopped":{"reason":"r"}})",
        R"({"name":"b","config":null,"slug":null})",
        R"({"name":"c","config":[]})",
        R"({"name":"d","config":"x"})",
        R"({"name":"e","config":{"memory_mb":"big","cpu":1}})",
        R"({"name":5,"config":{"cpu":1}})",
        R"({"created_at":"yesterday"})",
        R"([1])",
        "null",
    };
    for (const char* text : answers) {
        Json j = Json::parse(text);
        std::string wholeError, listError;
        Project whole, listed;
        try {
            j.get_to(whole);
        } catch (const std::exception& e) {
            wholeError = e.what();
        }
        try {
            // The list reader is given a temporary copy, so whatever it moves out of its argument
            // leaves j as it was.
            readProject(Json(j), listed);
        } catch (const std::exception& e) {
            listError = e.what();
        }
        // An empty message stands for success, so this also catches one reader accepting what the
        // other refuses. After an error the records may be half filled and are not compared.
        EXPECT_EQ(listError, wholeError) << text;
        if (wholeError.empty()) {
            EXPECT_EQ(Json(listed), Json(whole)) << text;
            // A configuration without a raw object is written from its typed fields, so equal
            // dumps alone could hide that one reader lost the raw members.
            EXPECT_EQ(listed.Config.Raw.size(), whole.Config.Raw.size()) << text;
        }
    }
}

TEST(ProjectRecords, VersionLabelSnapshotAndCreator) {
    auto v = read<Version>(R"({"id":"v1","number":3,"build_status":"ready",
        "config_snapshot":[1],"created_by":"someone"})");
    // No label was sent, so it is made from the number: 3 gives "v3". A snapshot that is a list
    // and a creator that is plain text read as absent instead of failing the whole version.
    EXPECT_EQ(v.Label, "v3");
    EXPECT_TRUE(v.ConfigSnapshot.empty());
    EXPECT_FALSE(v.CreatedBy);
    // Number 0 makes no label, and a label that was sent wins over the number: 4 with "release"
    // stays "release", not "v4".
    EXPECT_EQ(read<Version>(R"({"number":0})").Label, "");
    EXPECT_EQ(read<Version>(R"({"number":4,"label":"release"})").Label, "release");

    auto w = read<Version>(R"({"id":"v2","number":2,"config_snapshot":{"a":{"b":1}},
        "created_by":{"id":42,"name":"Ann"},"created_at":"2026-03-01T10:00:00+02:00"})");
    EXPECT_EQ(w.ConfigSnapshot.at("a"), Json::parse(R"({"b":1})"));
    ASSERT_TRUE(w.CreatedBy);
    // A numeric id is taken as text, and the dump below writes it back as "42" in quotes. The same
    // dump adds an empty build_status that was not received and keeps the +02:00 offset of the
    // time.
    EXPECT_EQ(w.CreatedBy->ID, "42");
    EXPECT_EQ(Json(w).dump(),
              R"({"id":"v2","number":2,"label":"v2","config_snapshot":{"a":{"b":1}},)"
              R"("build_status":"","created_by":{"id":"42","name":"Ann"},)"
              R"("created_at":"2026-03-01T10:00:00+02:00"})");
    // The leniency stops at the number: text there is an error. Only the fact of an error is
    // checked, not its wording.
    EXPECT_NE(errorText([] { read<Version>(R"({"number":"x"})"); }), "(no error)");
}

TEST(ProjectRecords, DeploymentVersionObject) {
    auto d = read<Deployment>(R"({"id":"d1","status":"active","version":{"id":"v9","label":"v9"},
        "deploy_config":"x","rollout":{"id":"r1","status":"pending"},"ready_at":""})");
    ASSERT_TRUE(d.Version);
    // The version object carries no name, so its label serves as the name, and the deployment's
    // own VersionLabel is filled from it as well.
    EXPECT_EQ(d.Version->Name, "v9");
    EXPECT_EQ(d.VersionLabel, "v9");
    // A deploy_config that is text and a ready_at that is empty both read as unset, which is why
    // neither key appears in the dump below.
    EXPECT_TRUE(d.DeployConfig.empty());
    EXPECT_FALSE(d.ReadyAt);
    EXPECT_TRUE(d.Live());
    EXPECT_EQ(Json(d).dump(), R"({"id":"d1","status":"active","version":{"id":"v9","label":"v9"},)"
                              R"("rollout":{"id":"r1","status":"pending"}})");
    // A version given as bare text is refused, unlike the deploy_config above, which is dropped
    // quietly.
    EXPECT_NE(errorText([] { read<Deployment>(R"({"id":"d","version":"v1"})"); }), "(no error)");
    // Together with the active deployment above, these are the statuses that count as live; an
    // empty status does not.
    for (const char* s : {"pending", "running"}) EXPECT_TRUE(Deployment{.Status = s}.Live());
    for (const char* s : {"failed", "shut_down", ""}) EXPECT_FALSE(Deployment{.Status = s}.Live());
}

TEST(ProjectRecords, ConfigRawAndTyped) {
    // A list or null in place of the configuration object reads as an empty configuration, not as
    // an error.
    EXPECT_TRUE(read<ProjectConfig>("[]").Raw.empty());
    EXPECT_TRUE(read<ProjectConfig>("null").Raw.empty());
    // The typed fields are lenient where Raw is exact: the port "8080" becomes the number 8080 and
    // the variable 1.5 becomes the text "1.5", while the dump still shows both as they came.
    auto c = read<ProjectConfig>(R"({"zeta":1,"handler":"main","ports":["8080",9090],
        "env_vars":{"A":1.5,"B":null,"C":true},"min_scale":0})");
    EXPECT_EQ(c.Handler, "main");
    EXPECT_EQ(c.Ports, (FlexInts{8080, 9090}));
    EXPECT_EQ(c.EnvVars.at("A"), "1.5");
    EXPECT_EQ(c.MinScale, 0);
    // Without a trigger_type the trigger is "http"; the configuration built below shows a set one
    // being returned instead.
    EXPECT_EQ(c.Trigger(), "http");
    // Printed as received: every member, in sorted order.
    EXPECT_EQ(Json(c).dump(), R"({"env_vars":{"A":1.5,"B":null,"C":true},"handler":"main",)"
                              R"("min_scale":0,"ports":["8080",9090],"zeta":1})");
    // A configuration filled in by code has no raw object, so it is written from its typed fields.
    // The keys then follow a fixed field order, with trigger_type before max_scale, not the sorted
    // order of the raw form.
    ProjectConfig built;
    built.Handler = "h";
    built.TriggerType = "cron";
    built.MaxScale = 3;
    EXPECT_EQ(built.Trigger(), "cron");
    EXPECT_EQ(Json(built).dump(), R"({"handler":"h","trigger_type":"cron","max_scale":3})");
}

TEST(ProjectRecords, InputsSendOnlyWhatIsSet) {
    ConfigInput in;
    EXPECT_TRUE(in.Empty());
    EXPECT_TRUE(Empty(std::optional<ConfigInput>{}));
    // Set but empty differs from unset: the empty map, the empty list and false each make the
    // input non-empty and are sent as {}, [] and false. Their order in the body is not the order
    // of assignment, as ports comes before env_vars.
    in.EnvVars = std::map<std::string, std::string>{};
    in.Ports = std::vector<int64_t>{};
    in.ScaleToZero = false;
    EXPECT_FALSE(in.Empty());
    EXPECT_EQ(Json(in).dump(), R"({"ports":[],"env_vars":{},"scale_to_zero":false})");

    // A create request writes the region id and the configuration even when neither was given, so
    // the body holds "" and {} for them.
    CreateProjectInput create{.Name = "api", .ServiceType = "faas"};
    EXPECT_EQ(Json(create).dump(),
              R"({"name":"api","service_type":"faas","knative_region_id":"","config":{}})");

    // An update starts as {} and gains only the members that were set. An empty description counts
    // as set and is sent.
    UpdateProjectInput up;
    EXPECT_EQ(Json(up).dump(), "{}");
    up.Description = "";
    EXPECT_EQ(Json(up).dump(), R"({"description":""})");
}

TEST(ProjectRecords, AccessorsAndProject) {
    // With no region_status the answer comes from is_active; a region_status that is present wins,
    // so an active region marked "draining" reports "draining".
    EXPECT_EQ(Region{.IsActive = true}.Status(), "active");
    EXPECT_EQ(Region{}.Status(), "inactive");
    Region draining;
    draining.IsActive = true;
    draining.RegionStatus = "draining";
    EXPECT_EQ(draining.Status(), "draining");
    EXPECT_TRUE(ByPlatform(ProjectStop{.Level = "platform"}));
    EXPECT_FALSE(ByPlatform(std::nullopt));
    EXPECT_FALSE(ByPlatform(ProjectStop{.Level = "user"}));

    // One project covers several fallbacks at once: a region without a name, a configuration sent
    // as a list, and a deployment version that has only a number.
    auto p = read<Project>(R"({"id":"01HZ","name":"api","slug":"api","service_type":"faas",
        "knative_region_id":"r1","region":{"id":"r1","name":""},"config":[],
        "latest_deployment":{"status":"active","version":{"number":5}},
        "warm_scale":{"applied":2},"runtime_patch":{"state":"up_to_date","deployed":true},
        "global":{"mode":"ha","primary_region_id":"r1","regions":[{"region_id":"r1","in_dns":true}]}})");
    // The region's name is empty, so its id r1 is shown instead. The name is worked out on each
    // call, so setting a named region at the end changes the answer to "eu-west".
    EXPECT_EQ(p.RegionName(), "r1");
    EXPECT_EQ(p.LatestDeployment->Version->Label, "v5");
    EXPECT_EQ(p.WarmScale->Applied, 2);
    EXPECT_TRUE(p.Global->Regions.at(0).InDNS);
    Json out = p;
    EXPECT_EQ(out["config"].dump(), "{}");
    EXPECT_EQ(out["runtime_patch"].dump(), R"({"state":"up_to_date","deployed":true})");
    // The regions of a global project are written in full: versions and health that were not
    // received appear as null and missing texts as "", not as left-out keys.
    EXPECT_EQ(out["global"]["regions"][0].dump(),
              R"({"region_id":"r1","region_name":"","role":"","position":0,"status":"",)"
              R"("version":null,"target_version":null,"healthy":null,"in_dns":true,"triggers_active":false})");
    p.Region = Ref{"r1", "eu-west"};
    EXPECT_EQ(p.RegionName(), "eu-west");
}

TEST(ProjectOperations, RequestsAndDecoding) {
    ProjectsFixture f;
    // The answers differ in shape on purpose: GET and POST wrap the project in data, PUT returns
    // it bare, and DELETE returns text that is no JSON. All four calls must still succeed.
    f.api.On("GET", "/projects/01P", Reply::json(200, R"({"data":{"id":"01P","name":"api"}})"));
    f.api.On("POST", "/projects", Reply::json(201, R"({"data":{"id":"01Q","name":"new"}})"));
    f.api.On("PUT", "/projects/01P", Reply::json(200, R"({"id":"01P","name":"api","description":""})"));
    f.api.On("DELETE", "/projects/01P", Reply::json(200, "not json"));
    EXPECT_EQ(GetProject(f.client, f.ctx, "01P").Name, "api");
    EXPECT_EQ(CreateProject(f.client, f.ctx, {.Name = "new", .ServiceType = "faas"}).ID, "01Q");
    // Last is the most recent request, so each body has to be checked before the next call is
    // made.
    EXPECT_EQ(f.api.Last().Body,
              R"({"name":"new","service_type":"faas","knative_region_id":"","config":{}})");
    UpdateProjectInput up;
    up.ConfigMessage = "scale";
    UpdateProject(f.client, f.ctx, "01P", up);
    EXPECT_EQ(f.api.Last().Body, R"({"config_message":"scale"})");
    DeleteProject(f.client, f.ctx, "01P");
    EXPECT_EQ(f.api.Count("DELETE", "/projects/01P"), 1);

    f.api.On("GET", "/projects/bad", Reply::json(200, R"({"data":{"id":"x","name":5}})"));
    // Finding the prefix at position 0 is a starts-with test; the rest of the message comes from
    // the decoder and is left open.
    EXPECT_EQ(errorText([&] { GetProject(f.client, f.ctx, "bad"); }).rfind("decode project: ", 0), 0u);
}

// The names a listing gives, as its sink ends up holding them.
std::vector<std::string> listedNames(const Client& c, std::stop_token ctx) {
    std::vector<std::string> each;
    // The first callback empties the names when the list starts over, so what is returned is the
    // final list and not everything that was ever handed out. If the listing throws, the names are
    // lost with it.
    EachProject(c, ctx, {[&] { each.clear(); }, [&](Project&& p) { each.push_back(std::move(p.Name)); }});
    return each;
}

TEST(ProjectOperations, ListFollowsPages) {
    ProjectsFixture f;
    // The first request carries no page parameter and is answered as page 1 of 2, which makes the
    // client ask for page 2.
    f.api.OnFunc("GET", "/projects", [](const zelk::test::Recorded& r) {
        auto page = r.Params("page");
        if (page.empty())
            return Reply::json(200, R"({"data":[{"id":"1","name":"a"}],"meta":{"current_page":1,"last_page":2}})");
        return Reply::json(200, R"({"data":[{"id":"2","name":"b"}],"meta":{"current_page":2,"last_page":2}})");
    });
    std::vector<std::string> ab = {"a", "b"};
    EXPECT_EQ(listedNames(f.client, f.ctx), ab);
    EXPECT_EQ(f.api.Requests()[0].RawQuery, "");
    EXPECT_EQ(f.api.Requests()[1].RawQuery, "page=2");

    // A server that ignores the page parameter is not read twice.
    f.api.Reset();
    // The request for page 2 gets current_page 1 again. The listing ends there, after two
    // requests, with "a" held once, although the answer announces three pages.
    f.api.On("GET", "/projects",
             Reply::json(200, R"({"data":[{"id":"1","name":"a"}],"meta":{"current_page":1,"last_page":3}})"));
    std::vector<std::string> a = {"a"};
    EXPECT_EQ(listedNames(f.client, f.ctx), a);
    EXPECT_EQ(f.api.Count("GET", "/projects"), 2);

    f.api.Reset();
    f.api.On("GET", "/projects", Reply::json(200, R"([{"id":"1"}])"));
    EXPECT_EQ(errorText([&] { EachProject(f.client, f.ctx, {[] {}, [](Project&&) {}}); }),
              "decode GET /projects: type must be object, but is array");
}

// Every page is an answer of its own below the limit, but the pages together are held to it:
// a server announcing a thousand large pages gets the listing refused, not held in memory.
TEST(ProjectOperations, ListPagesTogetherHeldToTheAnswerLimit) {
    ProjectsFixture f;
    // The page number occurs three times in an answer, so pages 1 to 9 all have the same size.
    // That lets the limit below be worked out from page 1 alone: three pages fit with 3 bytes to
    // spare and a fourth cannot.
    auto pageAnswer = [](const std::string& page) {
        return R"({"data":[{"id":")" + page + R"(","name":"p)" + page + R"(","description":")" + std::string(200, 'd') +
               R"("}],"meta":{"current_page":)" + page + R"(,"last_page":1000}})";
    };
    f.api.OnFunc("GET", "/projects", [&](const zelk::test::Recorded& r) {
        return Reply::json(200, pageAnswer(r.Params("page").empty() ? "1" : r.Params("page")[0]));
    });
    // Three pages fit; the fourth passes the limit before its project is handed out.
    const int64_t limit = static_cast<int64_t>(3 * pageAnswer("1").size() + 3);
    // WithBodyLimit gives a separate client and leaves the fixture's own as it was; the last check
    // of this test relies on that.
    const Client c = f.client.WithBodyLimit(limit);
    const std::string refused = "read GET /projects: the pages of the project list together are larger than the limit of " +
                                std::to_string(limit) + " bytes for one answer";
    std::vector<std::string> handed;
    EXPECT_EQ(errorText([&] {
                  EachProject(c, f.ctx, {[&] { handed.clear(); }, [&](Project&& p) { handed.push_back(p.Name); }});
              }),
              refused);
    // The refusal does not start the sink over, so the first three projects stay in it. A caller
    // has to go by the error, not by what the sink holds. The fourth page was requested before it
    // was refused, hence four requests.
    EXPECT_EQ(handed, (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(f.api.Count("GET", "/projects"), 4);
    EXPECT_EQ(f.client.BodyLimit(), 64LL << 20);  // the limit of every answer
}

// A server that announces one page more than the client reads gets the listing refused after
// the last page it reads, never handed out in part as if whole.
TEST(ProjectOperations, ListStopsPastAThousandPages) {
    ProjectsFixture f;
    f.api.OnFunc("GET", "/projects", [](const zelk::test::Recorded& r) {
        const std::string page = r.Params("page").empty() ? "1" : r.Params("page")[0];
        return Reply::json(200, R"({"data":[{"id":")" + page + R"(","name":"p"}],"meta":{"current_page":)" + page +
                                    R"(,"last_page":1001}})");
    });
    size_t handed = 0;
    EXPECT_EQ(errorText([&] { EachProject(f.client, f.ctx, {[&] { handed = 0; }, [&](Project&&) { handed++; }}); }),
              "read GET /projects: the project list runs past 1000 pages, the most this client reads");
    // Page 1001 is never asked for: the refusal comes from the announced last_page once page 1000
    // has been read.
    EXPECT_EQ(f.api.Count("GET", "/projects"), 1000);
}

// Answers whose list starts again or goes away, and bad ones: the projects handed out one by one
// end as the list read whole does, and the errors read the same.
TEST(ProjectOperations, ListHandedOutAsRead) {
    struct Case {
        const char* answer;
        std::vector<std::string> names;
        const char* error;
    };
    // When data occurs twice the last one counts, so "a" is dropped for "b", and a null empties
    // the list. A bad project fails the listing only if its list stands: with "data":3 after it
    // there is no error, so the error must wait for the rest of the answer. In the cut-off answer
    // only the general decode prefix is expected.
    const Case cases[] = {
        {R"({"data":[{"name":"a"},{"name":"b"}],"meta":{"last_page":1}})", {"a", "b"}, ""},
        {R"({"data":[{"name":"a"}],"data":[{"name":"b"}]})", {"b"}, ""},
        {R"({"data":[{"name":"a"}],"data":null})", {}, ""},
        {R"({"meta":{"total":0}})", {}, ""},
        {R"({"data":[{"name":"a"},{"name":5},{"name":"c"}]})", {}, "decode GET /projects: field name: "},
        {R"({"data":[{"name":"a"},{"name":5}],"data":3})", {}, ""},
        {R"({"data":[{"name":"a"},{"name":5}],"x":)", {}, "decode GET /projects: "},
    };
    for (const auto& c : cases) {
        ProjectsFixture f;
        f.api.On("GET", "/projects", Reply::json(200, c.answer));
        // This tests the first character: a non-empty text means the case must fail with a message
        // that starts with it, and its names are then not looked at.
        if (*c.error) {
            const std::string error = errorText([&] { EachProject(f.client, f.ctx, {[] {}, [](Project&&) {}}); });
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.answer << ": " << error;
            continue;
        }
        EXPECT_EQ(listedNames(f.client, f.ctx), c.names) << c.answer;
    }

    // An error of the sink passes as it is, after the answer is read.
    ProjectsFixture f;
    f.api.On("GET", "/projects", Reply::json(200, R"({"data":[{"name":"a"},{"name":"b"}]})"));
    int seen = 0;
    EXPECT_EQ(errorText([&] {
                  EachProject(f.client, f.ctx, {[] {}, [&](Project&&) {
                                                    seen++;
                                                    throw zelk::Error("sink full");
                                                }});
              }),
              "sink full");
    // After the sink throws, the second project is not handed to it.
    EXPECT_EQ(seen, 1);
}

TEST(RegionRecords, DetailEmbedsTheRow) {
    auto d = read<RegionDetail>(R"({"id":"r1","name":"eu","is_active":true,"has_kubeconfig":true,
        "knative_settings":["x"],"selected_workers":null,"faas_cpu_overcommit":1.5,
        "dns_instruction":{"wildcard":"*.eu.example.test"}})");
    EXPECT_EQ(d.Region.Name, "eu");
    EXPECT_EQ(d.Status(), "active");
    // Settings sent as a list read as unset and null workers as an empty list. The dump then
    // leaves the settings key out but still writes selected_workers as [].
    EXPECT_FALSE(d.KnativeSettings);
    EXPECT_TRUE(d.SelectedWorkers.empty());
    EXPECT_EQ(Json(d).dump(),
              R"({"id":"r1","name":"eu","is_active":true,"is_demo":false,"has_kubeconfig":true,)"
              R"("faas_cpu_overcommit":1.5,"selected_workers":[],"worker_count":0,)"
              R"("dns_instruction":{"wildcard":"*.eu.example.test"},"has_serving":false,)"
              R"("has_registry":false,"is_migrating":false})");
    auto s = read<RegionDetail>(R"({"knative_settings":{"a":1},"selected_workers":["n1",2]})");
    EXPECT_EQ(s.KnativeSettings->at("a"), 1);
    EXPECT_TRUE(s.SelectedWorkers.empty());  // a bad element drops the list
}
