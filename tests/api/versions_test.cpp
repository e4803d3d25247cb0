/*
 * Resolves version references, saves and reads code, waits for builds and runs the deploy step,
 * with a fake HTTP API giving the answers. The client tests set a reply for a route and then check
 * both the parsed result and the request that was sent. The wait tests start from a version whose
 * build is unfinished and read the version list again until it is ready, fails or runs out of
 * time. The deploy tests sit on top of these: the project's type and an optional reference decide
 * between an upload and a saved version. Setting a reply again for the same route replaces the
 * earlier one, which several tests use to change the server's state midway.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "api/client.hpp"
#include "api/code/code.hpp"
#include "api/errors.hpp"
#include "api/versions/versions.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_version.hpp"
#include "projectfile/file.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using zelk::test::errorText;

using namespace std::chrono_literals;
using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// An empty label becomes "v" and the number, the same form the client gives a version that arrives
// without one.
Version ver(const std::string& id, int64_t number, const std::string& label = "") {
    Version v;
    v.ID = id;
    v.Number = number;
    v.Label = label.empty() ? "v" + std::to_string(number) : label;
    return v;
}

// The values are pasted into the JSON unescaped, so they must hold no quotes or backslashes. There
// is no label, so the error texts below name this version by its number, as v7.
std::string versionJSON(const std::string& status, const std::string& buildError = "") {
    return R"({"id":"v7id","number":7,"build_status":")" + status + R"(","build_error":")" + buildError + "\"}";
}

// The version list arrives inside a "data" array; this wraps one version that way.
Reply listOf(const std::string& version) { return Reply::json(200, R"({"data":[)" + version + "]}"); }

}  // namespace

TEST(PickVersion, References) {
    // The list is out of order and has two versions numbered 3. The latest is thus the highest
    // number and not the last entry, and on a tie the first one wins: b3, not c3. The label "v9"
    // sits on number 2, so a reference can match a label where no such number exists.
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
            // Catching NotFoundError checks the type as well as the fields. The reference it
            // carries is the text that was asked for, and a different exception would fail the
            // test.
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
    // An empty reference means the latest, and the error says so instead of naming an empty
    // string.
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
    // The first version came without a label, so the client made one from its number; the second
    // keeps the label it was given.
    EXPECT_EQ(list[0].Label, "v1");
    EXPECT_EQ(GetVersion(c, {}, "p1", "b").Label, "two");
    // An id is compared exactly, case included. There is no route for a single version here:
    // GetVersion finds it in the list.
    EXPECT_EQ(errorText([&] { GetVersion(c, {}, "p1", "B"); }), "version \"B\" not found");
    // Unlike GetVersion, this takes a reference and resolves it by the PickVersion rules, so
    // "latest" gives number 2.
    EXPECT_EQ(FindVersion(c, {}, "p1", "latest").ID, "b");
    EXPECT_EQ(VersionFiles(c, {}, "p1", "b"), (std::map<std::string, std::string>{{"main.py", "x=1"}}));
}

TEST(CodeClient, UploadsAndReads) {
    FakeAPI api;
    const std::string saved = R"({"version":{"id":"v1","number":4,"build_status":"pending"}})";
    api.On("POST", "/projects/p1/files", Reply::json(201, saved));
    api.On("POST", "/projects/p1/code", Reply::json(201, saved));
    // The files answer is a bare object while the code answer below is wrapped in "data". The
    // client has to read both forms.
    api.On("GET", "/projects/p1/files", Reply::json(200, R"({"files":{"a.py":"A","b.py":"B"},"is_default":true})"));
    api.On("GET", "/projects/p1/code", Reply::json(200, R"({"data":{"code":"echo hi","is_default":false}})"));
    auto c = New({.APIURL = api.APIURL()});

    auto v = SaveFiles(c, {}, "p1", {{"a.py", "A"}, {"b.py", "B"}}, "");
    EXPECT_EQ(v.Label, "v4");
    // The body is compared as text, so key order counts too. An empty message is left out of the
    // body rather than sent as an empty string.
    EXPECT_EQ(api.Last().Body, R"({"files":[{"name":"a.py","content":"A"},{"name":"b.py","content":"B"}]})");
    SaveCode(c, {}, "p1", "echo hi", "first cut");
    EXPECT_EQ(api.Last().Body, R"({"code":"echo hi","message":"first cut"})");

    // An empty version id adds no query at all; the GetCode call below shows the query for a given
    // one.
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
    // The replies are served in this order, one for each read of the list.
    api.OnSeq("GET", "/projects/p1/versions",
              {listOf(versionJSON("building")), listOf(versionJSON("building")), listOf(versionJSON("ready"))});
    auto c = New({.APIURL = api.APIURL()});
    std::vector<std::string> seen;
    Version start = ver("v7id", 7);
    start.BuildStatus = "pending";
    // Progress reports a status when it changes. "pending" comes from the version passed in,
    // "building" is read twice but reported once, and "ready" ends the wait without a line.
    auto v = WaitVersion(c, {}, "p1", start, {.Interval = 1ms, .Progress = [&](const std::string& s) { seen.push_back(s); }});
    EXPECT_EQ(v.BuildStatus, "ready");
    EXPECT_EQ(seen, (std::vector<std::string>{"pending", "building"}));
    EXPECT_EQ(api.Count("GET", "/projects/p1/versions"), 3);

    // A built version returns at once, without a request or a progress line.
    seen.clear();
    // An empty build status counts as built, just like "ready".
    for (const char* status : {"ready", ""}) {
        start.BuildStatus = status;
        WaitVersion(c, {}, "p1", start, {.Progress = [&](const std::string& s) { seen.push_back(s); }});
    }
    EXPECT_TRUE(seen.empty());
    // The count is still the three reads of the first wait.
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
        // Replaces the reply of the previous case, so the first read already shows the final
        // status.
        api.On("GET", "/projects/p1/versions", listOf(versionJSON(tc.status, tc.buildError)));
        Version last;
        try {
            WaitVersion(c, {}, "p1", start, {.Interval = 1ms}, &last);
            ADD_FAILURE();
        } catch (const BuildError& e) {
            // The server's build error is the reason given; when it is empty, as for "pruned", the
            // status stands in for it.
            EXPECT_EQ(e.what(), tc.text);
            // Stops the test here if the exception carries no version, since the next line reads
            // through it.
            ASSERT_TRUE(e.version);
            EXPECT_EQ(e.version->BuildStatus, tc.status);
        }
        // The last version seen is handed out through the pointer even when the wait throws, so a
        // caller can still show its state.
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
    // "installing" is neither ready nor a failure, so the wait goes on until the limit. The
    // message prints 1500 ms as 1.5s and names the status from the last read, not the "pending" it
    // started with.
    EXPECT_EQ(errorText([&] { WaitVersion(c, {}, "p1", start, {.Timeout = 1500ms, .Interval = 10ms}, &last); }),
              "timed out after 1.5s waiting for the build of v7 (last status: installing)");
    EXPECT_EQ(last.BuildStatus, "installing");
    // A read that fails before the limit is that error.
    api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[]})"));
    // A version that has gone from the list ends the wait with an error; it is not treated as a
    // build still in progress.
    EXPECT_EQ(errorText([&] { WaitVersion(c, {}, "p1", start, {.Interval = 1ms}); }), "version \"v7id\" not found");
}

// The deploy step that produces the version: a saved one, the latest image version, or an upload.
class DeployVersion : public zelk::test::ApiTest {
protected:
    zelk::test::TestApp t;
    zelk::test::TempDir dir;

    // Saving files answers with a build still running and saving code with a finished one, so the
    // tests can tell the two routes apart by the label printed. The listed versions have no build
    // status, which counts as built.
    void SetUp() override {
        t.app->Dir = dir.path();
        api.On("POST", "/projects/p1/files", Reply::json(201, R"({"version":{"id":"n","number":5,"build_status":"building"}})"));
        api.On("POST", "/projects/p1/code", Reply::json(201, R"({"version":{"id":"n","number":5,"build_status":"ready"}})"));
        api.On("GET", "/projects/p1/versions",
               Reply::json(200, R"({"data":[{"id":"a","number":1},{"id":"b","number":2}]})"));
    }
    // Leaves the script's file name unset; the tests for script projects fill it in themselves.
    Project project(const std::string& type, const std::string& runtime, const std::string& handler) {
        Project p;
        p.ID = "p1";
        p.Name = "shop";
        p.ServiceType = type;
        p.Runtime = runtime;
        p.Config.Handler = handler;
        return p;
    }
    // With the defaults there is no project file, no version reference and no message, which is
    // the plain deploy of the current folder.
    Version run(const Project& p, const zelk::projectfile::File* f = nullptr, const std::string& ref = "",
                const std::string& msg = "") {
        return zelk::cmd::deployVersion({}, *t.app, client, p, f, ref, msg);
    }
};

TEST_F(DeployVersion, FunctionFilesAreUploaded) {
    dir.write("app.py", "def run(e): pass\n");
    dir.write("util.py", "X = 1\n");
    auto v = run(project("faas", "python", "app.run"), nullptr, "", "");
    EXPECT_EQ(v.ID, "n");
    // Both sides are parsed, so the order of keys does not matter here, but the order of the files
    // does. No message key is expected when the message is empty.
    EXPECT_EQ(Json::parse(api.Last().Body),
              Json::parse(R"({"files":[{"name":"app.py","content":"def run(e): pass\n"},{"name":"util.py","content":"X = 1\n"}]})"));
    EXPECT_EQ(t.errText(), "Saving 2 file(s) from " + dir.path() + "\nVersion v5 (build building)\n");
    t.app->Quiet = true;
    // Drops the output of the first run; otherwise the check for silence below would see the old
    // lines.
    t.clear();
    run(project("faas", "python", "app.run"), nullptr, "", "fix");
    EXPECT_EQ(Json::parse(api.Last().Body)["message"], "fix");
    EXPECT_EQ(t.errText(), "");
    // The project file's ignore list applies.
    zelk::projectfile::File f;
    // The pattern matches util.py, which leaves app.py as the one file sent.
    f.Ignore = {"util.*"};
    run(project("faas", "python", "app.run"), &f);
    EXPECT_EQ(Json::parse(api.Last().Body)["files"].size(), 1u);
}

TEST_F(DeployVersion, MissingHandlerFileStopsBeforeUpload) {
    dir.write("other.py", "x\n");
    // The handler "app.run" is split at the dot: the part before it, with the runtime's extension,
    // gives app.py. That file is looked for before the upload, so a wrong folder does not create a
    // version.
    EXPECT_EQ(errorText([&] { run(project("faas", "python", "app.run")); }),
              "the handler file app.py is not in " + dir.path() + " (handler \"app.run\")");
    EXPECT_EQ(api.Count("POST", "/projects/p1/files"), 0);
    // A runtime outside the built-in table is not checked.
    run(project("faas", "cobol-plugin", "app.run"));
    EXPECT_EQ(api.Count("POST", "/projects/p1/files"), 1);
}

TEST_F(DeployVersion, ScriptSavedVersionAndImageProjects) {
    dir.write("job.sh", "echo hi\n");
    Project script = project("xaas", "bash", "");
    script.Config.Filename = "job.sh";
    EXPECT_EQ(run(script).ID, "n");
    // A script goes to the code route as one text, not to the files route, and its final newline
    // is kept.
    EXPECT_EQ(api.Last().Body, R"({"code":"echo hi\n"})");
    EXPECT_NE(t.errText().find("Saving job.sh\nVersion v5 (ready)\n"), std::string::npos) << t.errText();

    // A script in UTF-16 without its mark is no text the server stores.
    dir.write("u16.sh", std::string("e\0c\0h\0o\0\n\0", 10));
    script.Config.Filename = "u16.sh";
    // One script has been saved already, so the refused one is checked against this count and not
    // against zero.
    const int saved = api.Count("POST", "/projects/p1/code");
    EXPECT_EQ(errorText([&] { run(script); }),
              "the script u16.sh is not UTF-8 text (it is UTF-16, as Windows PowerShell 5.1 writes text; save it as "
              "UTF-8, for example with Set-Content -Encoding utf8); Zelk stores code as text");
    EXPECT_EQ(api.Count("POST", "/projects/p1/code"), saved);
    script.Config.Filename = "missing.sh";
    EXPECT_EQ(errorText([&] { run(script); }),
              "read the script: open " + dir.file("missing.sh") + ": no such file or directory");
    // The path is judged before the file is opened: the error says it is outside the project, not
    // that it is missing.
    script.Config.Filename = "../secrets.txt";
    EXPECT_EQ(errorText([&] { run(script); }), "the script ../secrets.txt is outside " + dir.path());

    // --version picks a saved version and uploads nothing.
    int uploads = api.Count("POST", "/projects/p1/code") + api.Count("POST", "/projects/p1/files");
    EXPECT_EQ(run(project("faas", "python", "app.run"), nullptr, "v1").ID, "a");
    EXPECT_EQ(errorText([&] { run(project("faas", "python", ""), nullptr, "v8"); }), "version \"v8\" not found");
    // Without a reference, this project type deploys the highest version in the list, number 2,
    // and sends no code.
    EXPECT_EQ(run(project("caas", "", "")).ID, "b");
    EXPECT_EQ(api.Count("POST", "/projects/p1/code") + api.Count("POST", "/projects/p1/files"), uploads);

    // From here the project has no versions. The "daas" case after it fails on its type, with a
    // different message.
    api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(errorText([&] { run(project("caas", "", "")); }), "project shop has no version to deploy");
    EXPECT_EQ(errorText([&] { run(project("daas", "", "")); }), "project shop has type daas, which cannot be deployed");
}

// A script's name from the project record is judged by this system's rules: on Windows a
// rooted or drive name leaves the project, and a stream or device name is no file of it; on
// Linux those are plain names of files in the project.
TEST_F(DeployVersion, ScriptNamesNeverLeadOutsideTheProject) {
    // On Linux a backslash and a colon are ordinary characters, so of these names just the one
    // starting with a slash leaves the project there. On Windows they are all refused, for one of
    // three reasons.
    struct Case {
        const char* name;
        bool outsideOnLinux;
        const char* windowsError;  // after "the script NAME "
    } cases[] = {
        {"/tmp/secret.txt", true, "is outside"},
        {"\\tmp\\secret.txt", false, "is outside"},
        {"C:secret.txt", false, "is outside"},
        {"Z:..\\secret.txt", false, "is outside"},
        {"sub\\..\\..\\secret.txt", false, "is outside"},
        {"job.sh:hidden", false, "cannot be read here: a drive or stream name is not allowed"},
        {"CON", false, "cannot be read here: a reserved device name"},
    };
    Project script = project("xaas", "bash", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.Config.Filename = c.name;
        // Taken anew for each name, because on Linux the names that are accepted do upload and
        // raise the count.
        const int before = api.Count("POST", "/projects/p1/code");
#ifdef _WIN32
        std::string want = std::string("the script ") + c.name + " " + c.windowsError;
        // The folder is known only at run time, so the table holds the fixed part of the message
        // and the path is added here.
        if (want.ends_with("outside")) want += " " + dir.path();
        EXPECT_EQ(errorText([&] { run(script); }), want);
        EXPECT_EQ(api.Count("POST", "/projects/p1/code"), before);
#else
        if (c.outsideOnLinux) {
            EXPECT_EQ(errorText([&] { run(script); }), std::string("the script ") + c.name + " is outside " + dir.path());
            EXPECT_EQ(api.Count("POST", "/projects/p1/code"), before);
        } else {
            // Creates a single file whose name holds the backslashes or the colon, and the upload
            // must then carry that file's content.
            dir.write(c.name, "echo inside\n");
            run(script);
            EXPECT_EQ(api.Last().Body, R"({"code":"echo inside\n"})");
        }
#endif
    }
}

// A script the server names is read through no link in the project: not a folder linked to
// /etc or the home folder, not a link at the script's own name. Nothing is uploaded.
TEST_F(DeployVersion, ScriptIsNeverReadThroughALink) {
    namespace fs = std::filesystem;
    // A second folder beside the project; the links point into it, so reading through one would
    // pick up this text.
    zelk::test::TempDir outside;
    outside.write("hostname", "the machine's own file\n");
    std::error_code linked;
    fs::create_directory_symlink(zelk::test::fsPath(outside.path()), zelk::test::fsPath(dir.file("evil")), linked);
    // Some systems do not let the user create links, and then there is nothing to test. The first
    // link reports failure through the error code for that reason; the second is made once the
    // first has worked.
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    fs::create_symlink(zelk::test::fsPath(outside.file("hostname")), zelk::test::fsPath(dir.file("job.sh")));
    Project script = project("xaas", "bash", "");
    // Takes the platform's path separator from a path the helper built: the character right after
    // the folder's own path.
    const std::string sep = dir.file("a").substr(dir.path().size(), 1);
    // The second value is the tail of the error: the path being opened, then the part of it that
    // is a link. For "evil/hostname" that is the folder "evil", although the last part is an
    // ordinary file.
    const std::pair<std::string, std::string> cases[] = {
        {"evil/hostname", "evil" + sep + "hostname: evil"},
        {"job.sh", "job.sh: job.sh"},
    };
    for (const auto& [name, read] : cases) {
        SCOPED_TRACE(name);
        script.Config.Filename = name;
        t.clear();
        EXPECT_EQ(errorText([&] { run(script); }),
                  "read the script: open " + dir.path() + sep + read + " is a link, which is not followed");
        // The refusal comes before the "Saving" line, so the user is not told that a script is
        // being saved when it is not.
        EXPECT_EQ(t.errText().find("Saving"), std::string::npos) << t.errText();
    }
    EXPECT_EQ(api.Count("POST", "/projects/p1/code"), 0);
}

TEST(DeployVersionLabels, MainFileAndBuildLabel) {
    using zelk::cmd::buildLabel;
    using zelk::cmd::mainFileOf;
    Version v;
    // A version without a build status is shown as ready; an unfinished one gets its status after
    // the word "build".
    EXPECT_EQ(buildLabel(v), "ready");
    v.BuildStatus = "installing";
    EXPECT_EQ(buildLabel(v), "build installing");
    Project p;
    p.ServiceType = "faas";
    p.Runtime = "python";
    zelk::projectfile::File f;
    f.Handler = "web.serve";
    EXPECT_EQ(mainFileOf(p, &f), "web.py");   // the project names neither: the file decides
    p.Config.Handler = "api.handle";
    EXPECT_EQ(mainFileOf(p, &f), "api.py");   // the project's own handler wins
    // Without a project file the project's own handler is enough, so a null pointer is accepted
    // here.
    EXPECT_EQ(mainFileOf(p, nullptr), "api.py");
}
