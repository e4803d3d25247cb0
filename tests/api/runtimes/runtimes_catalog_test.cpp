/*
 * Exercises the client's view of runtimes, from decoding the catalog to following image builds,
 * against a scripted HTTP server. The first tests feed it answers with missing or oddly typed
 * parts and check which defaults take their place, and how the state, version and file lookups
 * choose between several candidates. The next ones compare the bodies and queries of writes, where
 * an unset field and an empty one must stay different. The last test polls builds through success,
 * failure, timeout and a failing request, with one options object and one result list carried from
 * step to step.
 */
#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using zelk::test::errorText;

using zelk::Json;
using namespace zelk::api;
using namespace std::chrono_literals;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

using CatalogFixture = zelk::test::ApiFixture;

}  // namespace

TEST(RuntimeCatalog, ListingShapes) {
    CatalogFixture f;
    // The data is an object and the abilities are a text, both of the wrong type. They must fall
    // back to an empty list and to abilities that are all false, while custom_enabled beside them
    // is still read.
    f.api.On("GET", "/runtimes", Reply::json(200, R"({"data":{"x":1},"abilities":"no","custom_enabled":true})"));
    auto cat = RuntimeCatalogFiltered(f.client, f.ctx, true, "r1");
    EXPECT_TRUE(cat.Data.empty());
    EXPECT_TRUE(cat.CustomEnabled);
    EXPECT_EQ(f.api.Last().RawQuery, "all=1&region=r1");
    // The output names both abilities even when the server sent none, so readers of the JSON find
    // the same keys each time.
    EXPECT_EQ(Json(cat).dump(), R"({"data":[],"abilities":{"manage":false,"use_custom":false},"custom_enabled":true})");

    f.api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"php","name":"PHP",
        "versions":[{"version":"8.2"},{"version":"8.3","is_default":true,"lifecycle":"eol"}],
        "lifecycle":{"state":"deprecated"}}],"abilities":{"manage":true}})"));
    auto list = ListRuntimes(f.client, f.ctx);
    ASSERT_EQ(list.size(), 1u);
    // Without filters there is no query, not even an empty parameter.
    EXPECT_EQ(f.api.Last().RawQuery, "");
    // The version marked is_default wins over the order of the list, and the mark may stand on any
    // entry.
    EXPECT_EQ(list[0].DefaultVersion()->Version, "8.3");
    EXPECT_EQ(list[0].FindVersion("8.2")->Version, "8.2");
    EXPECT_EQ(list[0].FindVersion("9"), nullptr);
    // The lifecycle of the version, "eol", outranks the "deprecated" of its runtime. Version 8.2
    // has none of its own and so takes over the state of the runtime.
    EXPECT_EQ(list[0].State(list[0].FindVersion("8.3")), "eol");
    EXPECT_EQ(list[0].State(list[0].FindVersion("8.2")), "deprecated");

    f.api.On("GET", "/runtimes", Reply::json(404, R"({"message":"no"})"));
    try {
        ListRuntimes(f.client, f.ctx);
        // By default FAIL() records the failure and returns from the test without throwing, so the
        // catch below does not swallow it.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(zelk::is(e, ErrNotSupported));
    }
}

// Covers the rules that work on records alone, with no request involved: the kind of a runtime,
// the choice of a version, the effective state, and what a manifest says about wrappers and files.
TEST(RuntimeCatalog, RecordOperations) {
    CatalogRuntime r;
    EXPECT_EQ(r.Kind(), "built-in");
    r.Source = "custom";
    EXPECT_EQ(r.Kind(), "plugin");
    r.Wasm = "spin";
    // Source is still "custom" here, so a value in Wasm outranks it.
    EXPECT_EQ(r.Kind(), "wasm");
    EXPECT_EQ(r.DefaultVersion(), nullptr);
    r.Versions = {{.Version = "1"}, {.Version = "2"}};
    EXPECT_EQ(r.FindVersion("")->Version, "2");  // no default: the last

    struct StateCase { const char* rt; const char* ver; const char* want; };
    // An orphaned runtime stays orphaned whatever its version says. An active one gives way to the
    // lifecycle of the version, and with no lifecycle on the runtime the version's is all there
    // is.
    for (const auto& c : {StateCase{"orphaned", "eol", "orphaned"}, StateCase{"sunset", "", "sunset"},
                          StateCase{"active", "sunset", "sunset"}, StateCase{"active", "deprecated", "deprecated"},
                          StateCase{"active", "", "active"}, StateCase{"", "beta", "beta"}}) {
        CatalogRuntime x;
        // An empty entry leaves the lifecycle unset, which is not the same as a lifecycle with an
        // empty state.
        if (*c.rt) x.Lifecycle = RuntimeLifecycle{.State = c.rt};
        RuntimeVersion v{.Version = "1", .Lifecycle = c.ver};
        EXPECT_EQ(x.State(&v), c.want) << c.rt << "/" << c.ver;
    }

    auto m = Json::parse(R"({"id":"lua","extensions":["lua","luac"],"versions":[{"version":"5.3"},{"version":"5.4"}],
        "run":{"mode":"http","schedule":"invoke"},"triggers":["http","schedule"],
        "build":{"command":"make","files":{"a":"same","b":{"http":"h"}}}})").get<RuntimeManifest>();
    // The name is built from the first extension: "lua" and "luac" give main.lua. A manifest
    // without extensions gives "main." with nothing after the dot, as checked at the end.
    EXPECT_EQ(m.DefaultFilename(), "main.lua");
    EXPECT_EQ(m.HandlerFunction(), "handler");
    // An empty version means the default one; none is marked, so the last in the list is taken. A
    // version that is asked for by name and not found gives null instead.
    EXPECT_EQ(m.Version("")->Version, "5.4");
    EXPECT_EQ(m.Version("6"), nullptr);
    // The run mode for http is "http" and needs no wrapper, while the one for schedule is "invoke"
    // and does. One trigger that needs it is enough for UsesWrapper.
    EXPECT_FALSE(m.NeedsWrapper("http"));
    EXPECT_TRUE(m.NeedsWrapper("schedule"));
    EXPECT_TRUE(m.UsesWrapper());
    ASSERT_TRUE(m.Build);
    EXPECT_TRUE(m.Build->CopiesSource());
    // A file given as plain text is the same for all triggers. One given per trigger keeps http
    // and schedule apart: schedule has no text here and gives an empty one, while "queue" falls
    // back to the http text.
    EXPECT_EQ(m.Build->Files.at("a").For("schedule"), "same");
    EXPECT_EQ(m.Build->Files.at("b").For("schedule"), "");
    EXPECT_EQ(m.Build->Files.at("b").For("queue"), "h");
    // Each form is written back as it came, text as text and object as object, with the missing
    // schedule text filled in as empty.
    EXPECT_EQ(Json(*m.Build).dump(),
              R"({"command":"make","files":{"a":"same","b":{"http":"h","schedule":""}}})");
    // A list where an object belongs is dropped and decoding goes on, so one odd field does not
    // cost the whole manifest.
    EXPECT_TRUE(Json::parse(R"({"files":[1]})").get<ManifestBuild>().Files.empty());
    EXPECT_EQ(RuntimeManifest{}.DefaultFilename(), "main.");
}

TEST(RuntimeCatalog, DetailAndWrites) {
    CatalogFixture f;
    f.api.On("GET", "/runtimes/lua", Reply::json(200, R"({"data":{"id":"lua","name":"Lua","versions":[],
        "manifest":{"id":"lua","kind":"Runtime"},"manifest_source":"id: lua\n","files":[]}})"));
    auto d = GetRuntime(f.client, f.ctx, "lua");
    EXPECT_EQ(d.Runtime.Name, "Lua");
    ASSERT_TRUE(d.Manifest);
    EXPECT_EQ(d.Manifest->Kind, "Runtime");
    Json out = d;
    // The server sent an empty list for the files. It decodes to an empty map and is written as an
    // object, so the output has one type for this key.
    EXPECT_EQ(out["files"].dump(), "{}");
    EXPECT_EQ(out["manifest_source"], "id: lua\n");
    // The fields of the runtime stand at the top level of the output, next to manifest_source and
    // files, and not under a key of their own.
    EXPECT_EQ(out["id"], "lua");

    f.api.On("GET", "/runtimes/gone", Reply::json(404, R"({"message":"x"})"));
    EXPECT_EQ(errorText([&] { GetRuntime(f.client, f.ctx, "gone"); }), R"(runtime "gone" not found)");
    f.api.On("DELETE", "/runtimes/gone", Reply::json(404, R"({"message":"x"})"));
    EXPECT_EQ(errorText([&] { DeleteRuntime(f.client, f.ctx, "gone"); }), R"(runtime "gone" not found)");

    f.api.On("PUT", "/runtimes/lua", Reply::json(200, R"({"data":{"id":"lua"}})"));
    // AllRegions wins over a list given with it: null lifts the limit to certain regions, and r1
    // is not sent.
    UpdateRuntime(f.client, f.ctx, "lua", {.Regions = std::vector<std::string>{"r1"}, .AllRegions = true});
    EXPECT_EQ(f.api.Last().Body, R"({"regions":null})");
    // Fields that are set to something empty or false are sent as such, since an empty map or list
    // is a change too. Fields left unset do not appear in the body.
    UpdateRuntime(f.client, f.ctx, "lua",
                  {.Manifest = "id: lua", .Files = std::map<std::string, std::string>{},
                   .Regions = std::vector<std::string>{}, .IsEnabled = false});
    EXPECT_EQ(f.api.Last().Body, R"({"manifest":"id: lua","files":{},"regions":[],"is_enabled":false})");

    f.api.On("GET", "/runtimes/lua/template", Reply::json(200, R"x({"files":{"main.lua":"print(1)"}})x"));
    auto files = RuntimeVersionTemplate(f.client, f.ctx, "lua", "5.4", "faas", "");
    EXPECT_EQ(files.at("main.lua"), "print(1)");
    // The last argument is empty and stays out of the query.
    EXPECT_EQ(f.api.Last().RawQuery, "service_type=faas&version=5.4");

    // The id is a number where a text belongs, so the manifest cannot be decoded. The verdict of
    // the server must still come through.
    f.api.On("POST", "/runtimes/validate", Reply::json(200, R"({"valid":true,"manifest":{"id":5}})"));
    auto v = ValidateRuntime(f.client, f.ctx, "id: lua", std::nullopt);
    EXPECT_TRUE(v.Valid);
    EXPECT_FALSE(v.Manifest);  // a manifest that does not decode is dropped
    // Files passed as no value are left out, unlike the empty map in the update above, which was
    // sent as {}.
    EXPECT_EQ(f.api.Last().Body, R"({"manifest":"id: lua"})");

    f.api.On("POST", "/runtimes/lua/test-deploy", Reply::json(201, R"({"data":{"id":"p1","name":"lua-test"}})"));
    EXPECT_EQ(TestDeployRuntime(f.client, f.ctx, "lua", "r1", "").Name, "lua-test");
    EXPECT_EQ(f.api.Last().Body, R"({"knative_region_id":"r1"})");
}

TEST(RuntimeCatalog, ManifestProblems) {
    // The errors are given with "manifest" before "files", which makes the sorting of the fields
    // visible in the result.
    APIError e422(422, "POST", "/runtimes", "invalid", "",
                  {{"manifest", {"/versions/0/image: must be set", "cannot parse: bad"}},
                   {"files", {"too big"}}});
    auto p = ManifestProblems(e422);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].Path, "files");  // fields in sorted order
    // A message that starts with a slash is split at its colon into path and text. "cannot parse:
    // bad" has a colon too but no leading slash, so it stays whole and takes the field name as its
    // path.
    EXPECT_EQ(p[1].Path, "/versions/0/image");
    EXPECT_EQ(p[1].Message, "must be set");
    EXPECT_EQ(p[2].Path, "manifest");
    EXPECT_EQ(p[2].Message, "cannot parse: bad");

    // A 422 without errors per field still gives one problem, placed at the root, so that there is
    // something to show.
    auto single = ManifestProblems(APIError(422, "POST", "/runtimes", "manifest is empty"));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].Path, "/");
    // Another status or another kind of error is no complaint about the manifest and gives an
    // empty list.
    EXPECT_TRUE(ManifestProblems(APIError(400, "POST", "/runtimes", "bad")).empty());
    EXPECT_TRUE(ManifestProblems(zelk::Error("network")).empty());
}

// The filter by region and version decides which builds count. The wait goes on while one of them
// is building and reports a failed one when the others have settled. The list from the last poll
// is handed out through the pointer even when the call throws.
TEST(RuntimeCatalog, WaitBuilds) {
    CatalogFixture f;
    WaitOptions o{.Timeout = 5s, .Interval = 1ms};
    std::vector<std::string> progress;
    o.Progress = [&](const std::string& s) { progress.push_back(s); };

    // No build in the region: returns at once.
    f.api.On("GET", "/runtimes/lua/builds", Reply::json(200, R"({"data":[{"version":"5.4","knative_region_id":"r2","status":"building"}]})"));
    // The one build listed is still building but belongs to r2, so nothing is left to wait for in
    // r1 and one request is enough.
    EXPECT_TRUE(WaitRuntimeBuilds(f.client, f.ctx, "lua", "r1", "", o).empty());
    EXPECT_EQ(f.api.Count("GET", "/runtimes/lua/builds"), 1);

    // One building and one failed: keeps polling until the first settles, then fails.
    f.api.Reset();
    const char* building = R"({"data":[{"version":"5.3","knative_region_id":"r1","status":"building"},
        {"version":"5.4","knative_region_id":"r1","region_name":"eu","status":"failed","error":"no base image"}]})";
    const char* settled = R"({"data":[{"version":"5.3","knative_region_id":"r1","status":"ready"},
        {"version":"5.4","knative_region_id":"r1","region_name":"eu","status":"failed","error":"no base image"}]})";
    // Two polls see 5.3 building and the third sees it ready. The failure of 5.4 is there from the
    // first poll but must not end the wait early.
    f.api.OnSeq("GET", "/runtimes/lua/builds",
                {Reply::json(200, building), Reply::json(200, building), Reply::json(200, settled)});
    std::optional<std::vector<RuntimeBuild>> last;
    try {
        WaitRuntimeBuilds(f.client, f.ctx, "lua", "r1", "", o, &last);
        FAIL();
    } catch (const FailedError& e) {
        // The message uses region_name, "eu", and not the region id r1.
        EXPECT_STREQ(e.what(), "runtime image build lua 5.4 in eu failed: no base image");
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"5.3 building", "5.3 building"}));  // every poll
    ASSERT_TRUE(last);
    // The list covers both builds, the ready one and the failed one, so a caller can show the
    // whole outcome after the exception.
    EXPECT_EQ(last->size(), 2u);

    // A build that never settles runs into the limit.
    f.api.Reset();
    f.api.On("GET", "/runtimes/lua/builds", Reply::json(200, building));
    o.Timeout = 1500ms;  // room for the first poll on a loaded machine
    try {
        // An empty region means all regions, while the version narrows the wait to 5.3. The failed
        // 5.4 is filtered out, so the wait ends in a timeout and not in a failure.
        WaitRuntimeBuilds(f.client, f.ctx, "lua", "", "5.3", o, &last);
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.What, "the runtime image build of lua");
        EXPECT_EQ(e.Last, "5.3 building");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 1u);

    // A poll that fails on its own leaves no list to show.
    f.api.Reset();
    f.api.On("GET", "/runtimes/lua/builds", Reply::json(500, R"({"message":"boom"})"));
    o.Timeout = 5s;
    EXPECT_NE(errorText([&] { WaitRuntimeBuilds(f.client, f.ctx, "lua", "", "", o, &last); })
                  .find("boom"), std::string::npos);
    // The pointer still held the list of the wait before. It must be emptied, or a caller would
    // show old builds next to the new error.
    EXPECT_FALSE(last);
}
