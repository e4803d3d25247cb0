// zelk open against the fake API.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"
#include "cmd/projects/projects_fixture.hpp"

#include <nlohmann/json.hpp>

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Compared without regard to key order.
using zelk::test::J;
using test::projects_fixture::list;
using test::projects_fixture::project;
using test::projects_fixture::ProjectsTest;

}  // namespace

// Runs `open` against a faked project list and checks which address reaches the injected opener,
// what lands on each output stream and the exit code. The address goes to standard output when no
// browser took it, while notices and errors go to standard error. Further runs use a new TestApp,
// because the output is compared whole.
TEST_F(ProjectsTest, OpenOnlyHandsWebAddressesToTheBrowser) {
    projects(project());
    EXPECT_EQ(t.run({"open", "-p", "shop"}), 0);
    EXPECT_EQ(t.opened, (std::vector<std::string>{"https://shop.example.com"}));
    EXPECT_EQ(t.errText(), "Opening https://shop.example.com\n");
    EXPECT_EQ(t.outText(), "");

    test::TestApp print;
    EXPECT_EQ(print.run({"open", "-p", "shop", "--print"}), 0);
    EXPECT_EQ(print.outText(), "https://shop.example.com\n");
    EXPECT_TRUE(print.opened.empty());

    // "HTTPS-evil:x" starts with the letters of an allowed scheme, so comparing only those letters
    // would let it through. No "Opening" line appears, as the refusal comes first.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS-evil:x"}) {
        projects(project({{"endpoint_url", bad}}));
        test::TestApp f;
        EXPECT_EQ(f.run({"open", "-p", "shop"}), 1) << bad;
        EXPECT_TRUE(f.opened.empty()) << bad;
        EXPECT_EQ(f.outText(), std::string(bad) + "\n");
        EXPECT_EQ(f.errText(), "Error: open the browser: refusing to open \"" + std::string(bad) +
                                   "\": only http and https addresses open in the browser\n");
    }
    // The scheme matches in any case, and the address is handed on as the server spelled it.
    projects(project({{"endpoint_url", "HTTP://Shop.example.com"}}));
    test::TestApp upper;
    EXPECT_EQ(upper.run({"open", "-p", "shop"}), 0);
    EXPECT_EQ(upper.opened, (std::vector<std::string>{"HTTP://Shop.example.com"}));
}

TEST_F(ProjectsTest, OpenFailures) {
    projects(project({{"endpoint_url", ""}, {"config", {{"trigger_type", "queue"}}}}));
    EXPECT_EQ(t.run({"open", "-p", "shop", "--print"}), 1);
    EXPECT_EQ(t.errText(), "Error: project shop has no URL (trigger queue)\n");

    projects(project());
    test::TestApp broken;
    // The opener throws after the "Opening" line is out, so that line precedes the error.
    broken.app->OpenURL = [](const std::string&) { throw Error("exec: \"xdg-open\": No such file or directory"); };
    EXPECT_EQ(broken.run({"open", "-p", "shop"}), 1);
    EXPECT_EQ(broken.outText(), "https://shop.example.com\n");
    EXPECT_EQ(broken.errText(), "Opening https://shop.example.com\n"
                                "Error: open the browser: exec: \"xdg-open\": No such file or directory\n");
}
