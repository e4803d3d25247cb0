#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/code.hpp"
#include "api/errors.hpp"
#include "api/versions.hpp"
#include "cmd/app.hpp"
#include "cmd/deploy_version.hpp"
#include "projectfile/file.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

using namespace std::chrono_literals;
using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

template <class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

Version ver(const std::string& id, int64_t number, const std::string& label = "") {
    Version v;
    v.ID = id;
    v.Number = number;
    v.Label = label.empty() ? "v" + std::to_string(number) : label;
    return v;
}

std::string versionJSON(const std::string& status, const std::string& buildError = "") {
    return R"({"id":"v7id","number":7,"build_status":")" + status + R"(","build_error":")" + buildError + "\"}";
}

Reply listOf(const std::string& version) { return Reply::json(200, R"({"data":[)" + version + "]}"); }

}  // namespace

TEST(PickVersion, References) {
    const std::vector<Version> list = {ver("a1", 1), ver("b3", 3), ver("c3", 3, "release"), ver("d2", 2, "v9")};
    struct Case {
        std::string ref;
        std::string id;  // empty: not found, with `missing` as the reference named
        std::string missing;
    } cases[] = {
        {"", "b3", ""},           {"  LaTeSt ", "b3", ""}, {" V2 ", "d2", ""},    {"3", "b3", ""},
        {"v3", "b3", ""},         {"release", "c3", ""},   {"c3", "c3", ""},      {"v9", "d2", ""},
        {"Release", "", "Release"}, {"v", "", "v"},        {"v42", "", "v42"},    {"+2", "d2", ""},
    };
    for (const auto& tc : cases) {
        if (tc.id.empty()) {
            try {
                PickVersion(list, tc.ref);
                ADD_FAILURE() << tc.ref;
            } catch (const NotFoundError& e) {
                EXPECT_EQ(e.Kind, "version");
                EXPECT_EQ(e.Ref, tc.missing);
            }
        } else {
            EXPECT_EQ(PickVersion(list, tc.ref).ID, tc.id) << tc.ref;
        }
    }
    EXPECT_EQ(errorText([] { PickVersion({}, ""); }), "version \"latest\" not found");
    // A lone "v" is looked up as an id or label.
    EXPECT_EQ(PickVersion({ver("x", 1, "v")}, "v").ID, "x");
}

TEST(VersionClient, ListGetFindAndFiles) {
    FakeAPI api;
    api.On("GET", "/projects/p1/versions",
           Reply::json(200, R"({"data":[{"id":"a","number":1},{"id":"b","number":2,"label":"two"}]})"));
    api.On("GET", "/projects/p1/versions/b/files", Reply::json(200, R"({"files":{"main.py":"x=1"}})"));
    auto c = New({.APIURL = api.APIURL()});
    auto list = ListVersions(c, {}, "p1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Label, "v1");
    EXPECT_EQ(GetVersion(c, {}, "p1", "b").Label, "two");
    EXPECT_EQ(errorText([&] { GetVersion(c, {}, "p1", "B"); }), "version \"B\" not found");
    EXPECT_EQ(FindVersion(c, {}, "p1", "latest").ID, "b");
    EXPECT_EQ(VersionFiles(c, {}, "p1", "b"), (std::map<std::string, std::string>{{"main.py", "x=1"}}));
}

TEST(CodeClient, UploadsAndReads) {
    FakeAPI api;
    const std::string saved = R"({"version":{"id":"v1","number":4,"build_status":"pending"}})";
    api.On("POST", "/projects/p1/files", Reply::json(201, saved));
    api.On("POST", "/projects/p1/code", Reply::json(201, saved));
    api.On("GET", "/projects/p1/files", Reply::json(200, R"({"files":{"a.py":"A","b.py":"B"},"is_default":true})"));
    api.On("GET", "/projects/p1/code", Reply::json(200, R"({"data":{"code":"echo hi","is_default":false}})"));
    auto c = New({.APIURL = api.APIURL()});

    auto v = SaveFiles(c, {}, "p1", {{"a.py", "A"}, {"b.py", "B"}}, "");
    EXPECT_EQ(v.Label, "v4");
    EXPECT_EQ(api.Last().Body, R"({"files":[{"name":"a.py","content":"A"},{"name":"b.py","content":"B"}]})");
    SaveCode(c, {}, "p1", "echo hi", "first cut");
    EXPECT_EQ(api.Last().Body, R"({"code":"echo hi","message":"first cut"})");

    auto f = GetFiles(c, {}, "p1", "");
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_TRUE(f.IsDefault);
    EXPECT_EQ(f.Files.at("b.py"), "B");
    auto code = GetCode(c, {}, "p1", "v1");
    EXPECT_EQ(api.Last().RawQuery, "version_id=v1");
    EXPECT_EQ(code.Code, "echo hi");
    EXPECT_FALSE(code.IsDefault);
}

TEST(WaitVersion, PendingBuildingReady) {
    FakeAPI api;
    api.OnSeq("GET", "/projects/p1/versions",
              {listOf(versionJSON("building")), listOf(versionJSON("building")), listOf(versionJSON("ready"))});
    auto c = New({.APIURL = api.APIURL()});
    std::vector<std::string> seen;
    Version start = ver("v7id", 7);
    start.BuildStatus = "pending";
    auto v = WaitVersion(c, {}, "p1", start, {.Interval = 1ms, .Progress = [&](const std::string& s) { seen.push_back(s); }});
    EXPECT_EQ(v.BuildStatus, "ready");
    EXPECT_EQ(seen, (std::vector<std::string>{"pending", "building"}));
    EXPECT_EQ(api.Count("GET", "/projects/p1/versions"), 3);

    // A built version returns at once, without a request or a progress line.
    seen.clear();
    for (const char* status : {"ready", ""}) {
        start.BuildStatus = status;
        WaitVersion(c, {}, "p1", start, {.Progress = [&](const std::string& s) { seen.push_back(s); }});
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(api.Count("GET", "/projects/p1/versions"), 3);
}

TEST(WaitVersion, FailedBuild) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    Version start = ver("v7id", 7);
    start.BuildStatus = "building";
    struct Case {
        std::string status, buildError, text;
    } cases[] = {
        {"failed", "pip: no matching distribution", "build of v7 failed: pip: no matching distribution"},
        {"pruned", "", "build of v7 failed: pruned"},
    };
    for (const auto& tc : cases) {
        api.On("GET", "/projects/p1/versions", listOf(versionJSON(tc.status, tc.buildError)));
        Version last;
        try {
            WaitVersion(c, {}, "p1", start, {.Interval = 1ms}, &last);
            ADD_FAILURE();
        } catch (const BuildError& e) {
            EXPECT_EQ(e.what(), tc.text);
            ASSERT_TRUE(e.version);
            EXPECT_EQ(e.version->BuildStatus, tc.status);
        }
        EXPECT_EQ(last.BuildStatus, tc.status);
    }
}

TEST(WaitVersion, TimeoutNamesTheBuildAndLastStatus) {
    FakeAPI api;
    api.On("GET", "/projects/p1/versions", listOf(versionJSON("installing")));
    auto c = New({.APIURL = api.APIURL()});
    Version start = ver("v7id", 7);
    start.BuildStatus = "pending";
    Version last;
    EXPECT_EQ(errorText([&] { WaitVersion(c, {}, "p1", start, {.Timeout = 120ms, .Interval = 10ms}, &last); }),
              "timed out after 120ms waiting for the build of v7 (last status: installing)");
    EXPECT_EQ(last.BuildStatus, "installing");
    // A read that fails before the limit is that error.
    api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(errorText([&] { WaitVersion(c, {}, "p1", start, {.Interval = 1ms}); }), "version \"v7id\" not found");
}

