/*
 * Checks the debug trace that the client writes for its requests and answers, above all that
 * secret values stay out of it. Most of the tests send requests to a local fake API with a string
 * stream as Debug, then compare the captured text by whole lines or by search. The last test calls
 * the header, key and path helpers directly. Durations differ from run to run, so they are
 * normalised before a comparison that includes them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <re2/re2.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/trace.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Timings vary: "(12ms)" and "after 3ms" become "(T)" and "after T".
std::string stable(std::string s) {
    // The unit must directly follow the number, so size notes such as "(3 bytes of
    // application/zip)" are left alone.
    RE2::GlobalReplace(&s, R"(\((\d+(\.\d+)?)(ms|s|ns|µs)\))", "(T)");
    RE2::GlobalReplace(&s, R"(after (\d+(\.\d+)?)(ms|s|ns|µs))", "after T");
    return s;
}

// The newline put in front lets the first line match as well. A match must be a whole line ending
// in a newline, so an unterminated last line does not count.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(Trace, RequestAndAnswerWithSecretsAtSeveralDepths) {
    FakeAPI api;
    // The answer hides values in three shapes: a plain string, an object under "token", and fields
    // of an object inside an array.
    api.On("POST", "/auth/login",
           Reply::json(200, R"({"plain_token":"S1","token":{"id":1,"name":"ci"},"user":{"name":"u","keys":[{"access_token":"S2","env":5}]}})")
               .header("Set-Cookie", "sid=S3"));
    std::ostringstream dbg;
    auto c = New({.APIURL = api.APIURL(), .Token = "S0", .UserAgent = "ua", .Debug = &dbg});
    // Keys are matched with case: "password" is redacted but "Password" stays visible. The
    // passphrase sits two objects and a list down, to show that the walk reaches it.
    Json body = {{"login", "me"},
                 {"password", "S4"},
                 {"two_factor_code", "123456"},
                 {"Password", "visible"},
                 {"org", {{"list", {{{"passphrase", "S5"}, {"note", "a<b"}}}}}}};
    c.do_({}, {.Method = "POST", .Path = "/auth/login", .Body = body, .Headers = {{"cookie", "c=S6"}}});
    std::string t = stable(dbg.str());
    for (const char* secret : {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "123456"})
        EXPECT_EQ(t.find(secret), std::string::npos) << secret << " leaked:\n" << t;

    const std::string request =
        "> POST " + api.APIURL() + "/auth/login\n"
        "> Accept: application/json\n"
        "> Authorization: Bearer [redacted]\n"
        "> Content-Type: application/json\n"
        "> Cookie: [redacted]\n"
        "> User-Agent: ua\n"
        R"(> {"Password":"visible","login":"me","org":{"list":[{"note":"a\u003cb","passphrase":"[redacted]"}]},"password":"[redacted]","two_factor_code":"[redacted]"})"
        "\n< 200 OK (T)\n";
    EXPECT_EQ(t.substr(0, request.size()), request) << t;
    EXPECT_TRUE(hasLine(t, "< Set-Cookie: [redacted]")) << t;
    EXPECT_TRUE(hasLine(t, "< Content-Type: application/json")) << t;
    // A sensitive key hides its value whatever the type: the "token" object disappears whole, id
    // and name included, and the number under "env" goes too. "keys" is not sensitive itself, so
    // its elements are walked.
    EXPECT_TRUE(hasLine(t, R"(< {"plain_token":"[redacted]","token":"[redacted]","user":{"keys":[{"access_token":"[redacted]","env":"[redacted]"}],"name":"u"}})"))
        << t;
}

TEST(Trace, LongBodiesAreCut) {
    std::string filler(5000, 'f');
    std::ostringstream dbg;
    FakeAPI api;
    api.On("PUT", "/things/t", Reply::json(200, ""));
    auto c = New({.APIURL = api.APIURL(), .Debug = &dbg});
    Json body = {{"a", {{"secret_key", "S7"}}}, {"z", filler}};
    c.do_({}, {.Method = "PUT", .Path = "/things/t", .Body = body});
    // Redaction comes before the cut, and the size reported is that of the redacted text: 40 bytes
    // around the 5000 of filler make 5040, of which 4096 are shown.
    std::string shown = R"({"a":{"secret_key":"[redacted]"},"z":")" + filler + "\"}";
    std::string want = "> " + shown.substr(0, 4096) + "\u2026 (" + std::to_string(shown.size()) + " bytes)";
    EXPECT_TRUE(hasLine(dbg.str(), want)) << dbg.str().substr(0, 300);
    EXPECT_EQ(dbg.str().find("S7"), std::string::npos);

    // The limit is inclusive: 4096 bytes pass whole and 4097 are cut. It holds for text that is
    // not JSON as well, which is otherwise left as it is.
    EXPECT_EQ(RedactJSON(std::string(4096, 'x')), std::string(4096, 'x'));
    EXPECT_EQ(RedactJSON(std::string(4097, 'x')), std::string(4096, 'x') + "\u2026 (4097 bytes)");
    EXPECT_EQ(RedactJSON("not json"), "not json");
    // Numbers are rewritten as doubles, so 1.0 becomes 1 and the 20-digit integer loses its last
    // digits. A traced body is therefore not a byte-for-byte copy.
    EXPECT_EQ(RedactJSON(R"({"n":1.0,"big":12345678901234567890,"tiny":0.0000001})"),
              R"({"big":12345678901234567000,"n":1,"tiny":1e-7})");
}

TEST(Trace, SecretPathsRawUploadsDownloadsAndFailures) {
    FakeAPI api;
    api.On("PUT", "/projects/p1/secrets/DB_PASS", Reply::json(200, R"({"name":"DB_PASS","value":"S8"})"));
    api.On("POST", "/upload", Reply::json(204, ""));
    api.On("GET", "/file", Reply::stream(1234));
    std::ostringstream dbg;
    auto c = New({.APIURL = api.APIURL(), .Debug = &dbg});
    // On a secret's path the body is replaced as a whole, since "value" alone would not mark it as
    // sensitive. Only the size remains: {"value":"S9"} is 14 bytes and the answer 31.
    c.do_({}, {.Method = "PUT", .Path = "/projects/p1/secrets/DB_PASS", .Body = Json{{"value", "S9"}}});
    c.do_({}, {.Method = "POST", .Path = "/upload", .Raw = std::string("abc"), .ContentType = "application/zip"});
    std::ostringstream sink;
    Download d{.W = &sink};
    // A download goes to the sink, so the trace gives its byte count in place of the content.
    c.do_({}, {.Method = "GET", .Path = "/file"}, &d);
    std::string t = dbg.str();
    EXPECT_TRUE(hasLine(t, "> [redacted: 14 bytes]")) << t;
    EXPECT_TRUE(hasLine(t, "< [redacted: 31 bytes]")) << t;
    EXPECT_EQ(t.find("S8"), std::string::npos);
    EXPECT_TRUE(hasLine(t, "> (3 bytes of application/zip)")) << t;
    EXPECT_TRUE(hasLine(t, "< (1234 bytes streamed)")) << t;

    // Every failed attempt traces its request and its error.
    std::ostringstream dbg2;
    auto url = "http://127.0.0.1:" + std::to_string(zelk::test::closedPort()) + "/api";
    // Two retries after the first attempt make the three requests expected below. The empty Sleep
    // removes the pauses between them.
    auto bad = New({.APIURL = url, .Debug = &dbg2, .Retries = 2, .Sleep = [](std::stop_token, zelk::Duration) {}});
    EXPECT_THROW(bad.do_({}, {.Method = "GET", .Path = "/x"}), NetworkError);
    std::string t2 = stable(dbg2.str());
    size_t requests = 0, errors = 0;
    // Stepping p on by one after a hit makes the next search start past it; without that the loop
    // would find the same line for ever.
    for (size_t p = 0; (p = t2.find("> GET " + url + "/x\n", p)) != std::string::npos; p++) requests++;
    for (size_t p = 0; (p = t2.find("< error after T: ", p)) != std::string::npos; p++) errors++;
    EXPECT_EQ(requests, 3u) << t2;
    EXPECT_EQ(errors, 3u) << t2;
}

TEST(Trace, HeadersAndPatterns) {
    std::ostringstream w;
    // Several values of one header are joined with a comma. An Authorization value without a space
    // has no scheme to keep, so it is hidden entirely.
    traceHeaders(w, "<", {{"X-Many", {"1", "2"}}, {"Authorization", {"Token"}}, {"Cookie", {"a=b"}}});
    EXPECT_EQ(w.str(), "< Authorization: [redacted]\n< Cookie: [redacted]\n< X-Many: 1, 2\n");
    // Only the word before the first space survives. A leading space leaves no such word, so
    // nothing of the value is shown.
    EXPECT_EQ(redactAuth("Bearer abc def"), "Bearer [redacted]");
    EXPECT_EQ(redactAuth(" abc"), "[redacted]");
    EXPECT_EQ(canonicalHeaderKey("x-request-ID"), "X-Request-Id");
    // The fixed count makes a change to the key list fail here, so a key cannot drop out
    // unnoticed.
    EXPECT_EQ(sensitiveKeys().size(), 36u);  // with a command's standard input and a file's content

    for (const char* p : {"/api/projects/p/secrets/K", "/api/projects/p/secrets/K/value",
                          "/api/projects/p/environments/staging/secrets/K", "/api/bindings/b/credentials",
                          "/api/models/hub-token", "/api/projects/p/workflows/app/signing-key",
                          "/api/observability/alert-channels", "/api/observability/alert-channels/7",
                          "/api/sandboxes/s/terminal", "/api/sandboxes/s/exec/ws",
                          "/api/projects/p/deployments/d/exec", "/api/knative-regions/r/kubeconfig"})
        EXPECT_TRUE(secretBody(p)) << p;
    // These are near misses of the paths above: a list of secrets is traced although a single
    // secret is not, and a sandbox's "exec" counts only with "/ws" after it.
    for (const char* p : {"/api/projects/p/secrets", "/api/projects/p/secrets/K/other",
                          "/api/projects/p/environments/staging/secrets", "/api/bindings/b",
                          "/api/sandboxes/s/exec"})
        EXPECT_FALSE(secretBody(p)) << p;
}
