// zelk context on a fixture contexts file; nothing here talks to a server but a login.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using test::EnvGuard;

namespace {

// The current context b has no user, which lets the views show how a missing user is printed. The
// text is exactly 13 lines long and ends inside context c; the UTF-8 test appends a line and
// relies on both facts.
const char* kFixture =
    "current_context: b\n"
    "contexts:\n"
    "    a:\n"
    "        api_url: https://a.example.com\n"
    "        token: ta\n"
    "        user: alice\n"
    "    b:\n"
    "        api_url: https://b.example.com\n"
    "        token: tb\n"
    "    c:\n"
    "        api_url: https://c.example.com\n"
    "        token: tc\n"
    "        user: carol\n";

// Every test starts with the fixture file freshly written. saved() loads the file again on each
// call, so assertions see what a command stored on disk and not what it held in memory.
class ContextTest : public test::CommandTest {
protected:

    void SetUp() override { dir.write("config.yaml", kFixture); }
    config::File saved() const { return config::LoadFrom(cfgPath); }
};

}  // namespace

TEST_F(ContextTest, Views) {
    struct Case {
        std::vector<std::string> args;
        // Entries a row leaves out are null: {"a"} gives a value only for ZELK_CONTEXT, and {}
        // gives none for either variable.
        const char* env[2];  // ZELK_CONTEXT, ZELK_API_URL
        int code;
        const char* out;
        const char* err;
    };
    // The rows for "current" fix the precedence: --context c wins over ZELK_CONTEXT=a, which wins
    // over the file's b. ZELK_API_URL replaces only the address, keeps the name b and is marked by
    // from_env. An unknown name exits with 1 when it comes from the environment but with 4 as the
    // argument of use or rm, and a missing argument exits with 2.
    const Case cases[] = {
        {{"context", "ls"}, {}, 0,
         "CURRENT   NAME   API                     USER\n"
         "          a      https://a.example.com   alice\n"
         "*         b      https://b.example.com   -\n"
         "          c      https://c.example.com   carol\n",
         ""},
        {{"ctx", "list", "-o", "json"}, {}, 0,
         "[\n"
         "  {\n    \"name\": \"a\",\n    \"api_url\": \"https://a.example.com\",\n    \"user\": \"alice\",\n"
         "    \"current\": false\n  },\n"
         "  {\n    \"name\": \"b\",\n    \"api_url\": \"https://b.example.com\",\n    \"current\": true\n  },\n"
         "  {\n    \"name\": \"c\",\n    \"api_url\": \"https://c.example.com\",\n    \"user\": \"carol\",\n"
         "    \"current\": false\n  }\n"
         "]\n",
         ""},
        {{"context", "current"}, {}, 0, "b https://b.example.com\n", ""},
        {{"context", "current", "--context", "c"}, {"a"}, 0, "c https://c.example.com\n", ""},
        {{"context", "current"}, {"a"}, 0, "a https://a.example.com\n", ""},
        {{"context", "current", "-o", "json"}, {nullptr, "http://env:8080"}, 0,
         "{\n  \"api_url\": \"http://env:8080\",\n  \"from_env\": true,\n  \"name\": \"b\"\n}\n", ""},
        {{"context", "current"}, {"zzz"}, 1, "",
         "Error: context \"zzz\" does not exist; run `zelk login` or `zelk context ls`\n"},
        {{"context", "use"}, {}, 2, "", "Error: accepts 1 arg(s), received 0\nSee 'zelk context use --help'.\n"},
        {{"context", "use", "zzz"}, {}, 4, "", "Error: context \"zzz\" not found\n"},
        {{"context", "rm", "zzz"}, {}, 4, "", "Error: context \"zzz\" not found\n"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // The guards are declared before the app and so are destroyed after it, which keeps the
        // variables in place for the whole run.
        EnvGuard e1("ZELK_CONTEXT", c.env[0]);
        EnvGuard e2("ZELK_API_URL", c.env[1]);
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code);
        EXPECT_EQ(t.outText(), c.out);
        EXPECT_EQ(t.errText(), c.err);
    }
    EXPECT_EQ(saved().CurrentContext, "b");  // none of the above changed the file
}

TEST_F(ContextTest, CurrentFromTheEnvironmentAlone) {
    // With neither a file nor variables there is nothing to show, which is an error with exit code
    // 2.
    std::filesystem::remove(test::fsPath(cfgPath));
    test::TestApp none;
    EXPECT_EQ(none.run({"context", "current"}), 2);
    EXPECT_EQ(none.errText(), "Error: no current context: run `zelk login`\n");

    // An address in the environment is enough to succeed without a file. As there is no context
    // name to print, a label naming the variables takes its place.
    EnvGuard u("ZELK_API_URL", "https://env.example.com");
    test::TestApp t;
    EXPECT_EQ(t.run({"context", "current"}), 0);
    EXPECT_EQ(t.outText(), "(ZELK_API_URL / ZELK_TOKEN override) https://env.example.com\n");
}

TEST_F(ContextTest, ListWithoutFile) {
    std::filesystem::remove(test::fsPath(cfgPath));
    test::TestApp t;
    EXPECT_EQ(t.run({"context", "ls"}), 0);
    // An empty list is a success. The table keeps its header and adds a hint, while JSON stays a
    // plain empty array that a program can still parse.
    EXPECT_EQ(t.outText(), "CURRENT   NAME   API   USER\nNo contexts: run `zelk login`.\n");
    test::TestApp j;
    EXPECT_EQ(j.run({"context", "ls", "-o", "json"}), 0);
    EXPECT_EQ(j.outText(), "[]\n");
    // Listing only reads, so it must not leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));
}

TEST_F(ContextTest, UseAndRemoveSave) {
    test::TestApp use;
    EXPECT_EQ(use.run({"context", "use", "c"}), 0);
    EXPECT_EQ(use.errText(), "Switched to context \"c\" (https://c.example.com).\n");
    EXPECT_EQ(saved().CurrentContext, "c");

    test::TestApp quiet;
    // -q silences the confirmation, but the switch is still saved.
    EXPECT_EQ(quiet.run({"context", "use", "a", "-q"}), 0);
    EXPECT_EQ(quiet.errText(), "");
    EXPECT_EQ(saved().CurrentContext, "a");

    // Removing the current context moves the mark to the first remaining name.
    test::TestApp rm;
    EXPECT_EQ(rm.run({"context", "delete", "a"}), 0);
    EXPECT_EQ(rm.errText(), "Removed context \"a\".\n");
    auto f = saved();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(f.CurrentContext, "b");
    // Saving rewrites the file, so a context that was not touched has to keep its token.
    EXPECT_EQ(f.Contexts.at("c").Token, "tc");
}

TEST_F(ContextTest, BrokenFile) {
    // The bracket is never closed, which makes the YAML invalid. Only the start of the message is
    // compared, since the rest is the parser's own wording.
    dir.write("config.yaml", "contexts: [broken\n");
    test::TestApp t;
    EXPECT_EQ(t.run({"context", "ls"}), 1);
    EXPECT_EQ(t.errText().rfind("Error: parse " + cfgPath + ": ", 0), 0u) << t.errText();
}

// A contexts file saved by an editor in its "ANSI" code page holds a Latin-1 byte: every command
// that reads the file stops on it by the file, line and column, and leaves the file as it is.
TEST_F(ContextTest, AFileThatIsNotUTF8IsNamedWithTheLine) {
    const std::string latin1 = std::string(kFixture) + "        note: Ren\xe9\n";
    // The account lookup is given a good answer, so that login has no reason to fail except the
    // file.
    api.On("GET", "/auth/me", test::Reply::json(200, R"({"id":"u1","username":"alice"})"));
    const std::vector<std::vector<std::string>> commands = {
        {"context", "use", "a"}, {"context", "ls"}, {"login", api.URL(), "--token-stdin"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // The file is written anew for each command, so one command's effect cannot reach the
        // next.
        dir.write("config.yaml", latin1);
        test::TestApp t("tok\n");
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(), "Error: parse " + cfgPath +
                                   ": yaml: line 14, column 18: invalid UTF-8 (byte 0xe9); the file must be UTF-8 text\n");
        // The bytes must be unchanged even for use and login, which would normally save the file.
        EXPECT_EQ(util::readFile(cfgPath), latin1);
    }
}
