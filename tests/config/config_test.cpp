/*
 * Checks the contexts file from its path on disk to the token a command sends. A File is loaded
 * from YAML, changed through Set, Use and Remove, and written back by Save, which must keep the
 * file private, follow a link to the real file and leave nothing behind when it fails. Resolve
 * then combines a saved context with the ZELK_ environment variables, and the app uses the result
 * to tell whether a login token has expired. Since the environment steers much of this, the tests
 * depend on guards that set a variable for one scope and then put it back.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/root/errors.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "support/command_test.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using namespace std::chrono;
using config::Context;
using config::File;
using zelk::test::EnvGuard;
using zelk::test::TempDir;

namespace {

// Opened in binary so that line endings are compared as they are on disk. A file that cannot be
// opened reads as empty text, so a check for content also covers existence.
std::string readAll(const std::string& path) {
    std::ifstream f(test::fsPath(path), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The POSIX permission bits; Windows files carry access lists instead (checked apart).
std::optional<unsigned> modeOf(const std::string& path) {
    auto m = platform::posixMode(path);
    // Keeps the nine permission bits alone, so that the result can be compared with values such as
    // 0600.
    if (m) *m &= 0777;
    return m;
}

// Each half applies only where the platform can answer it: the mode where POSIX bits exist, the
// owner check where private access is kept.
void expectPrivate(const std::string& file) {
    if (auto m = modeOf(file)) {
        EXPECT_EQ(*m, 0600u) << file;
    }
    if (test::keepsPrivateAccess()) {
        EXPECT_TRUE(platform::ownerOnly(file)) << file;
    }
}

// Text that does not parse makes value() throw, so a mistyped time in a test fails at once and
// does not compare as an empty value.
config::TimePoint at(const char* text) { return config::parseTimestamp(text).value(); }

// Returns the message of what f throws, or empty text if it returns normally, so comparing with ""
// asserts success. Only types derived from std::exception are caught.
std::string errorOf(auto&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Every test starts from a clean environment: none of the variables that steer the file.
class ConfigTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one gets its own folder. As the first
    // member it outlives the guards below.
    TempDir dir;
    // nullptr removes the variable, which differs from setting it to empty text. A test may put a
    // second guard on top; when that one ends, the variable is unset again.
    EnvGuard cfg{"ZELK_CONFIG", nullptr};
    EnvGuard ctx{"ZELK_CONTEXT", nullptr};
    EnvGuard url{"ZELK_API_URL", nullptr};
    EnvGuard tok{"ZELK_TOKEN", nullptr};
};

}  // namespace

TEST_F(ConfigTest, PathFromEnvironment) {
    {
        // ZELK_CONFIG is used as the whole path, with nothing appended. The braces end the guard,
        // because the sources tested below are only asked when this variable is unset.
        EnvGuard c("ZELK_CONFIG", "/some/where/zelk.yml");
        EXPECT_EQ(config::Path(), "/some/where/zelk.yml");
    }
#ifdef _WIN32
    {
        EnvGuard x("APPDATA", "C:\\Users\\me\\AppData\\Roaming");
        // Here the folder comes from %AppData%, and zelk\config.yaml is added to it.
        EXPECT_EQ(config::Path(), "C:\\Users\\me\\AppData\\Roaming\\zelk\\config.yaml");
    }
    EnvGuard x("APPDATA", nullptr);
    EXPECT_EQ(errorOf([] { config::Path(); }), "locate the config directory: %AppData% is not defined");
#else
    {
        EnvGuard x("XDG_CONFIG_HOME", dir.path().c_str());
        EXPECT_EQ(config::Path(), dir.path() + "/zelk/config.yaml");
    }
    // Both variables have to be missing to reach the error, since HOME is the fallback for
    // XDG_CONFIG_HOME.
    EnvGuard x("XDG_CONFIG_HOME", nullptr);
    EnvGuard h("HOME", nullptr);
    EXPECT_EQ(errorOf([] { config::Path(); }),
              "locate the config directory: neither $XDG_CONFIG_HOME nor $HOME are defined");
#endif
}

TEST_F(ConfigTest, MissingFileIsEmpty) {
    // Neither the file nor its folder exists, which is the state before a first login and must not
    // be an error.
    EnvGuard c("ZELK_CONFIG", dir.file("none/config.yaml").c_str());
    File f = config::Load();
    EXPECT_EQ(f.FilePath(), dir.file("none/config.yaml"));
    EXPECT_TRUE(f.Names().empty());
    EXPECT_EQ(f.CurrentContext, "");
    EXPECT_FALSE(f.UpdateCheck);
    // An empty name asks for the current context. There is none, and the result is blank instead
    // of an error, so the caller has to check for an empty address.
    config::Resolved r = f.Resolve("");
    EXPECT_EQ(r.Name, "");
    EXPECT_EQ(r.APIURL, "");
    EXPECT_EQ(r.Token, "");
    EXPECT_FALSE(r.FromEnv);
    EXPECT_FALSE(r.Context);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("none"))));  // loading creates nothing
}

TEST_F(ConfigTest, WrittenForm) {
    File f;
    f.path = dir.file("config.yaml");
    // A context with no values at all: api_url is written even when it is empty, while the other
    // empty fields are left out.
    f.Set("dev", Context{});
    Context prod;
    prod.APIURL = "https://api.example.com:8443/v1";
    prod.Token = "zk_secret";
    prod.TokenID = "tok_1";
    // The offset is folded into UTC on writing: 14:00:00.5+01:00 becomes 13:00:00.5Z, and the half
    // second is kept.
    prod.TokenExpiresAt = at("2026-11-20T14:00:00.5+01:00");
    prod.User = "Ada Lovelace";
    // Set also makes its context the current one, so it is this later call that puts prod in
    // current_context.
    f.Set("prod", prod);
    f.UpdateCheck = true;
    f.Save();
    // The whole text is compared, so the order of the keys, the sorted contexts and the indent of
    // four are part of what is fixed here.
    EXPECT_EQ(readAll(f.path),
              "current_context: prod\n"
              "contexts:\n"
              "    dev:\n"
              "        api_url: \"\"\n"
              "    prod:\n"
              "        api_url: https://api.example.com:8443/v1\n"
              "        token: zk_secret\n"
              "        token_id: tok_1\n"
              "        token_expires_at: 2026-11-20T13:00:00.5Z\n"
              "        user: Ada Lovelace\n"
              "update_check: true\n");

    File back = config::LoadFrom(f.path);
    EXPECT_EQ(back.CurrentContext, "prod");
    EXPECT_EQ(back.Names(), (std::vector<std::string>{"dev", "prod"}));
    EXPECT_TRUE(back.UpdateCheck);
    const Context& p = back.Contexts.at("prod");
    EXPECT_EQ(p.APIURL, prod.APIURL);
    EXPECT_EQ(p.Token, prod.Token);
    EXPECT_EQ(p.TokenID, prod.TokenID);
    EXPECT_EQ(p.TokenExpiresAt, prod.TokenExpiresAt);
    EXPECT_EQ(p.User, prod.User);
    EXPECT_FALSE(back.Contexts.at("dev").TokenExpiresAt);

    // An empty file is still a valid document.
    File empty;
    empty.path = dir.file("empty.yaml");
    empty.Save();
    // A file with nothing to store is written as an empty mapping, which the loader accepts, since
    // it insists on a mapping at the top.
    EXPECT_EQ(readAll(empty.path), "{}\n");
    EXPECT_TRUE(config::LoadFrom(empty.path).Contexts.empty());
}

TEST_F(ConfigTest, OddValuesReadBackUnchanged) {
    // Written without quotes, many of these would come back as something else or not parse: yes,
    // No, 123 and ~ can be read as other types, and #, &, *, ! and | have a meaning in YAML.
    const char* values[] = {"yes",  "",       "a: b", "#x",     "No",   "null", "~",     "123",
                            "1e3",  "0x1F",   "2026-01-01", "-dash", "[x", "{y}", "*ref", "&a",
                            "!tag", "|",      ">",    "'single'", "\"double\"", " lead", "trail ",
                            "x #y", "a:",     "back\\slash", "tab\there", "ünïcödé", "@at", "%p", "`b`",
                            "key: value # c", "?", ":", "-", ".inf"};
    File f;
    f.path = dir.file("odd.yaml");
    int i = 0;
    for (const char* v : values) {
        Context c;
        c.APIURL = v;
        // The added letter gives the token another shape than the address, such as 123t beside
        // 123, and keeps it from being empty.
        c.Token = std::string(v) + "t";
        c.User = v;
        // The counter keeps the names unique and the value makes them awkward as keys too: the
        // third one is "n2a: b".
        f.Contexts[std::string("n") + std::to_string(i++) + v] = c;
    }
    f.Contexts[""] = Context{};  // even an empty name survives
    // No saved context has this name; the value must survive the round trip without being checked
    // against the list.
    f.CurrentContext = "a: b";
    f.Save();
    File back = config::LoadFrom(f.path);
    EXPECT_EQ(back.CurrentContext, "a: b");
    // Stops the test if a name is lost, because the at() calls in the loop below would throw for
    // it.
    ASSERT_EQ(back.Names(), f.Names());
    for (const auto& [name, c] : f.Contexts) {
        SCOPED_TRACE(name);
        const Context& b = back.Contexts.at(name);
        EXPECT_EQ(b.APIURL, c.APIURL);
        EXPECT_EQ(b.Token, c.Token);
        EXPECT_EQ(b.User, c.User);
    }
}

TEST_F(ConfigTest, LenientReading) {
    // Covers what a hand-edited file may hold: a comment, unknown keys, an indent of two, a time
    // without a zone, a context with no body and yes for true.
    dir.write("c.yaml",
              "# comment\n"
              "current_context: a\n"
              "theme: dark\n"
              "contexts:\n"
              "  a:\n"
              "    api_url: https://a\n"
              "    colour: blue\n"
              "    token_expires_at: 2026-11-20 13:00:00\n"
              "  b:\n"
              "update_check: yes\n");
    File f = config::LoadFrom(dir.file("c.yaml"));
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "b"}));
    // A time without an offset is taken as UTC, not as local time.
    EXPECT_EQ(f.Contexts.at("a").TokenExpiresAt, at("2026-11-20T13:00:00Z"));
    EXPECT_EQ(f.Contexts.at("b").APIURL, "");
    EXPECT_TRUE(f.UpdateCheck);
    // Only known fields are kept in memory, so saving drops theme and colour, and the empty
    // context b gains an explicit api_url.
    f.Save();
    std::string text = readAll(f.path);
    EXPECT_EQ(text.find("theme"), std::string::npos);
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_NE(text.find("    b:\n        api_url: \"\"\n"), std::string::npos);
}

TEST_F(ConfigTest, ReadAndParseErrors) {
    std::string p = dir.file("c.yaml");
    struct Case {
        std::string body;
        const char* want;  // text after "parse <path>: "
    };
    // The line in each message is where the value stands. In the user case, four spaces, "user: "
    // and "Ren" fill 13 columns, which puts the bad byte at column 14. The last body is given its
    // length of 4, since a NUL would otherwise end the string early. The s3cr3t values must not
    // show up in the messages.
    const Case cases[] = {
        {"- a\n- b\n", "line 1: the document must be a mapping"},
        {"contexts: [a]\n", "line 1: contexts must be a mapping"},
        {"contexts:\n  a:\n    token: {s3cr3t: 1}\n", "line 3: token must be text"},
        {"contexts:\n  a:\n    token_expires_at: s3cr3t\n", "line 3: token_expires_at must be an RFC 3339 time"},
        {"update_check: maybe\n", "line 1: update_check must be true or false"},
        // what an editor's "ANSI" code page writes, and UTF-16 without its mark
        {"contexts:\n  a:\n    user: Ren\xe9\n", "yaml: line 3, column 14: invalid UTF-8 (byte 0xe9); the file must be UTF-8 text"},
        {std::string("c\0u\0", 4), "yaml: line 1, column 2: a NUL byte; the file must be UTF-8 text (it is UTF-16, as Windows PowerShell "
                   "5.1 writes text; save it as UTF-8, for example with Set-Content -Encoding utf8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        dir.write("c.yaml", c.body);
        EXPECT_EQ(errorOf([&] { config::LoadFrom(p); }), "parse " + p + ": " + c.want);
    }
    // A syntax error names the place; the stored values stay out of the message.
    dir.write("c.yaml", "contexts:\n  a:\n    token: s3cr3t: x\n");
    // The second colon on the token line makes it a syntax error, met by the YAML reader before
    // the field checks run.
    std::string msg = errorOf([&] { config::LoadFrom(p); });
    EXPECT_EQ(msg.rfind("parse " + p + ": ", 0), 0u) << msg;
    EXPECT_EQ(msg.find("s3cr3t"), std::string::npos) << msg;

    // A folder can exist under the expected name, so the loader looks at the kind of file and says
    // what it found.
    std::filesystem::create_directory(test::fsPath(dir.file("adir")));
    EXPECT_EQ(errorOf([&] { config::LoadFrom(dir.file("adir")); }),
              "read " + dir.file("adir") + ": read " + dir.file("adir") + ": not a regular file (a directory)");
}

TEST_F(ConfigTest, SaveModes) {
    File f;
    f.path = dir.file("a/b/config.yaml");
    // The values of Context are given by position: address, token, token id, expiry and user.
    f.Set("x", Context{"https://x", "t", "", std::nullopt, ""});
#ifndef _WIN32
    // Under a umask that takes the owner's write right, the file is still 0600.
    mode_t old = ::umask(0277);
    // Creating the file with mode 0600 is not enough here: 0600 without the bits of 0277 leaves
    // 0400. A folder made with 0700 would likewise come out as 0500. The modes have to be set
    // after creation.
    f.Save();
    ::umask(old);
#else
    f.Save();
#endif
    expectPrivate(f.path);
    // Counts the entries of the folder; a temporary file left beside the contexts file would make
    // it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fsPath(dir.file("a/b"))), {}), 1);  // no copy left

    File g;
    g.path = dir.file("new/deeper/config.yaml");
    g.Save();
    // Skipped where there are no POSIX modes. Both folders are checked because Save creates the
    // whole chain, and an outer folder open to others would not be private.
    if (modeOf(g.path)) {
        EXPECT_EQ(modeOf(dir.file("new")), 0700u);
        EXPECT_EQ(modeOf(dir.file("new/deeper")), 0700u);
    }
    expectPrivate(g.path);

    // With no path of its own, Save asks Path().
    EnvGuard c("ZELK_CONFIG", dir.file("env/config.yaml").c_str());
    File h;
    h.Save();
    // Save stores the path it found in the File, so FilePath names the real place afterwards.
    EXPECT_EQ(h.FilePath(), dir.file("env/config.yaml"));
    EXPECT_TRUE(std::filesystem::exists(test::fsPath(h.FilePath())));
}

TEST_F(ConfigTest, SaveWritesThroughALinkedContextsFile) {
    // A contexts file kept in a dotfile folder and linked from the config folder: the link stays,
    // the file it names gets the new text, readable by its owner alone, and no copy is left on
    // either side.
    const std::string target = dir.file("dotfiles/zelk.yaml"), path = dir.file("cfg/config.yaml");
    dir.write("dotfiles/zelk.yaml", "current_context: old\n");
    // Starts out readable by everyone, so the private mode checked at the end has to come from the
    // save and not from the file's creation.
    platform::setPosixMode(target, 0644);
    std::filesystem::create_directories(test::fsPath(dir.file("cfg")));
    // A relative target is resolved from the folder of the link, here cfg/../dotfiles/zelk.yaml,
    // and not from the working directory.
    const std::filesystem::path relative = std::filesystem::path("..") / "dotfiles" / "zelk.yaml";
    std::error_code ec;
    // The form with an error code does not throw, so a system that denies symbolic links leads to
    // a skipped test and not to a failure.
    std::filesystem::create_symlink(relative, test::fsPath(path), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here (" << ec.message() << ")";

    File f = config::LoadFrom(path);
    EXPECT_EQ(f.CurrentContext, "old");
    f.Set("x", Context{"https://x", "secret-token", "", std::nullopt, ""});
    f.Save();
    // Renaming a new file onto path would replace the link by a plain file, so Save must find the
    // link's target first and replace that.
    EXPECT_TRUE(std::filesystem::is_symlink(test::fsPath(path)));
    EXPECT_EQ(std::filesystem::read_symlink(test::fsPath(path)), relative);
    EXPECT_NE(readAll(target).find("secret-token"), std::string::npos);
    EXPECT_EQ(config::LoadFrom(path).CurrentContext, "x");
    expectPrivate(target);
    // The new text may be prepared in either folder, so both are counted: one holds the link
    // alone, the other the target alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fsPath(dir.file("cfg"))), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fsPath(dir.file("dotfiles"))), {}), 1);
}

// Links and named pipes are made with POSIX calls.
#ifndef _WIN32
TEST_F(ConfigTest, SaveNeverWritesThroughALinkAtTheTemporaryName) {
    // Someone placed links at the names a save could take: they and their targets stay
    // untouched, and the contexts file becomes a plain private file holding the token.
    std::string path = dir.file("config.yaml");
    dir.write("elsewhere", "not yours");
    ::chmod(dir.file("elsewhere").c_str(), 0644);
    std::filesystem::create_symlink(test::fsPath(dir.file("elsewhere")), test::fsPath(path + ".tmp"));
    // This link points to nothing. Opening it to create a file would make its target, which is why
    // the test later checks that "missing" is still missing.
    std::filesystem::create_symlink(test::fsPath(dir.file("missing")), test::fsPath(path + ".tmp-"));
    File f;
    f.path = path;
    f.Set("x", Context{"https://x", "secret-token", "", std::nullopt, ""});
    f.Save();
    EXPECT_EQ(readAll(dir.file("elsewhere")), "not yours");
    // The mode matters as well as the content: setting a file private through the link would
    // change 0644 to 0600 on the other file.
    EXPECT_EQ(modeOf(dir.file("elsewhere")), 0644u);
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("missing"))));
    EXPECT_TRUE(std::filesystem::is_symlink(test::fsPath(path + ".tmp")));
    EXPECT_FALSE(std::filesystem::is_symlink(test::fsPath(path)));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_NE(readAll(path).find("secret-token"), std::string::npos);
    EXPECT_EQ(config::LoadFrom(path).Contexts.at("x").Token, "secret-token");
}

TEST_F(ConfigTest, LoadRefusesWhatIsNotAFile) {
    std::string path = dir.file("config.yaml");
    // Opening a named pipe for reading blocks until someone writes. Nobody does here, so the
    // loader has to find out what the path is without waiting on it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { config::LoadFrom(path); }),
              "read " + path + ": read " + path + ": not a regular file (a named pipe)");
}
#endif

TEST_F(ConfigTest, FailedSaveKeepsOldFileAndLeavesNoTemporary) {
    // The rename fails: the target is a folder holding a file.
    std::string target = dir.file("cfg");
    // The file inside makes the target a folder that is not empty, which a rename cannot replace.
    dir.write("cfg/keep", "old");
    File f;
    f.path = target;
    f.Set("x", Context{"https://x", "t", "", std::nullopt, ""});
    std::string text = errorOf([&] { f.Save(); });
    // The name of the temporary file goes on after ".tmp-" with a part the test does not know, so
    // only the start and the end of the message are compared.
    EXPECT_EQ(text.rfind("write " + target + ": rename " + target + ".tmp-", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" " + target + ": is a directory")) << text;
    EXPECT_EQ(readAll(target + "/keep"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fsPath(dir.path())), {}), 1);  // cfg alone

    // The folder cannot be created.
    dir.write("plain", "");
    // The path runs through plain, which is a file, so making the folder fails there. The message
    // names both the folder that was wanted and the step that failed.
    File h;
    h.path = dir.file("plain/sub/config.yaml");
    EXPECT_EQ(errorOf([&] { h.Save(); }),
              "create " + dir.file("plain/sub") + ": mkdir " + dir.file("plain") + ": not a directory");
}

TEST_F(ConfigTest, SetRemoveUse) {
    File f;
    // Added out of order to show that Names sorts them, while the last one added is the current
    // context.
    for (const char* n : {"c", "a", "b"}) f.Set(n, Context{std::string("https://") + n, "", "", std::nullopt, ""});
    EXPECT_EQ(f.CurrentContext, "b");  // Set makes the name current
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "b", "c"}));

    // The error lists the known names in sorted order, so that a typing mistake is easy to see.
    EXPECT_EQ(errorOf([&] { f.Use("z"); }), "context \"z\" does not exist (known: a, b, c)");
    f.Use("c");
    EXPECT_EQ(f.CurrentContext, "c");
    // Makes b current again, since the next steps need a current context to remove.
    f.Use("b");

    EXPECT_EQ(errorOf([&] { f.Remove("z"); }), "context \"z\" does not exist");
    // Removing the current context moves on to the first name left: of a and c that is a. Once the
    // last one is gone the current name is empty.
    f.Remove("b");
    EXPECT_EQ(f.CurrentContext, "a");
    f.Remove("c");  // not current: stays a
    EXPECT_EQ(f.CurrentContext, "a");
    f.Remove("a");
    EXPECT_EQ(f.CurrentContext, "");
    EXPECT_EQ(errorOf([&] { f.Use("a"); }), "context \"a\" does not exist (known: )");

    f.path = dir.file("c.yaml");
    f.Save();
    // With no contexts left, the file returns to the empty mapping and holds no stale
    // current_context.
    EXPECT_EQ(readAll(f.path), "{}\n");
}

TEST_F(ConfigTest, ResolvePrecedence) {
    File f;
    // The order of the two calls matters: a is set last and so is the current context that the
    // cases fall back to.
    f.Set("b", Context{"https://b", "tb", "", std::nullopt, ""});
    f.Set("a", Context{"https://a", "ta", "id-a", std::nullopt, ""});  // current: a

    // For the three variables nullptr means unset and "" means set but empty; the cases show that
    // Resolve treats both alike. saved tells whether a stored context stands behind the result.
    struct Case {
        const char* arg;
        const char* envContext;
        const char* envURL;
        const char* envToken;
        const char* name;
        const char* url;
        const char* token;
        bool fromEnv;
        bool saved;
        const char* error;
    };
    // The argument wins over ZELK_CONTEXT, which wins over the current context; the address and
    // token variables then replace the saved values one by one. An unknown name is an error unless
    // ZELK_API_URL supplies an address. A token alone is not enough, as the case with zz and "t"
    // shows.
    const Case cases[] = {
        {"", nullptr, nullptr, nullptr, "a", "https://a", "ta", false, true, ""},
        {"", "b", nullptr, nullptr, "b", "https://b", "tb", false, true, ""},
        {"a", "b", nullptr, nullptr, "a", "https://a", "ta", false, true, ""},
        {"", "", nullptr, nullptr, "a", "https://a", "ta", false, true, ""},  // empty ZELK_CONTEXT
        {"", nullptr, nullptr, "other", "a", "https://a", "other", true, true, ""},
        {"", nullptr, "https://env", nullptr, "a", "https://env", "ta", true, true, ""},
        {"", nullptr, "", "", "a", "https://a", "ta", false, true, ""},  // empty values count as unset
        {"zz", nullptr, nullptr, nullptr, "", "", "", false, false,
         "context \"zz\" does not exist; run `zelk login` or `zelk context ls`"},
        {"", "zz", nullptr, "t", "", "", "", false, false,
         "context \"zz\" does not exist; run `zelk login` or `zelk context ls`"},
        {"", "zz", "https://env", nullptr, "zz", "https://env", "", true, false, ""},
        {"", "zz", "https://env", "t", "zz", "https://env", "t", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + "|" + (c.envContext ? c.envContext : "-") + "|" +
                     (c.envURL ? c.envURL : "-") + "|" + (c.envToken ? c.envToken : "-"));
        EnvGuard g1("ZELK_CONTEXT", c.envContext), g2("ZELK_API_URL", c.envURL), g3("ZELK_TOKEN", c.envToken);
        config::Resolved r;
        std::string err = errorOf([&] { r = f.Resolve(c.arg); });
        EXPECT_EQ(err, c.error);
        // After an error r still has its default values, so there is nothing more to compare.
        if (*c.error) continue;
        EXPECT_EQ(r.Name, c.name);
        EXPECT_EQ(r.APIURL, c.url);
        EXPECT_EQ(r.Token, c.token);
        EXPECT_EQ(r.FromEnv, c.fromEnv);
        EXPECT_EQ(r.Context.has_value(), c.saved);
    }

    // No current context and nothing in the environment: an empty result, no error.
    f.CurrentContext = "";
    // Different from asking for an unknown name: with no name from anywhere there is nothing to
    // look up, so Resolve does not throw.
    config::Resolved r = f.Resolve("");
    EXPECT_EQ(r.Name, "");
    EXPECT_FALSE(r.Context);
}

TEST_F(ConfigTest, TokenExpiredAtTheInstant) {
    Context c;
    EXPECT_FALSE(c.TokenExpired(system_clock::now()));  // no expiry: never
    c.TokenExpiresAt = at("2026-11-20T13:00:00Z");
    // The expiry is the first moment at which the token no longer counts: one nanosecond earlier
    // it is valid, at the instant itself it is expired.
    EXPECT_FALSE(c.TokenExpired(*c.TokenExpiresAt - nanoseconds(1)));
    EXPECT_TRUE(c.TokenExpired(*c.TokenExpiresAt));
    EXPECT_TRUE(c.TokenExpired(*c.TokenExpiresAt + seconds(1)));
}

TEST_F(ConfigTest, ExpiredLoginTokenAndHint) {
    // A whole day to either side keeps the outcome independent of how long the test runs.
    auto past = system_clock::now() - hours(24);
    auto future = system_clock::now() + hours(24);
    struct Case {
        const char* what;
        const char* tokenID;
        std::optional<config::TimePoint> expires;
        const char* envToken;
        const char* envURL;
        const char* contextFlag;
        bool expired;
    };
    // A hint is due only if the expired login token is the one that would be sent. A missing token
    // id marks a token the user supplied. A different token, address or context means another
    // token or server is in use, while a variable that repeats the saved value changes nothing.
    const Case cases[] = {
        {"expired login token", "id1", past, nullptr, nullptr, "", true},
        {"not yet expired", "id1", future, nullptr, nullptr, "", false},
        {"no expiry", "id1", std::nullopt, nullptr, nullptr, "", false},
        {"token supplied by the user", "", past, nullptr, nullptr, "", false},
        {"ZELK_TOKEN with another token", "id1", past, "other", nullptr, "", false},
        {"ZELK_TOKEN with the same token", "id1", past, "zk_saved", nullptr, "", true},
        {"ZELK_API_URL with another address", "id1", past, nullptr, "https://elsewhere", "", false},
        {"ZELK_API_URL with the same address", "id1", past, nullptr, "https://api.example.com", "", true},
        {"--context naming another context", "id1", past, nullptr, nullptr, "other", false},
        {"--context naming a missing context", "id1", past, nullptr, nullptr, "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        f.path = dir.file("config.yaml");
        // Set before prod, so that prod stays the current context and other is reached only
        // through the flag.
        f.Set("other", Context{"https://other", "zk_o", "", std::nullopt, ""});
        f.Set("prod", Context{"https://api.example.com", "zk_saved", c.tokenID, c.expires, ""});
        f.Save();
        // The app under test reads the file for itself, so the contexts have to be saved and the
        // path announced before it is created.
        EnvGuard g0("ZELK_CONFIG", f.path.c_str());
        EnvGuard g1("ZELK_TOKEN", c.envToken), g2("ZELK_API_URL", c.envURL);
        zelk::test::TestApp t;
        // For the name "missing" the lookup fails, and that too must give no hint instead of an
        // exception.
        t.app->ContextName = c.contextFlag;
        auto got = t.app->expiredLoginToken();
        EXPECT_EQ(got.has_value(), c.expired);
        if (got) {
            EXPECT_EQ(got->first, "prod");
            // The time has been through the file, so this holds only if the written form keeps the
            // full precision of the clock.
            EXPECT_EQ(got->second.TokenExpiresAt, c.expires);
        }
        EXPECT_EQ(cmd::expiredTokenHint(*t.app).empty(), !c.expired);
    }
}

TEST_F(ConfigTest, HintTextInLocalTime) {
    File f;
    f.path = dir.file("config.yaml");
    // The quotes in the name must be escaped in the message, and the fraction .75 is left out of
    // the time shown.
    f.Set("my \"prod\"", Context{"https://api.example.com", "zk_saved", "id1", at("2020-11-20T13:00:00.75Z"), ""});
    f.Save();
    EnvGuard g0("ZELK_CONFIG", f.path.c_str());
    zelk::test::TestApp t;
    struct Case {
        const char* tz;
        const char* when;
    };
    // In a POSIX TZ value the sign counts westward: CET-1 is one hour east of UTC, so 13:00
    // becomes 14:00+01:00, and XYZ+3:30 lies west, which gives 09:30-03:30.
    const Case cases[] = {
        {"CET-1", "2020-11-20T14:00:00+01:00"},
        {"UTC0", "2020-11-20T13:00:00Z"},
        {"XYZ+3:30", "2020-11-20T09:30:00-03:30"},
    };
    for (const auto& c : cases) {
        // One app serves all the cases, so the zone must be read anew for each hint and not
        // remembered from the first.
        EnvGuard tz("TZ", c.tz);
        EXPECT_EQ(cmd::expiredTokenHint(*t.app),
                  std::string("The API token of context \"my \\\"prod\\\"\" expired on ") + c.when +
                      ": log in again (zelk login https://api.example.com --with-password).");
    }
    ::tzset();
}

TEST_F(ConfigTest, AppLoadsTheFileOnce) {
    std::string p = dir.file("config.yaml");
    EnvGuard g0("ZELK_CONFIG", p.c_str());
    zelk::test::TestApp t;
    dir.write("config.yaml", "contexts: [broken\n");
    // The file is loaded on the first call to Config and not when the app is created, so the
    // broken text written after that is what gets read.
    EXPECT_EQ(errorOf([&] { t.app->Config(); }).rfind("parse " + p + ": ", 0), 0u);
    EXPECT_FALSE(t.app->expiredLoginToken().has_value());  // a load error means no hint

    dir.write("config.yaml", "current_context: a\n");  // a failed load is not kept
    EXPECT_EQ(t.app->Config().CurrentContext, "a");
    dir.write("config.yaml", "current_context: b\n");
    // The file now names b, but the loaded copy is kept. Both calls return the same object, so a
    // change made through one reference is seen through the other.
    config::File& again = t.app->Config();
    EXPECT_EQ(again.CurrentContext, "a");
    EXPECT_EQ(&again, &t.app->Config());
}

// A YAML escape in a saved token is its character (\_ is U+00A0, \N U+0085), and goes in the
// header as its UTF-8 bytes, which a server reads as they are: a header's value may hold bytes
// from 0x80 on, and only control bytes below them are refused.
class ContextsFileRequestTest : public test::CommandTest {};

TEST_F(ContextsFileRequestTest, AnEscapeInTheTokenIsSentAsItsCharacter) {
    // The doubled backslashes put the two characters \_ and \N into the file, and the double
    // quotes around the token make YAML treat them as escapes.
    dir.write("config.yaml", "current_context: dev\ncontexts:\n  dev:\n    api_url: " + api.URL() +
                                 "\n    token: \"tok\\_en\\N\"\n");
    api.On("GET", "/auth/me", test::Reply::json(200, R"({"id":"u1","username":"alice"})"));
    ASSERT_EQ(t.run({"whoami"}), 0) << t.errText();
    // The literal is split after \xa0 because the e of "en" is a hex digit and would otherwise be
    // taken into the escape.
    EXPECT_EQ(api.Last().Header("Authorization"), "Bearer tok\xc2\xa0" "en\xc2\x85");
}

TEST(ConfigTimestamp, ParseAndFormat) {
    struct Case {
        const char* in;
        const char* utc;  // nullptr: rejected
    };
    // Offsets are turned into UTC, so 13:00 at -02:30 becomes 15:30, and trailing zeros go, .120
    // becoming .12. Lower-case t and z are accepted, and a date alone means midnight UTC. The 1969
    // case lies half a second before the epoch, where rounding toward zero would land on 1970.
    // Rejected are impossible months and hours, a time without seconds, and text after the end.
    const Case cases[] = {
        {"2026-11-20T13:00:00Z", "2026-11-20T13:00:00Z"},
        {"2026-11-20T14:00:00+01:00", "2026-11-20T13:00:00Z"},
        {"2026-11-20t13:00:00.123456789z", "2026-11-20T13:00:00.123456789Z"},
        {"2026-11-20T13:00:00.120-02:30", "2026-11-20T15:30:00.12Z"},
        {"2026-11-20 13:00:00", "2026-11-20T13:00:00Z"},
        {"2026-11-20", "2026-11-20T00:00:00Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z"},
        {"2026-13-01", nullptr},
        {"2026-11-20T25:00:00Z", nullptr},
        {"2026-11-20T13:00Z", nullptr},
        {"2026-11-20T13:00:00Zjunk", nullptr},
        {"tomorrow", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto t = config::parseTimestamp(c.in);
        // An ASSERT, as the comparison below makes no sense once acceptance itself is wrong.
        ASSERT_EQ(t.has_value(), c.utc != nullptr);
        if (t) {
            EXPECT_EQ(config::formatTimestamp(*t), c.utc);
        }
    }
}
