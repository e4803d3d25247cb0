// zelk deploy end to end against the fake API: one test per road (new project, changed
// settings, build and deployment failures, time limit, rollout, --env, --no-wait), asserting on
// the requests sent and the result printed.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The text ends in a newline, so whatever zelkYAML() appends starts at column 0 as top-level YAML.
// Its name, type, runtime and handler equal those in projectRecord(), which is why an existing
// project with this file unchanged gets no PUT.
const char* kFile = "name: shop\ntype: faas\nruntime: python\nhandler: app.handler\n";

// With one active region in the list, the new-project test passes no --region and still expects r1
// in the create request and eu-1 in the progress text.
const char* kDeployRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";

// The project record as the server answers it, with extra members spliced in.
std::string projectRecord(const std::string& extra = "") {
    // extra goes straight after the last member, so a non-empty value has to begin with a comma,
    // as in ,"description":"The shop". memory_mb is 128 here while kFile does not name it: a test
    // that writes 256 makes a difference to send, and one that writes 128 makes none.
    return R"({"id":"p1","name":"shop","slug":"shop","service_type":"faas","runtime":"python",)"
           R"("knative_region_id":"r1","config":{"handler":"app.handler","memory_mb":128},)"
           R"("endpoint_url":"https://shop.example.test")" +
           extra + "}";
}

// Holds a small project on disk and the fake server's answers for it. A test scripts api, calls
// deploy(), then compares calls() and body() with the requests it expects and t's two output
// streams with the text. The base supplies dir, api and t.
class DeployTest : public test::LoggedInTest {
protected:
    std::string code = dir.file("shop");

    DeployTest() {
        dir.write("shop/zelk.yaml", kFile);
        dir.write("shop/app.py", "def handler(event):\n    return 'ok'\n");
    }

    // Replaces the file as a whole, so a second call in one test does not add to the first.
    void zelkYAML(const std::string& extra) { dir.write("shop/zelk.yaml", kFile + extra); }

    // Puts the command and the project folder ahead of the flags given and returns the exit code.
    // Tests that name the folder another way, such as with --dir, call t.run() themselves.
    int deploy(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"deploy", code});
        return t.run(args);
    }

    // An existing project that uploads v1 (already built) and deploys it as d1.
    void existing(const std::string& extra = "") {
        // The project list and the single read carry the same record, so extra has to be spliced
        // into both. No answer for GET /projects/p1/deployments/d1 is registered here: a test that
        // waits for the deployment adds its own, while a --no-wait test needs none. Tests also
        // register a route again after this call and rely on the later answer being the one
        // served.
        api.On("GET", "/projects", Reply::json(200, R"({"data":[)" + projectRecord(extra) + "]}"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":)" + projectRecord(extra) + "}"));
        // The version is ready in the upload's own answer, so the deploy goes on without reading
        // /versions.
        api.On("POST", "/projects/p1/files",
               Reply::json(201, R"({"version":{"id":"v1","number":1,"build_status":"ready"}})"));
        api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d1","status":"pending"}})"));
    }

    // Gives the requests in the order they were sent, so ElementsAre on it checks the sequence and
    // also that nothing else was asked.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) out.push_back(r.Method + " " + r.Path);
        return out;
    }
    // Gives the last matching request's body. The empty string stands for no such request as well
    // as for an empty body, which the image test uses to say that no PUT was sent.
    std::string body(const std::string& method, const std::string& path) const {
        auto rs = api.Requests(method, path);
        return rs.empty() ? "" : rs.back().Body;
    }
};

}  // namespace

TEST_F(DeployTest, NewProjectIsCreatedBuiltDeployedAndWrittenToOutputEnv) {
    api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
    api.On("GET", "/knative-regions", Reply::json(200, kDeployRegions));
    api.On("POST", "/projects", Reply::json(201, R"({"data":)" + projectRecord() + "}"));
    api.On("POST", "/projects/p1/files",
           Reply::json(201, R"({"version":{"id":"v1","number":1,"build_status":"building"}})"));
    // The upload answered "building", so the version is polled: the first read says installing and
    // is reported, the second says ready and ends the wait. This is why the expected calls hold
    // two reads of /versions.
    api.OnSeq("GET", "/projects/p1/versions",
              {Reply::json(200, R"({"data":[{"id":"v1","number":1,"build_status":"installing"}]})"),
               Reply::json(200, R"({"data":[{"id":"v1","number":1,"build_status":"ready"}]})")});
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d1","status":"pending"}})"));
    // The same pattern for the deployment: running is reported and waited on, active ends the
    // wait.
    api.OnSeq("GET", "/projects/p1/deployments/d1",
              {Reply::json(200, R"({"data":{"id":"d1","status":"running"}})"),
               Reply::json(200, R"({"data":{"id":"d1","status":"active"}})")});
    api.On("GET", "/projects/p1", Reply::json(200, R"({"data":)" + projectRecord() + "}"));

    const std::string envFile = dir.file("out.env");
    ASSERT_EQ(deploy({"--output-env", envFile}), 0) << t.errText();

    // The order is part of the contract: the region is looked up before the project is created,
    // the code goes up only once there is a project id, and the deploy is asked for only after the
    // build is ready. The project is read once more at the end, after the wait has succeeded.
    EXPECT_THAT(calls(), ElementsAre("GET /projects", "GET /knative-regions", "POST /projects",
                                     "POST /projects/p1/files", "GET /projects/p1/versions",
                                     "GET /projects/p1/versions", "POST /projects/p1/deploy",
                                     "GET /projects/p1/deployments/d1",
                                     "GET /projects/p1/deployments/d1", "GET /projects/p1"));
    const std::string created = body("POST", "/projects");
    EXPECT_THAT(created, HasSubstr(R"("name":"shop","service_type":"faas","runtime":"python")"));
    // The closing brace right after the handler matters: the config sent holds only what zelk.yaml
    // sets, although the server's record comes back with memory_mb as well.
    EXPECT_THAT(created, HasSubstr(R"("knative_region_id":"r1","config":{"handler":"app.handler"})"));
    EXPECT_THAT(body("POST", "/projects/p1/files"), HasSubstr(R"("name":"app.py")"));
    EXPECT_EQ(body("POST", "/projects/p1/deploy"), R"({"version_id":"v1"})");

    // Standard output holds the URL and nothing else, compared whole; the progress messages are
    // looked for on the error stream.
    EXPECT_EQ(t.outText(), "https://shop.example.test\n");
    const std::string err = t.errText();
    EXPECT_THAT(err, HasSubstr("Creating project shop (faas, python) in eu-1\n"));
    EXPECT_THAT(err, HasSubstr("Building v1: installing\n"));
    EXPECT_THAT(err, HasSubstr("Deploying v1 of shop\n"));
    EXPECT_THAT(err, HasSubstr("Deployment: running\n"));
    EXPECT_THAT(err, HasSubstr("v1 of shop is live ("));

    EXPECT_EQ(util::readFile(envFile),
              "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\ndeployment_id=d1\n"
              "status=active\nurl=https://shop.example.test\n");
    // The permission check runs only where posixMode() yields a value. Masking with 0777 keeps
    // just the permission bits, and the expected mode follows the process's creation mask: 022
    // gives 0644, 077 gives 0600.
    if (auto mode = platform::posixMode(envFile)) {
        EXPECT_EQ(*mode & 0777, 0644u & ~platform::creationMask());
    }
}

TEST_F(DeployTest, ExistingProjectGetsOneUpdateOfWhatChanged) {
    // description is absent from the server's record and memory_mb is 256 against its 128, so
    // these two differ, while the handler is the same on both sides.
    zelkYAML("description: The shop\nresources:\n  memory_mb: 256\n");
    existing();
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":)" + projectRecord() + "}"));
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));

    ASSERT_EQ(deploy(), 0) << t.errText();

    EXPECT_THAT(calls(), ElementsAre("GET /projects", "PUT /projects/p1", "POST /projects/p1/files",
                                     "POST /projects/p1/deploy", "GET /projects/p1/deployments/d1",
                                     "GET /projects/p1"));
    // The body is compared whole: the unchanged handler is left out of config, and the message
    // made without -m lists the changed settings in the same order as the progress text.
    EXPECT_EQ(body("PUT", "/projects/p1"),
              R"({"description":"The shop","config":{"memory_mb":256},)"
              R"("config_message":"zelk deploy: description, memory_mb"})");
    EXPECT_THAT(t.errText(), HasSubstr("Updating shop: description, memory_mb\n"));
    EXPECT_EQ(t.outText(), "https://shop.example.test\n");

    // A file whose settings the project already has sends no update, whatever -m says.
    api.Reset();
    t.clear();
    zelkYAML("description: The shop\nresources:\n  memory_mb: 128\n");
    existing(R"(,"description":"The shop")");
    api.On("GET", "/projects/p1",
           Reply::json(200, R"({"data":)" + projectRecord(R"(,"description":"The shop")") + "}"));
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));
    // The value given with -m would be the message of an update, so with nothing to update it has
    // nowhere to go and must not cause a PUT by itself.
    ASSERT_EQ(deploy({"-m", "ignored when nothing changes"}), 0) << t.errText();
    EXPECT_EQ(api.Count("PUT", "/projects/p1"), 0);
}

// A YAML escape is its character: \_ is U+00A0 and \N is U+0085, sent as UTF-8 like any other.
TEST_F(DeployTest, YAMLEscapesGoAsTheirCharacters) {
    zelkYAML("env:\n  GREETING: \"a\\_b\"\n  NEL: \"x\\Ny\\u00e9\"\n");
    existing();
    api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":)" + projectRecord() + "}"));
    ASSERT_EQ(deploy({"--no-wait"}), 0) << t.errText();
    // U+00A0 is c2 a0 in UTF-8, U+0085 is c2 85 and U+00E9 is c3 a9. The literal is split before
    // the b because a hex escape takes every hex digit that follows, so \xa0b would be read as one
    // number; y is not a hex digit and needs no split.
    EXPECT_THAT(body("PUT", "/projects/p1"),
                HasSubstr("\"env_vars\":{\"GREETING\":\"a\xc2\xa0" "b\",\"NEL\":\"x\xc2\x85y\xc3\xa9\"}"));
}

// Each case lets a deploy fail at another point and expects the JSON on standard output and the
// env file to hold what was known by then. A failed build or deployment ends with 6, running out
// of time with 7.
TEST_F(DeployTest, FailuresStillPrintAndWriteTheResult) {
    // script changes single answers on top of existing(), and envLines is the entire env file, so
    // a key that should not be there fails the case too.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(FakeAPI&)> script;
        int code;
        const char* error;
        const char* envLines;
    };
    const Case cases[] = {
        {"build failed",
         {},
         [](FakeAPI& a) {
             // Answering "building" in place of existing()'s "ready" is what makes the command
             // poll the versions and meet the failed build. Nothing is deployed then, so the env
             // file has no deployment_id or status and its url is empty, even though the project's
             // record has an endpoint.
             a.On("POST", "/projects/p1/files",
                  Reply::json(201, R"({"version":{"id":"v2","number":2,"build_status":"building"}})"));
             a.On("GET", "/projects/p1/versions",
                  Reply::json(200, R"({"data":[{"id":"v2","number":2,"build_status":"failed","build_error":"pip install failed"}]})"));
         },
         6, "Error: build of v2 failed: pip install failed\n",
         "project=shop\nproject_id=p1\nversion=v2\nversion_id=v2\nurl=\n"},
        {"deployment failed",
         {},
         [](FakeAPI& a) {
             a.On("GET", "/projects/p1/deployments/d1",
                  Reply::json(200, R"({"data":{"id":"d1","status":"failed","knative_message":"crash loop"}})"));
         },
         6, "Error: deployment d1 failed: crash loop\n",
         "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\ndeployment_id=d1\nstatus=failed\n"
         "url=https://shop.example.test\n"},
        {"deployment timed out",
         {"--timeout", "300ms"},
         [](FakeAPI& a) {
             // The status stays pending on every read, so only the 300 ms limit can end the wait.
             // The error joins the last status with its message, "pending: pulling", and the env
             // file keeps that status.
             a.On("GET", "/projects/p1/deployments/d1",
                  Reply::json(200, R"({"data":{"id":"d1","status":"pending","knative_message":"pulling"}})"));
         },
         7, "Error: timed out after 300ms waiting for deployment d1 (last status: pending: pulling)\n",
         "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\ndeployment_id=d1\nstatus=pending\n"
         "url=https://shop.example.test\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        t.clear();
        existing();
        // This has to run after existing(), since its answers are meant to take the place of the
        // ones registered there.
        c.script(api);
        const std::string envFile = dir.file(std::string(c.name) + ".env");
        std::vector<std::string> args = c.args;
        // The same flags are added to every case: the env file's name comes from the case's own,
        // so no case reads the file of another.
        args.insert(args.end(), {"--output-env", envFile, "-o", "json"});
        EXPECT_EQ(deploy(args), c.code);
        EXPECT_THAT(t.errText(), HasSubstr(c.error));
        EXPECT_THAT(t.outText(), HasSubstr(R"("project": {)"));
        EXPECT_EQ(util::readFile(envFile), c.envLines);
        EXPECT_EQ(api.Count("GET", "/projects/p1"), 0) << "no project read after a failed wait";
    }
}

TEST_F(DeployTest, CanaryRolloutIsFollowedToItsPromotion) {
    existing(R"(,"deploy_strategy":"blue_green")");
    // Builds a bare rollout object. Deployment answers embed it under data.rollout, while the
    // rollout route returns it as the whole body. The stable share is what the candidate leaves of
    // 100, so 10 gives 10 and 90.
    auto ro = [](const std::string& status, bool open, int candidate) {
        return R"({"id":"ro1","deployment_id":"d1","strategy":"canary","status":")" + status +
               R"(","open":)" + (open ? "true" : "false") + R"(,"traffic":{"candidate":)" +
               std::to_string(candidate) + R"(,"stable":)" + std::to_string(100 - candidate) +
               R"(},"test_url":"https://t.example.test"})";
    };
    api.On("POST", "/projects/p1/deploy",
           Reply::json(201, R"({"data":{"id":"d1","status":"pending","rollout":)" + ro("pending", true, 0) + "}}"));
    // The first answer is still pending but carries an open rollout, which ends the wait for the
    // deployment and hands over to the rollout. The second is read after the promotion and
    // supplies the status=active of the env file.
    api.OnSeq("GET", "/projects/p1/deployments/d1",
              {Reply::json(200, R"({"data":{"id":"d1","status":"pending","rollout":)" +
                                    ro("progressing", true, 10) + "}}"),
               Reply::json(200, R"({"data":{"id":"d1","status":"active","rollout":)" +
                                    ro("promoted", false, 100) + "}}")});
    // At 50 the rollout is still open, so it is read again; the second answer has open set to
    // false, and that ends the following.
    api.OnSeq("GET", "/projects/p1/deployments/d1/rollout",
              {Reply::json(200, ro("progressing", true, 50)), Reply::json(200, ro("promoted", false, 100))});

    const std::string envFile = dir.file("rollout.env");
    // The project's own strategy is blue_green, so canary can only come from the flag. It is
    // written with a capital here and has to reach the server in lower case.
    ASSERT_EQ(deploy({"--strategy", "Canary", "--wait-rollout", "--output-env", envFile}), 0)
        << t.errText();

    // One read of the deployment, the project, two reads of the rollout, then the deployment
    // again: a rollout that is followed adds requests after those of a plain deploy.
    EXPECT_THAT(calls(), ElementsAre("GET /projects", "POST /projects/p1/files", "POST /projects/p1/deploy",
                                     "GET /projects/p1/deployments/d1", "GET /projects/p1",
                                     "GET /projects/p1/deployments/d1/rollout",
                                     "GET /projects/p1/deployments/d1/rollout",
                                     "GET /projects/p1/deployments/d1"));
    EXPECT_EQ(body("POST", "/projects/p1/deploy"), R"({"version_id":"v1","strategy":"canary"})");
    const std::string err = t.errText();
    EXPECT_THAT(err, HasSubstr("Deploying v1 of shop (strategy canary for this deploy)\n"));
    EXPECT_THAT(err, HasSubstr("Rolling out v1 (canary): the traffic moves to it step by step\n"));
    // The 10 comes from the rollout embedded in the deployment's answer; the 50 and the 100 come
    // from the rollout route.
    EXPECT_THAT(err, HasSubstr("): canary rollout progressing, 10 % of the traffic on the new revision\n"));
    EXPECT_THAT(err, HasSubstr("Rollout: progressing, 50 % of the traffic on the new revision\n"));
    EXPECT_THAT(err, HasSubstr("Rollout: promoted, 100 % of the traffic on the new revision\n"));
    EXPECT_THAT(err, HasSubstr("v1 of shop is live ("));
    EXPECT_EQ(t.outText(), "https://shop.example.test\n");
    EXPECT_EQ(util::readFile(envFile),
              "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\ndeployment_id=d1\nstatus=active\n"
              "rollout_id=ro1\nrollout_status=promoted\ntest_url=https://t.example.test\n"
              "url=https://shop.example.test\n");
}

TEST_F(DeployTest, EnvironmentDeployAppliesNothingOfTheFile) {
    // 256 differs from the record's 128, so without --env this file would cause a PUT. The call
    // list shows none, and the warning names the setting that was left out.
    zelkYAML("resources:\n  memory_mb: 256\n");
    existing();
    api.On("GET", "/projects/p1/environments/staging",
           Reply::json(200, R"({"data":{"id":7,"name":"staging","url":"https://staging.shop.example.test"}})"));
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));

    // The region list is given as well to show that it has no effect here: neither the calls nor
    // the deploy body carry any of it.
    ASSERT_EQ(deploy({"--env", "staging", "--global-regions", "eu-1,us-1"}), 0) << t.errText();

    // The environment is read before the upload and again at the end, after the project. The URL
    // printed is the environment's own, not the project's endpoint.
    EXPECT_THAT(calls(), ElementsAre("GET /projects", "GET /projects/p1/environments/staging",
                                     "POST /projects/p1/files", "POST /projects/p1/deploy",
                                     "GET /projects/p1/deployments/d1", "GET /projects/p1",
                                     "GET /projects/p1/environments/staging"));
    EXPECT_EQ(body("POST", "/projects/p1/deploy"), R"({"version_id":"v1","environment":"staging"})");
    EXPECT_THAT(t.errText(),
                HasSubstr("Warning: zelk.yaml settings (memory_mb) are not applied to a deploy to "
                          "staging: it runs the project's config with its own overrides (zelk "
                          "environments update)\n"));
    EXPECT_THAT(t.errText(), HasSubstr("Deploying v1 of shop (staging)\n"));
    EXPECT_EQ(t.outText(), "https://staging.shop.example.test\n");
}

TEST_F(DeployTest, RefusalsBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The first case passes --region together with --image and expects the complaint about
    // --image, which fixes the order of those two checks. The second drops --image, so the one
    // about --region comes up.
    const Case cases[] = {
        {{"--env", "staging", "--image", "nginx", "--region", "eu-1"},
         "--image changes the project's config; with --env deploy a saved version (--version) or "
         "promote one (zelk promote)"},
        {{"--env", "staging", "--region", "eu-1"},
         "--region applies to the project; an environment's region is a setting of it (zelk "
         "environments update --region)"},
        {{"--wait-rollout", "--no-wait"}, "--wait-rollout and --no-wait exclude each other"},
        {{"--strategy", "rolling"},
         "--strategy \"rolling\" is not a deploy strategy (direct, blue-green or canary)"},
        {{"--global-mode", "ha"},
         "--global-mode needs a global project: list its regions with --global-regions or "
         "global.regions in zelk.yaml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        api.Reset();
        t.clear();
        // --global-mode is refused once the project list shows a new project to create.
        api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
        // These are faults in how the command was called and end with 2, whereas a project
        // reference or a folder that does not exist ends with 1 in the tests below.
        EXPECT_EQ(deploy(c.args), 2);
        EXPECT_THAT(t.errText(), HasSubstr(std::string("Error: ") + c.error));
        EXPECT_EQ(api.Count("POST", "/projects"), 0);
        EXPECT_TRUE(api.Requests("GET", "/knative-regions").empty());
    }

    // Without -p, ZELK_PROJECT or a project file there is nothing to deploy.
    api.Reset();
    t.clear();
    // This is the folder above shop, with no zelk.yaml of its own, and the one in shop must not be
    // picked up from there. As the search goes upwards, the test relies on no folder above the
    // temporary one holding such a file.
    EXPECT_EQ(t.run({"deploy", dir.path()}), 2);
    EXPECT_THAT(t.errText(),
                HasSubstr("Error: no project: run in a directory with zelk.yaml (zelk init) or pass --project"));
    EXPECT_TRUE(api.Requests().empty());
}

#ifdef _WIN32
// --dir (and DIR) in the system's device form is the folder it names: its zelk.yaml is the
// project, never one found further up.
TEST_F(DeployTest, AFolderInTheDeviceFormIsThatFolder) {
    // This outer file is the trap: if the search left the given folder it would find the name
    // other, which the project list does not contain, and the command would go on to create a
    // project.
    dir.write("zelk.yaml", "name: other\ntype: faas\nruntime: python\nhandler: app.handler\n");
    std::string slashed = code;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const std::string& given : {"\\\\?\\" + code, "\\\\.\\" + code, "//?/" + slashed}) {
        SCOPED_TRACE(given);
        api.Reset();
        existing();
        api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));
        t.clear();
        ASSERT_EQ(t.run({"deploy", "--dir", given}), 0) << t.errText();
        EXPECT_EQ(api.Count("GET", "/projects/p1"), 1);
        EXPECT_EQ(api.Count("POST", "/projects"), 0);
        EXPECT_THAT(body("POST", "/projects/p1/files"), HasSubstr(R"("name":"app.py")"));
    }
}
#endif

// A folder that is not there never sends the search for zelk.yaml up into the project
// around it: the deploy ends before any request.
TEST_F(DeployTest, AFolderThatIsNotThereDeploysNothing) {
    // The missing folders lie inside shop, whose zelk.yaml an upward search would find at once.
    // The last case names the project with -p, and the missing folder still ends the command.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"deploy", "--dir", dir.file("shop/nonexistent")}, "the directory " + dir.file("shop/nonexistent") + " does not exist"},
        {{"deploy", dir.file("shop/other-projct")}, "the directory " + dir.file("shop/other-projct") + " does not exist"},
        {{"deploy", "--dir", dir.file("shop/app.py")}, dir.file("shop/app.py") + " is not a directory"},
        {{"deploy", "-p", "shop", "--dir", dir.file("shop/nonexistent")}, "the directory " + dir.file("shop/nonexistent") + " does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        t.clear();
        EXPECT_EQ(t.run(c.args), 1);
        // The whole error stream is compared, so no progress text or hint may appear next to the
        // error.
        EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
    }
    // The fake server is not reset inside the loop, so this one check covers all the cases.
    EXPECT_TRUE(api.Requests().empty());
}

// The project list is empty, so shop could be created from the file. But -p says Shop, and the
// names are compared with regard to case, so the command stops after reading the list instead of
// creating a project under either name.
TEST_F(DeployTest, ReferenceThatIsNotTheFilesNameCreatesNothing) {
    api.On("GET", "/projects", Reply::json(200, R"({"data":[]})"));
    EXPECT_EQ(deploy({"-p", "Shop"}), 1);
    EXPECT_THAT(t.errText(), HasSubstr("Error: project \"Shop\" does not exist; zelk.yaml describes \"shop\"\n"));
    EXPECT_THAT(calls(), ElementsAre("GET /projects"));
    EXPECT_EQ(t.outText(), "");
}

TEST_F(DeployTest, NoWaitReturnsOnceStartedOrQueued) {
    struct Case {
        const char* name;
        const char* answer;
        const char* out;
        const char* envLines;
    };
    // The server answers a deploy with either a deployment under data or a queued_deploy. A queued
    // one has no deployment yet, so the env file gets queued_deploy_id in place of deployment_id,
    // and its status is building although the queue entry itself says queued.
    const Case cases[] = {
        {"started", R"({"data":{"id":"d1","status":"pending"}})",
         "Deployment d1 started (pending). Follow it with `zelk status`.\n",
         "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\ndeployment_id=d1\nstatus=pending\n"
         "url=https://shop.example.test\n"},
        {"queued", R"({"message":"","queued_deploy":{"id":"q1","version":1,"status":"queued","message":"waiting for the build"}})",
         "Queued deploy q1 (queued): waiting for the build\n"
         "`zelk versions` shows the build; `zelk status` the deployment once it has started.\n",
         "project=shop\nproject_id=p1\nversion=v1\nversion_id=v1\nqueued_deploy_id=q1\nstatus=building\n"
         "url=https://shop.example.test\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        t.clear();
        existing();
        api.On("POST", "/projects/p1/deploy", Reply::json(201, c.answer));
        const std::string envFile = dir.file(std::string(c.name) + ".env");
        ASSERT_EQ(deploy({"--no-wait", "--output-env", envFile}), 0) << t.errText();
        // Nothing is read after the deploy request, so the url in the env file comes from the
        // project record fetched at the start.
        EXPECT_THAT(calls(), ElementsAre("GET /projects", "POST /projects/p1/files", "POST /projects/p1/deploy"));
        EXPECT_EQ(t.outText(), c.out);
        EXPECT_EQ(util::readFile(envFile), c.envLines);
    }
    // The streams are cleared at the top of each round, so what is left here belongs to the queued
    // case: its message goes to the error stream as well as into the result.
    EXPECT_THAT(t.errText(), HasSubstr("waiting for the build\n"));
}

TEST_F(DeployTest, TriggersListReplacesTheProjectsTriggers) {
    // The second trigger has no name and is therefore shown as just "(schedule)". @daily needs its
    // quotes because a plain YAML value may not begin with @.
    zelkYAML("triggers:\n  - {type: http, name: web}\n  - {type: schedule, cron: '@daily'}\n");
    existing();
    // The answer has two parts that are reported: a trigger with a url gives a "Webhook" line, and
    // each cleanup entry gives a line with the trigger's name and message.
    api.On("PUT", "/projects/p1/triggers",
           Reply::json(200, R"({"data":[{"id":"t1","name":"web","type":"http","url":"https://hook.example.test"},)"
                            R"({"id":"t2","name":"schedule","type":"schedule"}],)"
                            R"("cleanup":[{"trigger":"old","message":"its schedule was removed"}]})"));
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(200, R"({"data":{"id":"d1","status":"active"}})"));

    ASSERT_EQ(deploy(), 0) << t.errText();
    // The triggers are replaced and the project is read again before any code goes up. There is no
    // PUT to the project itself, since the file's other settings equal the record.
    EXPECT_THAT(calls(), ElementsAre("GET /projects", "PUT /projects/p1/triggers", "GET /projects/p1",
                                     "POST /projects/p1/files", "POST /projects/p1/deploy",
                                     "GET /projects/p1/deployments/d1", "GET /projects/p1"));
    EXPECT_THAT(body("PUT", "/projects/p1/triggers"),
                HasSubstr(R"({"triggers":[{"type":"http","name":"web"},{"type":"schedule")"));
    const std::string err = t.errText();
    // One substring spans all three lines, so their order and the absence of anything between them
    // are checked too.
    EXPECT_THAT(err, HasSubstr("Applying the triggers of zelk.yaml: web (http), (schedule)\n"
                               "Webhook web: https://hook.example.test\n"
                               "old: its schedule was removed\n"));

    // A webhook that verifies its sender cannot be created without its secret: the hint says how.
    api.Reset();
    t.clear();
    existing();
    api.On("PUT", "/projects/p1/triggers",
           Reply::json(422, R"({"message":"The given data was invalid.",)"
                            R"("errors":{"triggers.0.secrets.signing_secret":["is required"]}})"));
    // zelk.yaml still lists the triggers from the first half, so the same PUT is sent and now
    // refused with 422. The command ends with 5 before the upload, and the hint follows the error.
    EXPECT_EQ(deploy(), 5);
    EXPECT_THAT(t.errText(), HasSubstr("\nA webhook that verifies its sender needs its signing secret in "
                                       "Zelk first: zelk triggers add --type webhook --name NAME --set "
                                       "verify=PRESET --secret-stdin, then run zelk deploy again\n"));
    EXPECT_EQ(api.Count("POST", "/projects/p1/files"), 0);
    EXPECT_EQ(t.outText(), "");
}

// Without --wait-rollout an open rollout is a good place to stop: the deployment is still pending,
// yet the command returns 0. A pending deployment without a rollout is waited on until the time
// limit, as the failure cases show.
TEST_F(DeployTest, OpenRolloutEndsTheDeployAndIsShownInsteadOfTheURL) {
    existing();
    const std::string rollout =
        R"({"id":"ro1","deployment_id":"d1","strategy":"blue_green","status":"waiting_promotion","open":true,)"
        R"("traffic":{"candidate":0,"stable":100},"test_url":"https://t.example.test"})";
    api.On("GET", "/projects/p1/deployments/d1",
           Reply::json(200, R"({"data":{"id":"d1","status":"pending","rollout":)" + rollout + "}}"));

    ASSERT_EQ(deploy(), 0) << t.errText();
    // The rollout route belongs to --wait-rollout; the status and the 0 % shown here come from the
    // deployment's answer.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments/d1/rollout"), 0);
    EXPECT_THAT(t.errText(), HasSubstr("): blue-green rollout waiting_promotion, 0 % of the traffic on the new revision\n"));
    EXPECT_THAT(t.errText(), Not(HasSubstr("is live")));
    EXPECT_THAT(t.outText(), HasSubstr("Rollout:"));
    EXPECT_THAT(t.outText(), HasSubstr("https://t.example.test"));
}

TEST_F(DeployTest, ImageFlagWinsOverTheFilesImage) {
    // Three images are in play: the file says nginx:1, the project runs nginx:2, and the flag
    // gives 2 or 3. If the file's image were compared, the first case would send a PUT with
    // nginx:1.
    dir.write("shop/zelk.yaml", "name: shop\ntype: caas\nimage: nginx:1\n");
    const std::string web =
        R"({"id":"p1","name":"shop","service_type":"caas","config":{"image":"nginx:2"},"endpoint_url":"https://shop.example.test"})";
    struct Case {
        const char* image;
        const char* update;  // body of the one PUT, or "" for none
    };
    const Case cases[] = {
        {"nginx:2", ""},  // the project already runs the flag's image: the file's is not sent
        {"nginx:3", R"({"config":{"image":"nginx:3"},"config_message":"zelk deploy: image"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        api.Reset();
        t.clear();
        api.On("GET", "/projects", Reply::json(200, R"({"data":[)" + web + "]}"));
        api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":)" + web + "}"));
        // An image project uploads no code, so the version to deploy comes from this list: v4 is
        // what the deploy body has to name.
        api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[{"id":"v4","number":4,"build_status":"ready"}]})"));
        api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d1","status":"pending"}})"));
        ASSERT_EQ(deploy({"--image", c.image, "--no-wait"}), 0) << t.errText();
        EXPECT_EQ(body("PUT", "/projects/p1"), c.update);
        EXPECT_EQ(body("POST", "/projects/p1/deploy"), R"({"version_id":"v4"})");
    }
}

// The ignore file is the user's text: one that cannot be read as UTF-8 text, or is there and
// cannot be read at all, ends the deploy before any code goes out, so no file it names is ever
// uploaded. One in UTF-8 (with or without its byte-order mark, with CRLF line ends) keeps back
// what it names. UTF-16 with either mark is what Windows PowerShell 5.1 writes with > and
// Out-File, and without one what its >> appends; Latin-1 what an editor's "ANSI" writes, where a
// name outside ASCII then matches no file.
TEST_F(DeployTest, NoFileTheIgnoreFileNamesIsEverUploaded) {
    const std::string ignoreFile = platform::joinPath(code, ".zelkignore");
    // Both files carry the same marker in their contents, so one search through the request bodies
    // finds either of them, whatever route it was sent on.
    dir.write("shop/secret.txt", "TOP-SECRET-1\n");
    dir.write("shop/caf\xc3\xa9.txt", "TOP-SECRET-2\n");
    // Takes ASCII only: each character becomes two bytes with a NUL as the high one, after the
    // mark for the byte order. An s is 73 00 in little-endian and 00 73 in big-endian. Callers
    // that want no mark cut off the first two bytes with substr(2).
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string out = little ? "\xff\xfe" : "\xfe\xff";
        for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    // "café" in UTF-16: é is U+00E9.
    const std::string psText = utf16("secret.txt\r\ncaf", true) + std::string("\xe9\0.\0t\0x\0t\0\r\0\n\0", 14);
    // Follows the plain "not UTF-8" error when the text is recognised as UTF-16 from its start.
    // The Latin-1 case does not get it.
    const std::string utf16Said =
        " (it is UTF-16, as Windows PowerShell 5.1 writes text; save it as UTF-8, for example with Set-Content -Encoding utf8)";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string error;  // empty: the deploy goes ahead without the files named
    };
    // The inner lambda copies bytes because it runs later, in the loop, when the outer call's
    // parameter no longer exists.
    auto text = [&](std::string bytes) { return [this, bytes] { dir.write("shop/.zelkignore", bytes); }; };
    // The offsets count bytes from 0. In Latin-1, "secret.txt\n" takes 11 and "caf" 3, so the
    // stray 0xe9 is at 14. In the appended case "*.pyc\r\n" takes 7, so the UTF-16 begins at 7
    // with an s and its NUL is at 8. Without a mark at the start of the file, the first NUL is at
    // 1.
    std::vector<Case> cases = {
        {"UTF-8", text("secret.txt\ncaf\xc3\xa9.txt\n"), ""},
        {"UTF-8 with a byte-order mark", text("\xef\xbb\xbfsecret.txt\ncaf\xc3\xa9.txt\n"), ""},
        {"UTF-8 with CRLF", text("# mine\r\nsecret.txt\r\ncaf\xc3\xa9.txt\r\n"), ""},
        {"UTF-16LE with a mark and CRLF, as PowerShell 5.1 writes it", text(psText),
         ignoreFile + " is not UTF-8 text: byte 0xff at offset 0" + utf16Said},
        {"UTF-16BE with a mark", text(utf16("secret.txt\n", false)),
         ignoreFile + " is not UTF-8 text: byte 0xfe at offset 0" + utf16Said},
        {"Latin-1", text("secret.txt\ncaf\xe9.txt\n"), ignoreFile + " is not UTF-8 text: byte 0xe9 at offset 14"},
        // Without its mark, as PowerShell 5.1's >> appends to a file: the names would read as
        // ASCII with NULs and match nothing.
        {"UTF-8, then UTF-16LE without a mark as PowerShell 5.1's >> appends it",
         text("*.pyc\r\n" + utf16("secret.txt\r\n", true).substr(2)),
         ignoreFile + " is not UTF-8 text: it holds a NUL byte at offset 8 (it is UTF-16 from offset 7, as Windows "
                      "PowerShell 5.1's >> appends text; save it as UTF-8, for example with Set-Content -Encoding utf8)"},
        {"UTF-16LE without a mark", text(psText.substr(2)),
         ignoreFile + " is not UTF-8 text: it holds a NUL byte at offset 1" + utf16Said},
        {"a folder at its name", [&] { dir.write("shop/.zelkignore/x", "secret.txt\n"); },
         "read " + ignoreFile + ": not a regular file (a directory)"},
#ifndef _WIN32
        {"a named pipe at its name", [&] { ASSERT_EQ(::mkfifo(ignoreFile.c_str(), 0600), 0); },
         "read " + ignoreFile + ": not a regular file (a named pipe)"},
        {"a link to nothing at its name", [&] { test::makeFileLink(dir.file("gone"), ignoreFile); },
         "open " + ignoreFile + ": no such file or directory"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        settle();
        t.clear();
        existing();
        // The round before may have left a folder, a pipe or a link at this name, so it is cleared
        // before make() puts the next thing there.
        test::removeTree(ignoreFile);
        c.make();
        const int exitCode = deploy({"--no-wait"});
        // Runs before the exit code is looked at, so the marker is searched for in deploys that
        // succeed and in those that are refused.
        for (const auto& r : api.Requests()) EXPECT_THAT(r.Body, Not(HasSubstr("TOP-SECRET"))) << r.Method << " " << r.Path;
        if (c.error.empty()) {
            ASSERT_EQ(exitCode, 0) << t.errText();
            // Shows that the ignore file held back only what it names: the program's own code
            // still goes out.
            EXPECT_THAT(body("POST", "/projects/p1/files"), HasSubstr(R"("name":"app.py")"));
        } else {
            EXPECT_EQ(exitCode, 1);
            EXPECT_THAT(t.errText(), HasSubstr("Error: " + c.error + "\n"));
            EXPECT_EQ(api.Count("POST", "/projects/p1/files"), 0);
        }
    }
    test::removeTree(ignoreFile);

#ifndef _WIN32
    // A file its owner may not read (the superuser reads it all the same).
    dir.write("shop/.zelkignore", "secret.txt\ncaf\xc3\xa9.txt\n");
    namespace fs = std::filesystem;
    fs::permissions(ignoreFile, fs::perms::none);
    // Opening the file is the test for the superuser: if it works in spite of the empty
    // permissions, there is no refusal to expect and the checks are skipped.
    if (!std::ifstream(ignoreFile).good()) {
        api.Reset();
        t.clear();
        existing();
        EXPECT_EQ(deploy({"--no-wait"}), 1);
        EXPECT_THAT(t.errText(), HasSubstr("Error: open " + ignoreFile + ": permission denied\n"));
        EXPECT_EQ(api.Count("POST", "/projects/p1/files"), 0);
    }
    fs::permissions(ignoreFile, fs::perms::owner_all);
    test::removeTree(ignoreFile);
#endif

    // No ignore file at all: no patterns, as before.
    api.Reset();
    t.clear();
    existing();
    ASSERT_EQ(deploy({"--no-wait"}), 0) << t.errText();
    // The same file that was held back before is uploaded now, so it was the ignore file, not a
    // built-in rule, that kept it out in the cases above.
    EXPECT_THAT(body("POST", "/projects/p1/files"), HasSubstr(R"("name":"secret.txt")"));
}
