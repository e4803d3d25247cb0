// zelk regions kubeconfig end to end against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
namespace fs = std::filesystem;
using test::RegionLifecycleCmd;

// Downloads a region's kubeconfig and checks where the bytes go: a file named after the region, or
// standard output with --stdout. The test works inside its temporary folder, because the default
// file name is relative to the current one. Its steps build on each other: the first run creates
// the file that the second must refuse and the third replaces.
TEST_F(RegionLifecycleCmd, Kubeconfig) {
    const fs::path old = fs::current_path();
    fs::current_path(test::fsPath(dir.path()));
    // Restores the working directory when the test ends, also on an early return, so later tests
    // do not run inside the temporary folder.
    struct Back {
        fs::path p;
        ~Back() { fs::current_path(test::fsPath(p)); }
    } back{old};
    api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "apiVersion: v1\nkind: Config\n", "application/x-yaml"));

    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Header("Accept"), "application/x-yaml, application/json");
    EXPECT_EQ(readAll("eu-1-kubeconfig.yaml"), "apiVersion: v1\nkind: Config\n");
    EXPECT_EQ(t.errText(), "Wrote the kubeconfig of eu-1 to eu-1-kubeconfig.yaml (mode 0600).\n");
    // The byte count is that of the body: 15 for the first line and 13 for the second, newlines
    // included, make 28.
    EXPECT_EQ(J(t.outText()), J(R"({"region":"eu-1","file":"eu-1-kubeconfig.yaml","bytes":28})"));

    // It exists now: refused before the download, then replaced with --force, still private.
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: eu-1-kubeconfig.yaml exists: --force overwrites it\n");
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1/kubeconfig"), 1);
    // Widens the mode to 0704 first, so the check for 0600 below shows that overwriting tightens
    // an existing file.
    fs::permissions("eu-1-kubeconfig.yaml", fs::perms::owner_all | fs::perms::others_read);
    api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "new\n", "application/x-yaml"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--force", "-q"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(readAll("eu-1-kubeconfig.yaml"), "new\n");
    // The mode is optional; where the platform reports none, the check is skipped.
    if (auto mode = platform::posixMode("eu-1-kubeconfig.yaml")) {
        EXPECT_EQ(*mode, 0600u);
    }

    // --stdout: the bytes alone; not with -o, not with -f.
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout"}), 0);
    EXPECT_EQ(t.outText(), "new\n");
    EXPECT_EQ(t.errText(), "");
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout", "-o", "yaml"}), 2);
    EXPECT_EQ(t.errText(), "Error: --stdout prints the kubeconfig itself: leave out -o\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout", "-f", "x"}), 2);
    EXPECT_EQ(t.errText(), "Error: give -f FILE or --stdout, not both\n");

    // A region name the server gives that would leave this folder is refused, not followed.
    for (const char* name : {"../evil", "a\\\\b", "c:d", ".."}) {
        // The name is pasted into JSON, where the two backslashes of the third-party-supplied name
        // a\\b are read as one.
        api.On("GET", "/knative-regions",
               Reply::json(200, std::string(R"({"data":[{"id":"r9","name":")") + name + R"(","is_active":true}]})"));
        int downloads = static_cast<int>(api.Requests("GET", "/knative-regions/r9/kubeconfig").size());
        t.clear();
        // The region is asked for by its id, so the unusable name comes from the server's list
        // alone.
        EXPECT_EQ(t.run({"regions", "kubeconfig", "r9"}), 2) << name;
        EXPECT_NE(t.errText().find("cannot name a file here: give -f FILE"), std::string::npos) << t.errText();
        EXPECT_EQ(static_cast<int>(api.Requests("GET", "/knative-regions/r9/kubeconfig").size()), downloads);
    }
    // This is where "../evil" plus the file suffix would have landed.
    EXPECT_FALSE(fs::exists(test::fsPath(dir.path() + "/../evil-kubeconfig.yaml")));
}
