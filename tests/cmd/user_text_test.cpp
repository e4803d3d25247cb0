// What the user gives from a file or standard input goes to the server as given: a value that
// goes as text is refused, before anything is sent, when it is not UTF-8, naming the file (or
// standard input) and the offset of the first byte that is not; a value that may be any bytes
// goes exactly as read; a file whose name goes as text is refused when the name is not UTF-8.
#include <gtest/gtest.h>

#include "cmd/app/app.hpp"
#include "support/command_test.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

const char* kShop = R"({"id":"p1","name":"shop","slug":"shop","service_type":"faas","runtime":"python",)"
                    R"("knative_region_id":"r1","config":{"handler":"app.handler"}})";

class UserTextTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, std::string(R"({"data":[)") + kShop + "]}"));
        api.On("GET", "/projects/p1", Reply::json(200, std::string(R"({"data":)") + kShop + "}"));
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/knative-regions/r1",
               Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true}})"));
    }

    // Nothing was changed on the server and nothing repaired was sent.
    void expectNothingSent(const std::string& road) {
        for (const auto& r : api.Requests()) {
            EXPECT_EQ(r.Method, "GET") << road << ": " << r.Method << " " << r.Path << " " << r.Body;
            EXPECT_EQ(r.Body.find("\xef\xbf\xbd"), std::string::npos) << road << ": " << r.Path;
            EXPECT_EQ(r.RawQuery.find("%EF%BF%BD"), std::string::npos) << road << ": " << r.Path;
        }
    }
};

// A road that sends what the user gives as text: the command with F standing for the file (or
// "-" for standard input), the bytes it reads, and where the first bad byte stands in them.
struct TextRoad {
    const char* name;
    std::vector<std::string> args;
    std::string bytes;
    int64_t offset;
    bool stdinRoad = false;
};

const std::string kBad = "a\xe9\xff" "b";  // Latin-1, then a byte that begins nothing

std::vector<TextRoad> textRoads() {
    return {
        {"env set --secret --from-file", {"env", "set", "-p", "shop", "--secret", "--from-file", "F", "--no-deploy"},
         "K1=" + kBad + "\n", 4},
        {"env set --secret K (stdin)", {"env", "set", "-p", "shop", "--secret", "K", "--no-deploy"}, kBad + "\n", 1, true},
        {"environments secrets set (stdin)", {"environments", "secrets", "set", "staging", "K", "-p", "shop"}, kBad, 1, true},
        {"private-connections add --password-stdin",
         {"private-connections", "add", "db", "-p", "shop", "--routing-key", "rk", "--link", "kind: Link", "--database", "d",
          "--username", "u", "--password-stdin"},
         "pass" + kBad, 5, true},
        {"private-connections add --link @F",
         {"private-connections", "add", "db", "-p", "shop", "--routing-key", "rk", "--link", "@F", "--database", "d",
          "--username", "u", "--password", "p"},
         "kind: Link\ntoken: " + kBad, 19},
        {"triggers add --secret-stdin",
         {"triggers", "add", "-p", "shop", "--type", "webhook", "--name", "hook", "--secret-stdin", "--no-deploy"},
         "\xef\xbb\xbf" "s" + kBad, 5, true},
        {"alerts channels create --secret @F",
         {"alerts", "channels", "create", "ops", "--type", "webhook", "--url", "https://h.example", "--secret", "@F"},
         kBad, 1},
        // a file's byte-order mark is counted, as standard input's is
        {"alerts channels create --secret @F, a byte-order mark first",
         {"alerts", "channels", "create", "ops", "--type", "webhook", "--url", "https://h.example", "--secret", "@F"},
         "\xef\xbb\xbf" + kBad, 4},
        {"git providers create --client-secret-file",
         {"git", "providers", "create", "--type", "gitlab", "--name", "gl", "--client-id", "c", "--client-secret-file", "F"},
         kBad, 1},
        {"regions data-services install --credentials",
         {"regions", "data-services", "install", "eu-1", "s3", "--mode", "external", "--credentials", "F"},
         "ACCESS_KEY_ID=k\nSECRET_ACCESS_KEY=" + kBad + "\n", 35},
        {"uptime incidents update --message @F", {"uptime", "incidents", "update", "i/1", "-p", "shop", "--message", "@F"},
         "line one\n" + kBad, 10},
        {"sandbox run FILE", {"sandbox", "run", "F", "--lang", "python"}, "print('" + kBad + "')\n", 8},
        {"roles create --from-file", {"roles", "create", "--from-file", "F"}, "name: r\ndescription: " + kBad + "\n", 22},
        {"runtimes register -f", {"runtimes", "register", "-f", "F"},
         "name: deno\ndisplay_name: D" + kBad + "no\n", 27},
        {"loadtest run --body-file", {"loadtest", "run", "-p", "shop", "--method", "POST", "--body-file", "F"},
         "{\"k\":\"" + kBad + "\"}", 7},
        {"domains tls --cert",
         {"domains", "tls", "shop.example", "-p", "shop", "--mode", "custom", "--cert", "F", "--key", "F"},
         "-----BEGIN CERTIFICATE-----\n" + kBad, 29},
        {"login --password-stdin", {"login", "URL", "--with-password", "--username", "u", "--password-stdin"},
         "pa" + kBad + "\n", 3, true},
        {"login --token-stdin", {"login", "URL", "--token-stdin"}, "tok" + kBad, 4, true},
        {"workflows declare --file", {"workflows", "declare", "-p", "shop", "--file", "F"},
         "- name: w" + kBad + "\n  steps: []\n", 10},
    };
}

TEST_F(UserTextTest, TextThatIsNotUTF8IsRefusedByItsSourceAndOffset) {
    for (auto road : textRoads()) {
        SCOPED_TRACE(road.name);
        api.Reset();
        SetUp();
        test::TestApp a;
        std::string source = "standard input";
        if (road.stdinRoad) {
            a.setInput(road.bytes);
        } else {
            dir.write("in.txt", road.bytes);
            source = dir.file("in.txt");
        }
        for (auto& arg : road.args) {
            if (arg == "F") arg = source;
            if (arg == "@F") arg = "@" + source;
            if (arg == "URL") arg = api.URL();
        }
        EXPECT_EQ(a.run(road.args), 1) << a.errText();
        const std::string said = source + " is not UTF-8 text: byte 0x" +
                                 (static_cast<unsigned char>(road.bytes[static_cast<size_t>(road.offset)]) == 0xe9 ? "e9" : "ff") +
                                 " at offset " + std::to_string(road.offset);
        EXPECT_NE(a.errText().find(said), std::string::npos) << a.errText();
        expectNothingSent(road.name);
    }
}

// Lines are read one by one (a user name, then a code): a refusal names where the line stands in
// all that was read, a byte-order mark at the start of the input counted.
TEST_F(UserTextTest, ALineIsRefusedWhereItStandsInTheInput) {
    test::TestApp a("\xef\xbb\xbf" "alice\r\n12\xe9" "3\n");
    EXPECT_EQ(a.app->readLine(""), "alice");
    try {
        a.app->readLine("");
        FAIL() << "a line that is not UTF-8 was taken";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "standard input is not UTF-8 text: byte 0xe9 at offset 12");
    }
}

// UTF-16 with its byte-order mark (what Windows PowerShell 5.1 writes with > and Out-File) is
// refused as any text that is not UTF-8, and told apart with a word on giving it as UTF-8. So is
// UTF-16 without its mark, which reads as ASCII with NULs: no text holds a NUL, and PowerShell
// 5.1's >> appends it so to a file begun in UTF-8.
TEST_F(UserTextTest, UTF16IsRefusedWithAWordOnUTF8) {
    const std::string le("\xff\xfeK\0=\0v\0\r\0\n\0", 12), be("\xfe\xff\0K\0=\0v\0\n", 10);
    const std::string saveIt =
        " (it is UTF-16, as Windows PowerShell 5.1 writes text; save it as UTF-8, for example with Set-Content -Encoding utf8)";
    const std::string appended =
        " (it is UTF-16 from offset 4, as Windows PowerShell 5.1's >> appends text; save it as UTF-8, for example with "
        "Set-Content -Encoding utf8)";
    const struct {
        const char* name;
        std::string bytes;
        bool stdinRoad;
        std::string said;  // after the source's name
    } cases[] = {
        {"a file, UTF-16LE", le, false, " is not UTF-8 text: byte 0xff at offset 0" + saveIt},
        {"a file, UTF-16BE", be, false, " is not UTF-8 text: byte 0xfe at offset 0" + saveIt},
        {"standard input, UTF-16LE", le, true, " is not UTF-8 text: byte 0xff at offset 0 (it is UTF-16; send it as UTF-8)"},
        {"a file with the mark further in", "K=v\n" + le, false, " is not UTF-8 text: byte 0xff at offset 4"},
        {"a file, UTF-16LE without a mark", le.substr(2), false, " is not UTF-8 text: it holds a NUL byte at offset 1" + saveIt},
        {"a file, UTF-16BE without a mark", be.substr(2), false, " is not UTF-8 text: it holds a NUL byte at offset 0" + saveIt},
        // "é" in UTF-16LE is 0xe9 0x00: refused at its first byte, with the same word
        {"a file, UTF-16LE without a mark, beginning outside ASCII", std::string("\xe9\0=\0v\0\n\0", 8), false,
         " is not UTF-8 text: byte 0xe9 at offset 0" + saveIt},
        {"a file begun in UTF-8, then UTF-16LE as >> appends it", "A=b\n" + le.substr(2), false,
         " is not UTF-8 text: it holds a NUL byte at offset 5" + appended},
        {"a file with a NUL alone", std::string("K=v\0w\n", 6), false, " is not UTF-8 text: it holds a NUL byte at offset 3"},
        {"standard input, UTF-16LE without a mark", le.substr(2), true,
         " is not UTF-8 text: it holds a NUL byte at offset 1 (it is UTF-16; send it as UTF-8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        SetUp();
        test::TestApp a;
        std::string source = "standard input";
        std::vector<std::string> args = {"environments", "secrets", "set", "staging", "K", "-p", "shop"};
        if (c.stdinRoad) {
            a.setInput(c.bytes);
        } else {
            dir.write("in.env", c.bytes);
            source = dir.file("in.env");
            args = {"env", "set", "-p", "shop", "--secret", "--from-file", source, "--no-deploy"};
        }
        EXPECT_EQ(a.run(args), 1);
        EXPECT_EQ(a.errText(), "Error: " + source + c.said + "\n");
        expectNothingSent(c.name);
    }
}

// The same bytes as valid text go on unchanged, a byte-order mark before them dropped as before.
TEST_F(UserTextTest, TextThatIsUTF8GoesAsGiven) {
    api.On("PUT", "/projects/p1", Reply::json(200, std::string(R"({"data":)") + kShop + "}"));
    dir.write("s.env", "\xef\xbb\xbfK1=caf\xc3\xa9\n");
    test::TestApp a;
    ASSERT_EQ(a.run({"env", "set", "-p", "shop", "--secret", "--from-file", dir.file("s.env"), "--no-deploy"}), 0)
        << a.errText();
    EXPECT_NE(api.Last().Body.find("\"K1\":\"caf\xc3\xa9\""), std::string::npos) << api.Last().Body;
}

// Where the value may be any bytes, it goes exactly as read: a file copied into a sandbox from
// standard input, and the standard input of an exec (as Base64); a byte-order mark stays.
TEST_F(UserTextTest, BytesRoadsSendTheBytesExactly) {
    const std::string bytes = "\xef\xbb\xbf" "a\xe9\xff\x00z";
    const std::string raw(bytes.data(), 7);
    api.On("PUT", "/sandboxes/sb1/files/content", Reply::json(200, R"({"data":{"path":"/tmp/x","size":7}})"));
    test::TestApp cp(raw);
    ASSERT_EQ(cp.run({"sandbox", "cp", "-", "sb1:/tmp/x"}), 0) << cp.errText();
    EXPECT_EQ(api.Last().Body, raw);

    api.On("POST", "/sandboxes/sb1/exec", Reply::json(200, R"({"data":{"exit_code":0,"stdout":"","stderr":""}})"));
    test::TestApp ex(raw);
    ASSERT_EQ(ex.run({"sandbox", "exec", "-i", "-o", "json", "sb1", "--", "cat"}), 0) << ex.errText();
    EXPECT_EQ(Json::parse(api.Last().Body)["stdin_base64"], util::base64Encode(raw));
}

// A file whose name goes to the server as text: a name that is not UTF-8 is refused by name, as
// deploy refuses one, before any request.
TEST_F(UserTextTest, AFileNamedOtherThanInUTF8IsRefusedByName) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names are UTF-16, which the system layer turns into UTF-8";
#endif
    dir.write("pkg\xe9.zip", "PK\x03\x04 package");
    dir.write("img\xe9.tar", "image bytes");
    const std::string pkg = dir.file("pkg\xe9.zip"), img = dir.file("img\xe9.tar");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"org import", {"org", "import", pkg},
         "Error: \"pkg\\xe9.zip\" is not named in UTF-8; the import is named by its file (rename the file)\n"},
        {"images push", {"images", "push", img},
         "Error: \"img\\xe9.tar\" is not named in UTF-8; the upload is named by its file (rename the file)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        SetUp();
        test::TestApp a;
        EXPECT_EQ(a.run(c.args), 1);
        EXPECT_EQ(a.errText(), c.err);
        expectNothingSent(c.name);
        EXPECT_EQ(api.Count("GET", "/images/uploads"), 0);
    }
}

}  // namespace
}  // namespace zelk
