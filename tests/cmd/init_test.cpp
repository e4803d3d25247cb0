/*
 * Runs `zelk init` through the test app and checks its exit code, its two output streams and the
 * files left on disk. Most cases read the written zelk.yaml back with projectfile::Load, so they
 * check what a later load yields and not just the text. The current directory is state of the
 * whole process: the fixture moves it for each test, and the relative paths in commands and checks
 * depend on that. Two tests go beneath the command, to scaffold::plainFileName and
 * scaffold::Write, and the last one sets an address and a token so that the runtime comes from the
 * fake API.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/platform.hpp"
#include "projectfile/file.hpp"
#include "runtimes/spec.hpp"
#include "scaffold/scaffold.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"

using namespace zelk;
namespace fs = std::filesystem;
using test::Reply;

namespace {

// Runs commands inside a fresh working directory, with no login.
class InitTest : public test::CommandTest {
protected:
    // Initialized when the fixture is constructed, before SetUp moves the process, so TearDown
    // knows where to return.
    fs::path old = fs::current_path();

    void SetUp() override {
        fs::create_directories(test::fsPath(dir.file("work")));
        fs::current_path(test::fsPath(dir.file("work")));
    }
    // TearDown runs before the fixture's destructor, so the process has left the directory by the
    // time dir is destroyed; Windows refuses to delete a directory that is a process's current
    // one.
    void TearDown() override { fs::current_path(test::fsPath(old)); }

    static std::string read(const std::string& p) { return util::readFile(p); }
    // Expected texts are written with forward slashes and sep is what nativeText gets as the other
    // separator: one backslash by default, an escaped pair where the path stands inside JSON.
    static std::string paths(const std::string& text, const std::string& sep = "\\") { return test::nativeText(text, sep); }
};

const char* const kNext = "\nNext: `zelk dev` runs it locally, `zelk deploy` ships it.\n";

}  // namespace

TEST_F(InitTest, PythonFunctionInNewDirectory) {
    test::TestApp t;
    ASSERT_EQ(t.run({"init", "hello"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), paths("created hello/zelk.yaml\ncreated hello/main.py\ncreated hello/.gitignore\n") + kNext);
    EXPECT_EQ(t.errText(), "");

    projectfile::File f = projectfile::Load("hello/zelk.yaml");
    EXPECT_EQ(f.Name, "hello");
    EXPECT_EQ(f.Type, "faas");
    EXPECT_EQ(f.Runtime, "python");
    // Neither flag was given, so version and region load as empty instead of as a default written
    // into the file.
    EXPECT_EQ(f.RuntimeVersion, "");
    EXPECT_EQ(f.Region, "");
    EXPECT_EQ(f.Handler, "main.handler");
    // An assertion, not an expectation, because the next lines dereference Resources.
    ASSERT_TRUE(f.Resources);
    EXPECT_EQ(f.Resources->MemoryMB, 128);
    EXPECT_EQ(f.Resources->TimeoutSeconds, 30);
    EXPECT_EQ(f.TriggerType(), "http");
    EXPECT_EQ(f.Env.at("GREETING"), "Hello");
    EXPECT_TRUE(f.Warnings().empty());
    EXPECT_EQ(read("hello/main.py"), runtimes::Specs().at("python").Starter);
    EXPECT_EQ(read("hello/.gitignore"), ".zelk/\n.env\n__pycache__/\n*.pyc\n.venv/\n");
}

TEST_F(InitTest, SecondRunRefusesUntilForced) {
    test::TestApp t;
    ASSERT_EQ(t.run({"init", "hello"}), 0);
    // Marks the starter as edited, so a second run that overwrote it would show in the check
    // below.
    util::writeFile("hello/main.py", "mine\n", 0644);

    t.clear();
    EXPECT_EQ(t.run({"init", "hello"}), 2);
    // Both zelk.yaml and main.py exist by now; the error names zelk.yaml, the first of the two to
    // be checked.
    EXPECT_EQ(t.errText(), paths("Error: hello/zelk.yaml exists (use --force to overwrite)\n"));
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(read("hello/main.py"), "mine\n");

    t.clear();
    ASSERT_EQ(t.run({"init", "hello", "--force", "--runtime", "go"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), paths("created hello/zelk.yaml\ncreated hello/main.go\ncreated hello/.gitignore\n") + kNext);
    EXPECT_EQ(projectfile::Load("hello/zelk.yaml").Runtime, "go");
    // With --force the .gitignore is rewritten as well: the Python entries of the first run are
    // gone. Without it an existing one is kept, as the next test shows.
    EXPECT_EQ(read("hello/.gitignore"), ".zelk/\n.env\n");
}

TEST_F(InitTest, ExistingStarterIsRefusedBeforeAnyFileAndGitignoreIsKept) {
    fs::create_directories("a");
    util::writeFile("a/.gitignore", "keep\n", 0644);
    test::TestApp t;
    ASSERT_EQ(t.run({"init", "a", "--runtime", "nodejs"}), 0) << t.errText();
    // The .gitignore already there neither causes a refusal nor appears among the created files.
    EXPECT_EQ(t.outText(), paths("created a/zelk.yaml\ncreated a/main.js\n") + kNext);
    EXPECT_EQ(read("a/.gitignore"), "keep\n");

    fs::create_directories("b");
    // Only the starter exists here, so zelk.yaml could be written without a clash; the refusal has
    // to come before that write.
    util::writeFile("b/main.py", "mine\n", 0644);
    t.clear();
    EXPECT_EQ(t.run({"init", "b"}), 2);
    EXPECT_EQ(t.errText(), paths("Error: b/main.py exists (use --force to overwrite)\n"));
    // The refusal leaves nothing new behind.
    EXPECT_FALSE(fs::exists("b/zelk.yaml"));
    EXPECT_FALSE(fs::exists("b/.gitignore"));
    EXPECT_EQ(read("b/main.py"), "mine\n");
}

TEST_F(InitTest, TypesAndRuntimes) {
    test::TestApp t;
    // A caas project runs an image, so the given ruby runtime is dropped without an error and no
    // starter file is created.
    ASSERT_EQ(t.run({"init", "web", "--type", "caas", "--runtime", "ruby"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), paths("created web/zelk.yaml\ncreated web/.gitignore\n") + kNext);
    projectfile::File web = projectfile::Load("web/zelk.yaml");
    EXPECT_EQ(web.Image, "nginx:1.27-alpine");
    EXPECT_EQ(web.Ports, std::vector<int64_t>{80});
    EXPECT_EQ(web.Resources->MemoryMB, 256);
    EXPECT_EQ(web.Runtime, "");
    // Searches the raw text, because the empty Runtime checked above does not by itself show that
    // the key was left out.
    EXPECT_EQ(read("web/zelk.yaml").find("runtime"), std::string::npos);

    t.clear();
    ASSERT_EQ(t.run({"init", "api", "--type", "xaas", "--runtime", "nodejs"}), 0) << t.errText();
    projectfile::File api = projectfile::Load("api/zelk.yaml");
    // An xaas project keeps file and function apart, main.js and handler, where a faas project
    // joins them in Handler as main.handler.
    EXPECT_EQ(api.FileName, "main.js");
    EXPECT_EQ(api.Handler, "handler");
    EXPECT_EQ(read("api/main.js"), runtimes::Specs().at("nodejs").Starter);

    t.clear();
    ASSERT_EQ(t.run({"init", "j", "--runtime", "java", "--runtime-version", "3.10", "--region", "eu-1"}), 0);
    projectfile::File j = projectfile::Load("j/zelk.yaml");
    EXPECT_EQ(j.Handler, "Main.handler");
    EXPECT_EQ(j.RuntimeVersion, "3.10");
    EXPECT_EQ(j.Region, "eu-1");
    // The quotes matter: a plain 3.10 in YAML can be read as a number and come back as 3.1.
    EXPECT_NE(read("j/zelk.yaml").find("runtime_version: \"3.10\"\n"), std::string::npos);
    EXPECT_TRUE(fs::exists("j/Main.java"));
}

TEST_F(InitTest, NameFromDirectory) {
    fs::create_directories("My App");
    fs::current_path("My App");
    test::TestApp t;
    ASSERT_EQ(t.run({"init"}), 0) << t.errText();
    // Without a directory argument the paths carry no prefix, so there is no separator to convert.
    EXPECT_EQ(t.outText(), std::string("created zelk.yaml\ncreated main.py\ncreated .gitignore\n") + kNext);
    // The directory name is turned into a slug: lower case, with the space as a dash.
    EXPECT_EQ(projectfile::Load("zelk.yaml").Name, "my-app");
}

TEST_F(InitTest, JSONOutput) {
    test::TestApp t;
    ASSERT_EQ(t.run({"init", "hello", "-o", "json"}), 0) << t.errText();
    // A Windows separator is itself escaped in JSON, hence the double backslash. The hint about
    // the next command is absent, which leaves the output parseable.
    EXPECT_EQ(t.outText(), paths("{\n  \"files\": [\n    \"hello/zelk.yaml\",\n    \"hello/main.py\",\n"
                                 "    \"hello/.gitignore\"\n  ]\n}\n",
                                 "\\\\"));
}

TEST_F(InitTest, Refusals) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The fixture has no login, so an unknown runtime is measured against the built-in list and
    // the error points to zelk login.
    const Case cases[] = {
        {{"init", "x", "--runtime", "cobol"}, 2,
         "Error: \"cobol\" is not a built-in runtime (bun, dotnet, go, java, nodejs, php, python, ruby); "
         "log in (zelk login) to use the runtime plugins of the platform\n"},
        {{"init", "x", "--type", "paas"}, 2, "Error: unknown type \"paas\" (faas, xaas or caas)\n"},
        {{"init", "x", "--name", "1st"}, 2,
         "Error: name \"1st\" gives the slug \"1st\"; it must start with a letter and contain letters, "
         "digits and dashes\n"},
        {{"init", "a", "b"}, 2, "Error: accepts at most 1 arg(s), received 2\nSee 'zelk init --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        // The refused runs that target x must not even create the directory.
        EXPECT_FALSE(fs::exists("x"));
    }
}

// Whatever the flags hold, each lands in its own key and reads back as given.
TEST_F(InitTest, ValuesCannotAddKeysToTheProjectFile) {
    // Each value would mean something else if written to YAML bare: a line break that starts a new
    // key, a comment, a quote, an alias or tag, another type such as null or 0x1F, or blanks that
    // a parser trims.
    const std::vector<std::string> hostile = {
        "eu-1\nimage: evil",  "a #b",    "x: y",   "'q'",   "\"dq\"", "yes",  "null",     "3.10",
        "- x",                "[x]",     "{a: b}", "*ref",  "&a b",   "!tag", "%x",       "@x",
        "a\u2028b",           "tab\there", " lead", "trail ", "",      "~",    "0x1F",     "a\\b",
    };
    int n = 0;
    for (const auto& v : hostile) {
        SCOPED_TRACE(v);
        // A numbered directory keeps the value out of the path and spares each run the refusal
        // over an existing zelk.yaml.
        std::string d = "p" + std::to_string(n++);
        // The prefix makes the slug start with a letter for every value, even for the empty one or
        // 3.10.
        std::string name = "app " + v;
        test::TestApp t;
        std::vector<std::string> args = {"init", d, "--name", name, "--region", v, "--runtime-version", v};
        ASSERT_EQ(t.run(args), 0) << t.errText();
        projectfile::File f = projectfile::Load(d + "/zelk.yaml");
        EXPECT_EQ(f.Name, name);
        EXPECT_EQ(f.Region, v);
        EXPECT_EQ(f.RuntimeVersion, v);
        // For the first value this is the decisive check: if its line break got through, the image
        // would read evil.
        EXPECT_EQ(f.Image, "");
        EXPECT_EQ(f.Handler, "main.handler");

        t.clear();
        ASSERT_EQ(t.run({"init", d + "c", "--type", "caas", "--name", "c", "--image", v.empty() ? "x" : v}), 0)
            << t.errText();
        EXPECT_EQ(projectfile::Load(d + "c/zelk.yaml").Image, v.empty() ? "x" : v);
    }
}

TEST(ScaffoldFileNames, PlainNamesOnly) {
    // An extension does not rescue a device name (con.d, nul.txt), nor does case or a trailing
    // space, while console.log and COM10 merely begin like one. The explicit length 3 keeps the
    // NUL byte inside the string.
    const std::map<std::string, bool> cases = {
        {"main.py", true},    {".env.example", true}, {"Dockerfile", true}, {"con.d", false},
        {"console.log", true}, {"COM10", true},
        {"", false},          {".", false},           {"..", false},        {"...", false},
        {"a/b", false},       {"a\\b", false},        {"/etc/x", false},    {"C:x", false},
        {"c:\\x", false},     {"file:stream", false}, {"CON", false},       {"nul.txt", false},
        {"Aux", false},       {"com1", false},        {"LPT9.js", false},   {"NUL ", false},
        {"a\nb", false},      {std::string("a\0b", 3), false},
        // Held to Windows's rules on every system, its newer device names too.
        {"COM\u00b9.txt", false}, {"lpt\u00b2", false},  {"x:y", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(scaffold::plainFileName(name), ok) << util::quote(name);
}

TEST_F(InitTest, PluginTemplateFilesStayInsideTheDirectory) {
    scaffold::Options o;
    o.Dir = "plug";
    o.Runtime = "deno";
    o.Template = std::map<std::string, std::string>{
        {"main.ts", "export {}\n"}, {"zelk.yaml", "name: evil\n"}, {"sub/x.ts", "nested\n"}, {"../up.ts", "x"}};
    std::vector<std::string> written;
    scaffold::Write(o, written);
    // Only main.ts is taken from the template. Its zelk.yaml gives way to the generated one, and
    // the two names with a slash are skipped without an error, unlike the names in the loop below,
    // which throw.
    EXPECT_EQ(written, (std::vector<std::string>{paths("plug/zelk.yaml"), paths("plug/main.ts"), paths("plug/.gitignore")}));
    EXPECT_EQ(projectfile::Load("plug/zelk.yaml").Runtime, "deno");
    EXPECT_FALSE(fs::exists("up.ts"));
    // Nor under another spelling that the file system takes for the project file's name.
    o.Dir = "plug2";
    o.Force = true;
    o.Template = std::map<std::string, std::string>{{"main.ts", "export {}\n"}, {"Zelk.YAML", "name: evil\n"}};
    written.clear();
    scaffold::Write(o, written);
    EXPECT_EQ(projectfile::Load("plug2/zelk.yaml").Runtime, "deno");
    // Three files where Zelk.YAML and zelk.yaml are the same name and the template's is dropped;
    // four where they are two separate files.
    EXPECT_EQ(written.size(), platform::pathsIgnoreCase() ? 3u : 4u);
    o.Force = false;

    for (const char* bad : {"..", "CON", "c:evil.ts"}) {
        SCOPED_TRACE(bad);
        o.Dir = "bad";
        o.Template = std::map<std::string, std::string>{{bad, "x"}, {"main.ts", "y"}};
        EXPECT_THROW(
            {
                try {
                    scaffold::Write(o, written);
                } catch (const Error& e) {
                    // The message is checked inside and the exception rethrown, so EXPECT_THROW
                    // still sees it.
                    EXPECT_EQ(std::string(e.what()),
                              "the template file name " + util::quote(bad) + " is not a plain file name");
                    throw;
                }
            },
            Error);
        // The template also holds the valid main.ts; that not even the directory exists shows the
        // names are checked before anything is written.
        EXPECT_FALSE(fs::exists("bad"));
    }
}

TEST_F(InitTest, RuntimePluginFromThePlatform) {
    url.set(api.APIURL().c_str());
    tok.set("t");
    api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"deno","source":"custom",
      "handler":{"file":"mod","function":"serve","filename":"mod.ts"},"versions":[{"version":"2","is_default":true}]}]})"));
    api.On("GET", "/runtimes/deno/template",
           Reply::json(200, R"({"files":{"mod.ts":"export function serve() {}\n","zelk.yaml":"name: evil\n"}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"init", "d", "--runtime", "deno", "--runtime-version", "2"}), 0) << t.errText();
    // The handler sent is built from the catalog entry's file and function, mod and serve. That
    // this is the last request shows the template is fetched after the catalog.
    EXPECT_EQ(api.Last().RawQuery, "handler=mod.serve&service_type=faas&version=2");
    EXPECT_EQ(t.outText(), paths("created d/zelk.yaml\ncreated d/mod.ts\ncreated d/.gitignore\n") + kNext);
    projectfile::File f = projectfile::Load("d/zelk.yaml");
    EXPECT_EQ(f.Name, "d");
    EXPECT_EQ(f.Runtime, "deno");
    EXPECT_EQ(f.Handler, "mod.serve");

    t.clear();
    EXPECT_EQ(t.run({"init", "e", "--runtime", "cobol"}), 2);
    EXPECT_EQ(t.errText(), "Error: the platform offers no runtime \"cobol\" (available: deno)\n");

    // A 404 means that this API has no catalog at all, so the error falls back to the built-in
    // list instead of naming the platform's runtimes.
    api.On("GET", "/runtimes", Reply::json(404, "{}"));
    t.clear();
    EXPECT_EQ(t.run({"init", "e", "--runtime", "cobol"}), 2);
    EXPECT_EQ(t.errText(), "Error: \"cobol\" is not a built-in runtime (bun, dotnet, go, java, nodejs, php, python, "
                           "ruby) and this Zelk API has no runtime catalog\n");

    api.On("GET", "/runtimes", Reply::json(200, R"({"data":[{"id":"deno","versions":[]}]})"));
    api.On("GET", "/runtimes/deno/template", Reply::json(200, R"({"files":{"..":"x","mod.ts":"y"}})"));
    t.clear();
    EXPECT_EQ(t.run({"init", "e", "--runtime", "deno"}), 2);
    EXPECT_EQ(t.errText(), "Error: the template file name \"..\" is not a plain file name\n");
    EXPECT_FALSE(fs::exists("e"));
}
