/*
 * Runs the `runtimes` commands in process against canned API replies and checks the exit code, the
 * exact text on both output streams and the requests that were sent. The fixture moves into a
 * temporary directory and serves the region list; each test then sets the replies for its own
 * routes, runs a command and reads back what the fake API received. A reply set again for the same
 * route takes the place of the earlier one, so replies must be set before the run they are meant
 * for. Where one app runs several commands, `clear()` between them keeps the output of one run out
 * of the next comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;
namespace fs = std::filesystem;

namespace {

// The build test names no region and expects r1, the one marked active here. us-1 has no
// `is_active`, yet the register and test-deploy tests can still name it and get r2.
const char* const kRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true},{"id":"r2","name":"us-1"}]})";

// Logged in against the fake API, working in a fresh directory.
class RuntimesTest : public test::LoggedInTest {
protected:
    // Taken while the fixture is constructed, before `SetUp` changes the directory, so it holds
    // the place to go back to.
    fs::path old = fs::current_path();

    void SetUp() override {
        // The tests below use relative names such as `out` and `img`; they land in the temporary
        // directory only because of this step.
        fs::current_path(test::fsPath(dir.path()));
        api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    }
    // Leaves the temporary directory before the fixture is destroyed: Windows does not remove a
    // directory that is some process's current one.
    void TearDown() override { fs::current_path(test::fsPath(old)); }
};

}  // namespace

TEST_F(RuntimesTest, ListWithoutLoginUsesTheBuiltinTable) {
    // Undoes half of the fixture's login by taking the URL away: the plain list can then fall back
    // to the built-in table, while `--all` has to ask the server and fails with 3.
    test::EnvGuard noURL("ZELK_API_URL", nullptr);
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes"}), 0) << t.errText();
    std::string out = t.outText();
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "RUNTIME   VERSION   DEFAULT   STATE   EOL   SUNSET   KIND       MODE   SOURCE   IMAGE");
    // The leading newline ties the match to the start of a row, and the text stops at the padding
    // before IMAGE, so the image itself may change without breaking the test.
    EXPECT_NE(out.find("\npython    3.13      yes       -       -     -        built-in   http   -        "), std::string::npos) << out;
    EXPECT_EQ(t.errText(), "");

    t.clear();
    EXPECT_EQ(t.run({"runtimes", "ls", "--all"}), 3);
    EXPECT_EQ(t.errText(), "Error: not logged in: run `zelk login`, or set ZELK_API_URL and ZELK_TOKEN\n");

    t.clear();
    // The bare group runs the list, so a stray word must be refused as an unknown command rather
    // than taken as an argument of that list.
    EXPECT_EQ(t.run({"runtimes", "foo"}), 2);
    EXPECT_EQ(t.errText(), "Error: unknown command \"foo\" for \"zelk runtimes\"\nSee 'zelk runtimes --help'.\n");
}

TEST_F(RuntimesTest, GroupCarriesTheListFlags) {
    api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"deno","source":"custom","run_mode":"exec",
      "source_name":"acme","versions":[{"version":"2","is_default":true}]}]})"));
    test::TestApp t;
    // The region is given as EU-1 while the API calls it eu-1: names match whatever their case,
    // and the query carries the id r1.
    ASSERT_EQ(t.run({"runtimes", "--region", "EU-1", "--all", "-o", "json"}), 0) << t.errText();
    auto r = api.Requests("GET", "/runtimes");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RawQuery, "all=1&region=r1");
    // The reply has no image, kind or plugin field, so the command works these out itself. The raw
    // string needs its J delimiter because the image text contains `)"`, which would end a plain
    // one.
    const std::string want = R"J([
  {
    "id": "deno",
    "version": "2",
    "default": true,
    "image": "(built in the region)",
    "plugin": true,
    "kind": "plugin",
    "source": "custom",
    "run_mode": "exec",
    "source_name": "acme"
  }
]
)J";
    EXPECT_EQ(t.outText(), want);
    t.clear();
    EXPECT_EQ(t.run({"runtimes", "ls", "--region", "nowhere"}), 4);
}

// The manifest's command as the system's shells read it.
#ifdef _WIN32
const char* const kDenoCommand = "Command:      deno run \"a b.ts\"\n";
#else
// The space in the last argument brings out the quotes: without them a shell would read two
// arguments, `a` and `b.ts`.
const char* const kDenoCommand = "Command:      deno run 'a b.ts'\n";
#endif

TEST_F(RuntimesTest, GetShowsTheRuntimeOrItsManifest) {
    // Built to disagree with itself. The first version has an empty name where the manifest says
    // 1.0: its row keeps the blank name but takes the Dockerfile from the manifest. The manifest's
    // `default` does not fill the DEFAULT column. The orphaned state of the runtime shows on each
    // version row, and the files are listed by name only, sorted.
    api.On("GET", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","name":"Deno","source":"custom",
      "run_mode":"exec","extensions":["ts"],"handler":{"filename":"mod.ts","function":"serve"},
      "lifecycle":{"state":"orphaned"},"projects_count":2,"is_enabled":true,
      "versions":[{"version":"","image":""},{"version":"2.0","image":"d:2"}],
      "manifest":{"id":"deno","run":{"mode":"exec","command":["deno","run","a b.ts"]},
        "versions":[{"version":"1.0","default":true,"dockerfile":"Dockerfile"},{"version":"2.0"}]},
      "manifest_source":"id: deno","files":{"b":"1","a":"2"}}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "get", "deno"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Runtime:      deno\n"
              "Name:         Deno\n"
              "Kind:         plugin\n"
              "Source:       custom\n"
              "Lifecycle:    orphaned (left its source)\n"
              "Run mode:     exec\n"
              "Language:     -\n"
              "Extensions:   ts\n"
              "Handler:      mod.ts (serve)\n"
              "Compiled:     no\n"
              "Triggers:     -\n"
              "Regions:      all\n"
              "Enabled:      yes\n"
              "Projects:     2\n" +
                  std::string(kDenoCommand) +
                  "Files:        a, b\n"
              "\n"
              "VERSION   DEFAULT   STATE      EOL   SUNSET   SOURCE                  IMAGE\n"
              "                    orphaned   -     -        dockerfile Dockerfile   (built in the region)\n"
              "2.0                 orphaned   -     -        image                   d:2\n");

    t.clear();
    // `--manifest` wins over `-o json`: the stored source is printed as text, with the final
    // newline it lacks added.
    ASSERT_EQ(t.run({"runtimes", "get", "deno", "--manifest", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "id: deno\n");

    t.clear();
    EXPECT_EQ(t.run({"runtimes", "get", "nope"}), 4);
    EXPECT_EQ(t.errText(), "Error: runtime \"nope\" not found\n");
}

TEST_F(RuntimesTest, TemplateOutRefusesNamesOutsideTheDirectory) {
    // Parent steps, absolute paths, a drive prefix, Windows device names and both kinds of
    // separator. The same list is refused on every system, so a backslash or `CON` fails on Linux
    // too.
    const std::vector<std::string> hostile = {"../escape.py", "/etc/evil", "..", "C:evil", "CON", "nul.txt",
                                              "a\\b", "sub/x"};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        // One good name goes with each bad one, to show that a single bad name stops the whole
        // template.
        Json files = {{"main.py", "ok"}, {name, "pwned"}};
        api.On("GET", "/runtimes/evil/template", Reply::json(200, Json{{"files", files}}.dump()));
        test::TestApp t;
        EXPECT_EQ(t.run({"runtimes", "template", "evil", "--out", "out", "--force"}), 1);
        EXPECT_EQ(t.errText(), "Error: the template file name " + util::quote(name) + " is not a plain file name\n");
        // Not even the folder may exist: the names are checked before anything is created, so
        // `main.py` is not written either.
        EXPECT_FALSE(fs::exists("out"));
        // `../escape.py` under `out` would land here, in the current directory.
        EXPECT_FALSE(fs::exists("escape.py"));
    }
}

TEST_F(RuntimesTest, TemplatePrintsOrWrites) {
    api.On("GET", "/runtimes/deno/template",
           Reply::json(200, R"({"files":{"main.ts":"export {}\n\n","deno.json":"{}"}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "template", "deno", "--type", "faas", "--handler", "main.serve",
                     "--runtime-version", "2"}),
              0)
        << t.errText();
    // The flags change names on the way: `--type` becomes `service_type` and `--runtime-version`
    // becomes `version`. The parameters go out in alphabetical order.
    EXPECT_EQ(api.Last().RawQuery, "handler=main.serve&service_type=faas&version=2");
    // Files print in name order, each ending in exactly one newline: `{}` gains one and `export
    // {}` loses its second. Written to disk, the content stays byte for byte, as the last check of
    // this test shows.
    EXPECT_EQ(t.outText(), "==> deno.json <==\n{}\n\n==> main.ts <==\nexport {}\n");

    t.clear();
    // Unlike region names, the type is matched with its case.
    EXPECT_EQ(t.run({"runtimes", "template", "deno", "--type", "XAAS"}), 2);
    EXPECT_EQ(t.errText(), "Error: --type must be faas or xaas\n");

    fs::create_directories("out");
    // Only the second file in name order is there already. `deno.json` comes first, so its absence
    // after the refusal shows that all names are looked at before the first write.
    util::writeFile("out/main.ts", "mine", 0644);
    t.clear();
    EXPECT_EQ(t.run({"runtimes", "template", "deno", "--out", "out"}), 2);
    EXPECT_EQ(t.errText(), test::nativeText("Error: out/main.ts exists; pass --force to overwrite\n"));
    EXPECT_FALSE(fs::exists("out/deno.json"));

    t.clear();
    ASSERT_EQ(t.run({"runtimes", "template", "deno", "--out", "out", "--force"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), test::nativeText("created out/deno.json\ncreated out/main.ts\n"));
    EXPECT_EQ(util::readFile("out/main.ts"), "export {}\n\n");
}

TEST_F(RuntimesTest, ValidateListsProblemsAndExitsWithFive) {
    util::writeFile("runtime.yaml", "id: x\n", 0644);
    // Two shapes of problem: one that starts with a path is split at the colon into PATH and
    // PROBLEM, and one without a path is listed under the field's own name, `manifest`.
    api.On("POST", "/runtimes/validate", Reply::json(422, R"({"message":"invalid","errors":{
      "manifest":["/versions/0/image: is required","no run mode"]}})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"runtimes", "validate", "-f", "runtime.yaml"}), 5);
    EXPECT_EQ(t.outText(),
              "PATH                PROBLEM\n"
              "/versions/0/image   is required\n"
              "manifest            no run mode\n"
              "runtime.yaml: invalid\n");
    EXPECT_NE(t.errText().find("runtime.yaml is not a valid runtime manifest (2 problems)"), std::string::npos)
        << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), (Json{{"manifest", "id: x\n"}}));

    api.On("POST", "/runtimes/validate", Reply::json(200, R"({"valid":true,"manifest":{"id":"x","run":{"mode":"http"},
      "versions":[{"version":"1"}]}})"));
    // The constructor's text is the command's standard input, which `-f -` reads. The result line
    // then says `manifest` where a file would give its name.
    test::TestApp s("id: x\n");
    ASSERT_EQ(s.run({"runtimes", "validate", "-f", "-"}), 0) << s.errText();
    EXPECT_EQ(s.outText(), "manifest: valid (x, http mode, 1 version(s))\n");

    // Blank input counts as empty and ends as a usage error, 2, not as an invalid manifest, 5.
    test::TestApp e("  \n");
    EXPECT_EQ(e.run({"runtimes", "validate", "-f", "-"}), 2);
    EXPECT_EQ(e.errText(), "Error: - is empty\n");
}

TEST_F(RuntimesTest, RegisterSendsManifestFilesAndRegions) {
    fs::create_directories("img/sub");
    util::writeFile("img/Dockerfile", "FROM x\n", 0644);
    util::writeFile("img/sub/skip", "no", 0644);
    std::error_code linked;  // left out where links cannot be made
    // The target is relative to the link, so it resolves to `img/Dockerfile`; if links were
    // followed, `link` would show up as a second file in the body.
    fs::create_symlink("Dockerfile", "img/link", linked);
    api.On("POST", "/runtimes", Reply::json(201, R"({"data":{"id":"deno","name":"Deno","source":"custom",
      "versions":[{"version":"2","built":true}]}})"));
    test::TestApp t("id: deno\n");
    ASSERT_EQ(t.run({"runtimes", "register", "-f", "-", "--files", "img", "--region", "eu-1, us-1",
                     "--region", "r1"}),
              0)
        << t.errText();
    Json body = Json::parse(api.Last().Body);
    // Only plain files directly in `img` are sent. The region flags are split at commas, trimmed
    // and joined in order; an id is accepted as it is, and a repeat is kept: eu-1, us-1 and r1
    // give r1, r2, r1.
    EXPECT_EQ(body, (Json{{"manifest", "id: deno\n"},
                          {"files", {{"Dockerfile", "FROM x\n"}}},
                          {"regions", {"r1", "r2", "r1"}}}));
    EXPECT_EQ(t.errText(), "Registered runtime deno (custom).\n"
                           "Zelk builds the runtime image of deno in each region; `zelk runtimes builds deno` "
                           "shows the status.\n");

    test::TestApp u("id: deno\n");
    // A value with no names in it still counts as given: the body carries an empty `regions` list
    // instead of leaving the key out.
    ASSERT_EQ(u.run({"runtimes", "register", "-f", "-", "--region", ","}), 0) << u.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), (Json{{"manifest", "id: deno\n"}, {"regions", Json::array()}}));

    u.clear();
    // Without `-f` the command does not fall back to standard input, though this app has some.
    EXPECT_EQ(u.run({"runtimes", "register"}), 2);
    EXPECT_EQ(u.errText(), "Error: give the manifest with -f runtime.yaml (or -f - for stdin)\n");
}

TEST_F(RuntimesTest, UpdateFlags) {
    api.On("PUT", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","versions":[{"version":"2","built":true}]}})"));
    struct Case {
        std::vector<std::string> args;
        int code;
        // The whole of stderr, also on success: the confirmation goes there, so stdout stays free
        // for the JSON.
        std::string err;
        Json body;  // null: nothing sent
    };
    // `--all-regions` sends an explicit null for `regions`, which differs both from an empty list
    // and from a missing key; `--disable` alone leaves the key out.
    const Case cases[] = {
        {{"--enable", "--disable"}, 2, "Error: --enable and --disable exclude each other\n", nullptr},
        {{"--all-regions", "--region", "eu-1"}, 2, "Error: --region and --all-regions exclude each other\n", nullptr},
        {{}, 2, "Error: nothing to change: give -f, --files, --region, --all-regions, --enable or --disable\n", nullptr},
        {{"--files", "x"}, 2, "Error: --files goes with -f (the manifest that uses them)\n", nullptr},
        {{"--disable"}, 0, "Updated runtime deno.\n", Json{{"is_enabled", false}}},
        {{"--all-regions", "--enable"}, 0, "Updated runtime deno.\n", Json{{"regions", nullptr}, {"is_enabled", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // Forgets the requests of the case before, so that `Count` and `Last` speak of this one;
        // the reply has to be set again after it.
        api.Reset();
        api.On("PUT", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","versions":[{"version":"2","built":true}]}})"));
        test::TestApp t;
        std::vector<std::string> args = {"runtimes", "update", "deno", "-o", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        if (c.body.is_null()) {
            EXPECT_EQ(api.Count("PUT", "/runtimes/deno"), 0);
        } else {
            EXPECT_EQ(Json::parse(api.Last().Body), c.body);
        }
    }
}

TEST_F(RuntimesTest, BuildWaitPrintsTheLastPollAndFails) {
    api.On("POST", "/runtimes/deno/builds", Reply::json(202, R"({"data":[{"version":"2","knative_region_id":"r1","status":"pending"}]})"));
    // Served in order, one for each poll: the first keeps the wait going, the second ends it with
    // a failed build and exit code 6.
    api.OnSeq("GET", "/runtimes/deno/builds",
              {Reply::json(200, R"({"data":[{"version":"2","knative_region_id":"r1","region_name":"eu-1","status":"building"}]})"),
               Reply::json(200, R"({"data":[{"version":"2","knative_region_id":"r1","region_name":"eu-1","status":"failed","error":"no space"}]})")});
    test::TestApp t;
    // Keeps the pause between the two polls short.
    t.app->PollInterval = std::chrono::milliseconds(10);
    EXPECT_EQ(t.run({"runtimes", "build", "deno", "--wait"}), 6);
    EXPECT_EQ(Json::parse(api.Requests("POST", "/runtimes/deno/builds")[0].Body), (Json{{"knative_region_id", "r1"}}));
    EXPECT_EQ(t.outText(),
              "VERSION   REGION   STATUS   IMAGE   ERROR      UPDATED\n"
              "2         eu-1     failed   -       no space   -\n");
    // `rfind` from position 0 tests for a prefix, so the wording after `Error: ` is left open. The
    // 2 in the progress line is the version, not a number of builds.
    EXPECT_EQ(t.errText().rfind("Building deno in eu-1.\nruntime image build: 2 building\nError: ", 0), 0u) << t.errText();

    // Replaces the sequence above. A runtime without builds is no error: the header is printed
    // with a line that explains the empty table.
    api.On("GET", "/runtimes/deno/builds", Reply::json(200, R"({"data":[]})"));
    t.clear();
    ASSERT_EQ(t.run({"runtimes", "builds", "deno"}), 0);
    EXPECT_EQ(t.outText(), "VERSION   REGION   STATUS   IMAGE   ERROR   UPDATED\n"
                           "No region builds: the runtime's versions name their images.\n");
}

TEST_F(RuntimesTest, TestDeployAndRemove) {
    api.On("POST", "/runtimes/deno/test-deploy",
           Reply::json(201, R"({"data":{"id":"p1","name":"rt-deno-x1","endpoint_url":"https://rt.example"}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"runtimes", "test-deploy", "deno", "--region", "us-1", "--version", "2"}), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), (Json{{"knative_region_id", "r2"}, {"version", "2"}}));
    EXPECT_EQ(t.outText(),
              "Project:   rt-deno-x1\nRegion:    us-1\nURL:       https://rt.example\n\n"
              "Follow it with `zelk status -p rt-deno-x1`; remove it with `zelk projects delete rt-deno-x1`.\n");

    api.On("DELETE", "/runtimes/deno", Reply::json(204, ""));
    t.clear();
    // Without `-y` the removal is refused as a usage error, and the count below proves that no
    // request went out.
    EXPECT_EQ(t.run({"runtimes", "rm", "deno"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/runtimes/deno"), 0);
    t.clear();
    // `delete` and `rm` name the same command. The confirmation goes to stderr and stdout stays
    // empty unless JSON is asked for, as in the last run.
    ASSERT_EQ(t.run({"runtimes", "delete", "deno", "-y"}), 0);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Deleted runtime deno.\n");
    t.clear();
    ASSERT_EQ(t.run({"runtimes", "rm", "deno", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "{\n  \"deleted\": \"deno\"\n}\n");
}
