// The program against a hostile server and hostile input: answers nested past any reason,
// bytes that are not UTF-8, control characters meant for the terminal, tokens that would add
// headers, project files that are pipes, devices or too large, files the user names that are
// pipes or devices, and passwords in addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string_view>

#ifdef __linux__
#include <malloc.h>  // mallinfo2
#endif
#ifndef _WIN32
#include <fcntl.h>     // open, to free a writer that waits on a pipe
#include <sys/stat.h>  // mkfifo
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <thread>

#include "api/client.hpp"
#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "platform/files.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using test::EnvGuard;
using test::Reply;

namespace {

// A JSON value of exactly `depth` nested arrays.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class HostileTest : public test::CommandTest {
protected:
    void login(const std::string& address, const std::string& token) {
        saveContext({address, token, "", std::nullopt, "alice"});
    }
};

}  // namespace

TEST_F(HostileTest, Answers) {
    login(api.URL(), "tok");
    // {"username":"alice","x":[...]} with the object as the first level.
    auto me = [](int depth) { return R"({"id":5,"username":"alice","x":)" + nested(depth - 1) + "}"; };
    const std::string tooDeep = "nested deeper than 10000 levels";
    const std::string deepProject = R"({"data":[{"id":"p1","name":"n","config":{"x":)" + nested(9996) + "}}]}";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* path;
        Reply reply;
        int code;
        std::string out;  // a part of standard output
        std::string err;  // standard error, whole; or a part of it when partErr
        bool partErr = false;
    };
    const Case cases[] = {
        {"at the limit", {"whoami", "-o", "json"}, "/auth/me", Reply::json(200, me(10000)), 0, "\"username\": \"alice\"", ""},
        {"at the limit, yaml", {"whoami", "-o", "yaml"}, "/auth/me", Reply::json(200, me(10000)), 0, "username: alice", ""},
        {"at the limit, traced", {"whoami", "--debug"}, "/auth/me", Reply::json(200, me(10000)), 0, "alice", "< 200 OK", true},
        // A project keeps its configuration as received and prints it: data, project, config.
        {"printed at the limit, json", {"projects", "ls", "-o", "json"}, "/projects", Reply::json(200, deepProject), 0, "\"name\": \"n\"", ""},
        {"printed at the limit, yaml", {"projects", "ls", "-o", "yaml"}, "/projects", Reply::json(200, deepProject), 0, "id: p1", ""},
        {"printed at the limit, traced", {"projects", "ls", "--debug"}, "/projects", Reply::json(200, deepProject), 0, "n", "< 200 OK", true},
        {"past the limit", {"whoami"}, "/auth/me", Reply::json(200, me(10001)), 1, "", tooDeep, true},
        {"a million levels", {"whoami"}, "/auth/me", Reply::json(200, me(1000000)), 1, "", tooDeep, true},
        {"a million levels, traced", {"whoami", "--debug"}, "/auth/me", Reply::json(200, me(1000000)), 1, "", tooDeep, true},
        {"a list past the limit", {"projects", "ls"}, "/projects", Reply::json(200, "{\"data\":" + nested(20000) + "}"), 1, "", tooDeep, true},
        {"an error whose data is deep", {"whoami"}, "/auth/me",
         Reply::json(500, R"({"message":"boom","data":)" + nested(1000000) + "}"), 8, "",
         "Error: GET /auth/me: 500 boom\n"},
        {"invalid UTF-8 becomes U+FFFD", {"whoami"}, "/auth/me",
         Reply::json(200, "{\"id\":5,\"username\":\"al\xff\xfeice\"}"), 0, " al\xEF\xBF\xBD\xEF\xBF\xBDice\n", ""},
        {"invalid UTF-8 in an error", {"whoami"}, "/auth/me",
         Reply::json(409, "{\"message\":\"bad \xff name\"}"), 5, "", "Error: GET /auth/me: 409 bad \xEF\xBF\xBD name\n"},
        {"control characters in a message", {"whoami"}, "/auth/me",
         Reply::json(422, R"({"message":"bad\u001b]0;pwned\u0007\r\nError: forged","errors":{"na\nme":["x\u001b[2J"]}})"), 5, "",
         "Error: GET /auth/me: 422 bad\\x1b]0;pwned\\a\\r\\nError: forged\n  na\\nme: x\\x1b[2J\n"},
        {"control characters in a plain-text error", {"whoami"}, "/auth/me",
         Reply::text(500, "down\r\nError: \x1b[31mforged"), 8, "", "Error: GET /auth/me: 500 down\\r\\nError: \\x1b[31mforged\n"},
        {"control characters in a permission hint", {"whoami"}, "/auth/me",
         Reply::json(403, R"({"message":"no","permissions":["a\rb"]})"), 3, "",
         // Printed escaped, a pasted command would not give the permission: none is printed.
         "Error: GET /auth/me: 403 no\nThe token lacks permission a\\rb. Use a token with that scope (the command "
         "with \"a\\rb\" (not printed: it holds a control character)) or ask an administrator for a role that "
         "grants it.\n"},
        {"a name that forges columns and rows", {"projects", "ls"}, "/projects",
         Reply::json(200, R"({"data":[{"id":"p1","name":"a\tb\nc\u001b[1m"}]})"), 0, "a\\tb\\nc\\x1b[1m", ""},
        {"json stays exact", {"projects", "ls", "-o", "json"}, "/projects",
         Reply::json(200, R"({"data":[{"id":"p1","name":"a\tb\nc\u001b[1m"}]})"), 0, R"("name": "a\tb\nc\u001b[1m")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        api.On("GET", c.path, c.reply);
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code);
        EXPECT_NE(t.outText().find(c.out), std::string::npos) << t.outText().substr(0, 2000);
        if (c.partErr) {
            EXPECT_NE(t.errText().find(c.err), std::string::npos) << t.errText().substr(0, 2000);
        } else {
            EXPECT_EQ(t.errText(), c.err);
        }
    }
}

#ifdef __linux__
// A message of megabytes is printed from the error's own text, a slice at a time: the heap does
// not grow by another copy of it while it is written (bytes that are not UTF-8 come out three
// times as long, as U+FFFD).
TEST_F(HostileTest, ALongMessageIsPrintedWithoutAnotherCopyOfIt) {
    login(api.URL(), "tok");
    const size_t n = 2 << 20;
    api.On("GET", "/projects", Reply::json(500, "{\"message\":\"" + std::string(n, '\xff') + "\"}"));
    // Counts the bytes written, and the heap in use (large blocks included) as the error's line
    // begins and at each write after it.
    struct Sink : std::streambuf {
        size_t bytes = 0, base = 0, peak = 0;
        static size_t heap() {
            const auto m = mallinfo2();
            return m.uordblks + m.hblkhd;
        }
        void seen(std::string_view s) {
            if (s.starts_with("Error: ")) base = peak = heap();
            else if (base) peak = std::max(peak, heap());
            bytes += s.size();
        }
        std::streamsize xsputn(const char* p, std::streamsize k) override {
            seen(std::string_view(p, static_cast<size_t>(k)));
            return k;
        }
        int overflow(int ch) override {
            bytes++;
            return ch;
        }
    } sink;
    std::ostream err(&sink);
    test::TestApp t;
    t.app->Err = &err;
    EXPECT_EQ(t.run({"projects", "ls"}), 8);
    EXPECT_EQ(sink.bytes, std::string("Error: GET /projects: 500 \n").size() + 3 * n);
    ASSERT_NE(sink.base, 0u);
    EXPECT_LT(sink.peak - sink.base, n) << "the heap grew by " << sink.peak - sink.base << " bytes";
}
#endif

TEST_F(HostileTest, TokensAndHeaderValuesWithControlCharacters) {
    const std::string refused = "Error: the API token holds the control character ";
    const std::string tail = "; it is not sent (check ZELK_TOKEN, the contexts file or the token entered)\n";
    struct Case {
        const char* name;
        const char* envToken;     // ZELK_TOKEN
        std::string savedToken;   // in the contexts file
        std::vector<std::string> args;
        std::string input;        // standard input
        std::string secret;       // typed at the prompt (a terminal)
        std::string shown;        // the character as the error shows it, or the whole error
    };
    const Case cases[] = {
        {"ZELK_TOKEN with a header", "abc\r\nX-Injected: yes", "", {"whoami"}, "", "", "\"\\r\""},
        {"ZELK_TOKEN with a tab", "abc\tdef", "", {"whoami"}, "", "", "\"\\t\""},
        {"contexts file with ESC", nullptr, "abc\x1b" "def", {"whoami"}, "", "", "\"\\x1b\""},
        {"contexts file with DEL", nullptr, "abc\x7f", {"projects", "ls"}, "", "", "\"\\x7f\""},
        // no text holds a NUL: the reader of standard input refuses it first
        {"login from stdin with NUL", nullptr, "", {"login", "", "--token-stdin"}, std::string("ab\0cd\n", 6), "",
         "Error: read the token from stdin: standard input is not UTF-8 text: it holds a NUL byte at offset 2\n"},
        {"login from stdin with CR inside", nullptr, "", {"login", "", "--token-stdin"}, "ab\rX-Injected: yes\n", "", "\"\\r\""},
        {"login at the prompt", nullptr, "", {"login", ""}, "", "tok\nX-Injected: yes", "\"\\n\""},
        {"login from ZELK_TOKEN", "abc\r\nX: y", "", {"login", ""}, "", "", "\"\\r\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        std::filesystem::remove(test::fsPath(cfgPath));
        if (!c.savedToken.empty()) login(api.URL(), c.savedToken);
        EnvGuard env("ZELK_TOKEN", c.envToken);
        EnvGuard address("ZELK_API_URL", c.envToken && c.args[0] != "login" ? api.URL().c_str() : nullptr);
        std::vector<std::string> args = c.args;
        if (args[0] == "login") args[1] = api.URL();
        test::TestApp t(c.input);
        if (!c.secret.empty()) {
            t.terminal = true;
            t.secrets.push_back(c.secret);
        }
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(), c.shown.starts_with("Error: ") ? c.shown : refused + c.shown + tail);
        EXPECT_TRUE(api.Requests().empty());
        if (args[0] == "login") {
            EXPECT_FALSE(std::filesystem::exists(test::fsPath(cfgPath)));  // never saved
        }
    }

    // Every other header value: refused before anything is sent.
    auto client = api::New({.APIURL = api.APIURL(), .Token = "t"});
    for (const std::string& value : {std::string("a\r\nX-Injected: yes"), std::string("a\nb"), std::string("a\0b", 3),
                                     std::string("a\x1b")}) {
        EXPECT_NE(test::errorText([&] {
                      client.do_({}, {.Method = "GET", .Path = "/x", .Headers = {{"X-Extra", value}}});
                  }).find("the header \"X-Extra\" holds the control character"),
                  std::string::npos);
    }
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(HostileTest, ProjectFilesThatAreNotPlainText) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        int code;
        std::string err;  // after "Error: " and the path
    };
    const Case cases[] = {
        // Named pipes and links to devices are made with POSIX calls.
#ifndef _WIN32
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 1,
         ": not a regular file (a named pipe)\n"},
        {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", test::fsPath(p)); }, 1,
         ": not a regular file (a device)\n"},
#endif
        {"larger than 4 MiB",
         [](const std::string& p) { util::writeFile(p, "name: x\ntype: faas\n#" + std::string(4 << 20, 'x') + "\n", 0644); }, 1,
         ": the file is larger than 4 MiB\n"},
        {"not UTF-8", [](const std::string& p) { util::writeFile(p, "type: faas\nname: caf\xe9\n", 0644); }, 5,
         ": invalid zelk.yaml: yaml: line 2, column 10: invalid UTF-8 (byte 0xe9); the file must be UTF-8 text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir project;
        std::string path = project.file("zelk.yaml");
        c.make(path);
        test::TestApp t;
        EXPECT_EQ(t.run({"status", "--dir", project.path()}), c.code);
        std::string prefix = c.code == 5 ? "Error: " + path : "Error: read " + path;
        EXPECT_EQ(t.errText(), prefix + c.err);
    }
}

// Files the user names may be pipes or devices (`<(pass show org)`, /dev/stdin): they are read
// to their end within the file's limit, while the program's own files stay regular only.
TEST_F(HostileTest, FilesTheUserNamesMayBePipesOrDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes and /dev are made with POSIX calls";
#else
    test::EnvGuard pass("ZELK_EXPORT_PASSPHRASE", nullptr);
    url.set(api.URL().c_str());
    tok.set("tok");
    api.On("POST", "/org-transfers/export", Reply::json(202, R"({"data":{"id":"e9","kind":"export","status":"queued"}})"));
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[{"id":"b7","name":"backups","type":"object"}]})"));
    const std::string fifo = dir.file("pass.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"a named pipe", fifo, 0, "Export e9 started; follow it with `zelk org transfer e9`.\n"},
        {"a device without end", "/dev/zero", 2,
         "Error: --passphrase-file: read /dev/zero: the file is larger than 64 MiB\n"},
        {"an empty device", "/dev/null", 2,
         "Error: --secrets needs a passphrase: --passphrase-file FILE or $ZELK_EXPORT_PASSPHRASE\n"},
        {"a directory", dir.path(), 2,
         "Error: --passphrase-file: read " + dir.path() + ": not a regular file (a directory)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> written{false};
        std::thread writer;
        if (c.path == fifo)
            writer = std::thread([&] {
                std::ofstream(test::fsPath(fifo)) << "correct horse battery\n";  // waits for the reader
                written = true;
            });
        test::TestApp a;
        EXPECT_EQ(a.run({"org", "export", "--secrets", "--passphrase-file", c.path, "--to", "binding:backups",
                         "--no-wait", "-o", "json"}),
                  c.code);
        EXPECT_EQ(a.errText(), c.err);
        if (writer.joinable()) {
            if (!written) ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // never read: free the writer
            writer.join();
            EXPECT_NE(api.Last().Body.find(R"("passphrase":"correct horse battery")"), std::string::npos);
        }
    }

    // The program's own files keep refusing them, so that a pipe in their place cannot make it wait.
    EXPECT_EQ(test::errorText([&] { platform::readRegularFile(fifo, 1 << 20); }),
              "read " + fifo + ": not a regular file (a named pipe)");
    EXPECT_EQ(test::errorText([&] { platform::readRegularFile("/dev/null", 1 << 20); }),
              "read /dev/null: not a regular file (a device)");
#endif
}

TEST_F(HostileTest, PasswordInTheAddressIsShownMasked) {
    std::string withPassword = "http://ann:s3cret@" + api.URL().substr(7);
    login(withPassword, "tok");
    api.On("GET", "/auth/me", Reply::json(200, R"({"id":5,"username":"alice"})"));
    const std::string masked = "http://ann:xxxxx@" + api.URL().substr(7);
    const std::vector<std::vector<std::string>> commands = {
        {"whoami", "--debug"}, {"whoami", "-o", "json"}, {"context", "ls"}, {"context", "ls", "-o", "json"},
        {"context", "current"}, {"context", "use", "dev"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        test::TestApp t;
        EXPECT_EQ(t.run(args), 0) << t.errText();
        std::string all = t.outText() + t.errText();
        EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
        EXPECT_NE(all.find(masked), std::string::npos) << all;
    }
    // Stored as given.
    EXPECT_NE(util::readFile(cfgPath).find(withPassword), std::string::npos);

    // A refused connection names the address masked too.
    auto client = api::New({.APIURL = "http://ann:s3cret@127.0.0.1:1", .Token = "t", .Sleep = [](std::stop_token, Duration) {}});
    std::string text = test::errorText([&] { client.do_({}, {.Method = "GET", .Path = "/auth/me"}); });
    EXPECT_EQ(text.rfind("GET http://ann:xxxxx@127.0.0.1:1/api/auth/me: ", 0), 0u) << text;
}
