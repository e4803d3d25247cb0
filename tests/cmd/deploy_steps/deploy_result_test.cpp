// The deploy result: its --output-env lines (appending, line breaks inside values) and its
// printed forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using ::testing::HasSubstr;

namespace {

// A deployment that was awaited and became active, with every part present. Tests change single
// fields of it, so each expected text differs from the plain case for one reason.
cmd::DeployResult result() {
    cmd::DeployResult r;
    r.Project = api::Project{};
    r.Project->ID = "p1";
    r.Project->Name = "shop";
    r.Version = api::Version{};
    r.Version->ID = "v1";
    r.Version->Label = "v1";
    r.Deployment = api::Deployment{};
    r.Deployment->ID = "d1";
    r.Deployment->Status = "active";
    r.URL = "https://shop.example.test";
    r.Waited = true;
    return r;
}

// Each call uses an app of its own, so the returned text holds only this result. The format is set
// directly on the app, without going through the command line.
std::string printed(const cmd::DeployResult& r, const std::string& format = "table") {
    test::TestApp t;
    t.app->OutputFmt = format;
    cmd::printDeployResult(*t.app, r);
    return t.outText();
}

}  // namespace

TEST(OutputEnv, LineBreaksInValuesCannotAddLines) {
    auto r = result();
    // The output is read line by line as key=value, so a break inside a value would start a new
    // entry, here a second url. Each \r or \n turns into one space, which is why the status
    // "active\r\n" ends in two spaces.
    r.Project->Name = "shop\nurl=https://evil.example";
    r.Version->Label = "v1\rdeployment_id=x";
    r.Deployment->Status = "active\r\n";
    EXPECT_EQ(cmd::outputEnvLines(r),
              "project=shop url=https://evil.example\nproject_id=p1\nversion=v1 deployment_id=x\n"
              "version_id=v1\ndeployment_id=d1\nstatus=active  \nurl=https://shop.example.test\n");
}

TEST(OutputEnv, AppendsToTheFileAndReportsOpenFailures) {
    test::TempDir dir;
    const std::string path = dir.file("github_output");
    dir.write("github_output", "earlier=1\n");
    cmd::DeployResult a = result();
    cmd::DeployResult b;  // a failed first step: only the environment and an empty url
    b.Environment = "staging";
    cmd::writeOutputEnv({}, path, a);
    // The second write has to keep both the earlier line and the first result. Keys of parts that
    // b lacks, such as project_id, are left out, but url is written even when empty.
    cmd::writeOutputEnv({}, path, b);
    EXPECT_EQ(util::readFile(path), "earlier=1\n" + cmd::outputEnvLines(a) + "environment=staging\nurl=\n");

    cmd::writeOutputEnv({}, "", a);  // no path: nothing to do
    try {
        // The file's directory does not exist and is not created. The error names the flag and the
        // path, and FAIL catches the case in which nothing is thrown.
        cmd::writeOutputEnv({}, dir.file("missing/dir/out"), a);
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--output-env: open " + dir.file("missing/dir/out") + ": no such file or directory");
    }
}

TEST(DeployResultView, NotesByState) {
    struct Case {
        const char* name;
        std::function<void(cmd::DeployResult&)> change;
        const char* out;
    };
    // Without a public URL the trigger type is named, and a project that sets none counts as http.
    // A failed deployment and one that never started print nothing in this view.
    const Case cases[] = {
        {"awaited and active", [](cmd::DeployResult&) {}, "https://shop.example.test\n"},
        {"global project", [](cmd::DeployResult& r) { r.Project->Placement = "global"; },
         "https://shop.example.test\nThe other regions follow: zelk projects global shop shows them.\n"},
        {"not awaited",
         [](cmd::DeployResult& r) {
             r.Waited = false;
             r.Deployment->Status = "pending";
         },
         "Deployment d1 started (pending). Follow it with `zelk status`.\n"},
        {"no public URL", [](cmd::DeployResult& r) { r.URL.clear(); },
         "Deployed (http trigger: no public URL).\n"},
        {"schedule trigger without URL",
         [](cmd::DeployResult& r) {
             r.URL.clear();
             r.Project->Config.TriggerType = "schedule";
         },
         "Deployed (schedule trigger: no public URL).\n"},
        {"failed deployment", [](cmd::DeployResult& r) { r.Deployment->Status = "failed"; }, ""},
        {"nothing started",
         [](cmd::DeployResult& r) { r.Deployment.reset(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case changes a fresh result, so no change carries over into the next one.
        auto r = result();
        c.change(r);
        EXPECT_EQ(printed(r), c.out);
    }
}

TEST(DeployResultView, JSONHasNullsForWhatIsMissing) {
    // The three missing parts stay in the object as null, so a reader can rely on the keys. The
    // empty URL and environment get no key at all.
    cmd::DeployResult r;
    EXPECT_EQ(printed(r, "json"),
              "{\n  \"project\": null,\n  \"version\": null,\n  \"deployment\": null,\n"
              "  \"created\": false,\n  \"waited\": false\n}\n");
}
