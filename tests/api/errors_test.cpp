/*
 * Checks how an error answer becomes an APIError: first the parser alone over many body shapes,
 * then the whole way through a client and a fake server. The parser takes status, method, path and
 * body, and fills both the separate fields and the text that what() returns. Further tests cover
 * answers close to the size limit and the classification of errors that were wrapped on their way
 * up. The classifiers take a caught exception and must find the APIError inside it.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace std::chrono_literals;
using zelk::api::APIError;
using zelk::api::parseAPIError;
using zelk::test::FakeAPI;
using zelk::test::Reply;

// Table test for the parser. A JSON object with a text message or error fills the fields and
// leaves Body empty; other non-empty bodies are treated as text, kept in Body and cut when long.
TEST(APIErrors, BodyShapes) {
    // 426 bytes, so it passes the 300-byte cut. An HTML page never becomes the message: the text
    // falls back to the status's own phrase, and only Body keeps the shortened page.
    const std::string html = "<html><body>" + std::string(400, 'x') + "</body></html>";
    // The 300th byte is the "b", so a cut one byte early or late would lose the "b" or let the "c"
    // through.
    const std::string longText = std::string(299, 'a') + "bc" + std::string(50, 'd');
    // 20,000 nested lists. A reader that recursed once per level could run out of stack here, so
    // data, code and errors have to be passed over without building them.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string longName = std::string((1u << 20) + 10, 'n');
    // The members after text default to empty, so a short row also asserts that the fields it
    // leaves out stay empty. The text member is the complete what() string, with field errors on
    // lines of their own.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string text;
        std::string message{}, code{}, bodyField{}, data{};
        std::vector<std::string> permissions{};
    };
    // Field errors come out sorted by name in byte order, so "Alpha" precedes "name" although it
    // was sent second, and a field with two messages takes two lines. A numeric code, or errors of
    // another shape, is ignored without harming the message. Data is kept byte for byte, with its
    // spacing and escapes, but a null data counts as none.
    const std::vector<Case> cases = {
        {"message", 404, R"({"message":"project not found"})", "GET /p: 404 project not found", "project not found"},
        {"error instead", 400, R"({"error":"bad input"})", "GET /p: 400 bad input", "bad input"},
        {"message wins over error", 400, R"({"message":"m","error":"e"})", "GET /p: 400 m", "m"},
        {"code and field errors", 422,
         R"({"message":"invalid","code":"validation_failed","errors":{"name":["is taken","is short"],"Alpha":["x"]}})",
         "GET /p: 422 invalid (validation_failed)\n  Alpha: x\n  name: is taken\n  name: is short", "invalid",
         "validation_failed"},
        {"permissions on 403", 403, R"({"message":"forbidden","permissions":["audit.read","audit.export"]})",
         "GET /p: 403 forbidden", "forbidden", "", "", "", {"audit.read", "audit.export"}},
        {"numeric code", 409, R"({"message":"busy","code":7})", "GET /p: 409 busy", "busy"},
        {"errors as a list", 422, R"({"message":"bad","errors":["a","b"]})", "GET /p: 422 bad", "bad"},
        {"errors of single texts", 422, R"({"message":"bad","errors":{"a":"b"}})", "GET /p: 422 bad", "bad"},
        {"data kept raw", 409, R"({"message":"conflict","data":{"id":"x","n":1}})", "GET /p: 409 conflict",
         "conflict", "", "", R"({"id":"x","n":1})"},
        {"data as sent", 409, R"({"data": {"b": [1, 2], "a": "\u00e9"} ,"message":"conflict"})",
         "GET /p: 409 conflict", "conflict", "", "", R"({"b": [1, 2], "a": "\u00e9"})"},
        {"data null", 409, R"({"message":"conflict","data":null})", "GET /p: 409 conflict", "conflict"},
        {"empty body", 500, "", "GET /p: 500 Internal Server Error"},
        {"JSON null", 404, "null", "GET /p: 404 Not Found"},
        {"plain text", 502, "  upstream down \n", "GET /p: 502 upstream down", "upstream down", "", "upstream down"},
        {"HTML page", 502, html, "GET /p: 502 Bad Gateway", "", "", html.substr(0, 300) + "\u2026"},
        {"long text cut", 503, longText, "GET /p: 503 " + longText.substr(0, 300) + "\u2026",
         longText.substr(0, 300) + "\u2026", "", longText.substr(0, 300) + "\u2026"},
        {"message not a text", 400, R"({"message":42})", R"(GET /p: 400 {"message":42})", R"({"message":42})", "",
         R"({"message":42})"},
        {"a list body", 400, R"(["x"])", R"(GET /p: 400 ["x"])", R"(["x"])", "", R"(["x"])"},
        {"unknown status", 599, "", "GET /p: 599 "},
        // code, errors and data are read past as text: a deep or odd one takes nothing from the
        // message, and a field name of any length is shown as sent.
        {"deep data", 500, R"({"message":"boom","data":)" + deep + "}", "GET /p: 500 boom", "boom", "", "", deep},
        {"deep code and errors", 422, R"({"code":)" + deep + R"(,"errors":{"a":)" + deep + R"(},"message":"m"})",
         "GET /p: 422 m", "m"},
        {"escaped code", 409, R"({"message":"m","code":"a\u00e9"})", "GET /p: 409 m (a\u00e9)", "m", "a\u00e9"},
        {"long field name", 422, R"({"message":"m","errors":{")" + longName + R"(":["is wrong"]}})",
         "GET /p: 422 m\n  " + longName + ": is wrong", "m"},
    };
    // Failures are labelled with the row's name and not its body, since some bodies are tens of
    // thousands of bytes or more.
    for (const auto& c : cases) {
        APIError e = parseAPIError(c.status, "GET", "/p", c.body);
        EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        EXPECT_EQ(e.StatusCode, c.status) << c.name;
        EXPECT_EQ(e.Message, c.message) << c.name;
        EXPECT_EQ(e.Code, c.code) << c.name;
        EXPECT_EQ(e.Body, c.bodyField) << c.name;
        EXPECT_EQ(e.Data, c.data) << c.name;
        EXPECT_EQ(e.Permissions, c.permissions) << c.name;
    }
}

// An error answer close to the read limit keeps its message and data whole (a limit of 1 MiB
// for the test: the default's 64 MiB take the same road at sixty-four times the cost).
TEST(APIErrors, AnswerNearTheLimitKeepsMessageAndData) {
    FakeAPI api;
    constexpr int64_t limit = 1 << 20;
    // The 64 bytes left under the limit hold the JSON around the long text: 29 bytes in the first
    // answer and 41 in the second. Lengthening either wrapper beyond 64 would push that answer
    // over the limit.
    const size_t big = limit - 64;
    const std::string message(big, 'm');
    const std::string data = R"({"rows":")" + std::string(big, 'd') + R"("})";
    api.On("GET", "/m", Reply::json(400, R"({"message":")" + message + R"(","data":{"n":1}})"));
    api.On("GET", "/d", Reply::json(409, R"({"message":"conflict","data":)" + data + "}"));
    auto c = zelk::api::New({.APIURL = api.APIURL(), .MaxBodyBytes = limit});
    try {
        c.do_({}, {.Method = "GET", .Path = "/m"});
        FAIL();
    } catch (const APIError& e) {
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of about a
        // megabyte each.
        EXPECT_TRUE(e.Message == message);
        EXPECT_EQ(e.Data, R"({"n":1})");
        EXPECT_TRUE(std::string(e.what()) == "GET /m: 400 " + message);
        APIError copy = e;  // copies share the text
        // what() returns a char pointer, so this compares addresses and not contents: the copy has
        // to point at the very same buffer.
        EXPECT_EQ(copy.what(), e.what());
    }
    try {
        c.do_({}, {.Method = "GET", .Path = "/d"});
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.Message, "conflict");
        // Here the long part is the data, which must come back complete while the message and the
        // what() text stay short.
        EXPECT_TRUE(e.Data == data);
        EXPECT_STREQ(e.what(), "GET /d: 409 conflict");
    }
}

TEST(APIErrors, ClassificationThroughWrapping) {
    // Throws an APIError, wraps it while it is being handled, and hands back the outer exception.
    // The classifiers therefore see an exception that is not itself the APIError and must search
    // its chain.
    auto wrapped = [](int status) -> std::exception_ptr {
        try {
            try {
                throw parseAPIError(status, "GET", "/x", "");
            } catch (...) {
                zelk::rethrow_wrapped("load project");
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    // The expectation for isMissingEndpoint is derived from the status: 404 and 405 both count
    // there, whereas IsNotFound accepts 404 alone. That is why 405 is checked with both flags
    // false.
    auto check = [&](int status, bool unauthorized, bool notFound) {
        try {
            std::rethrow_exception(wrapped(status));
        } catch (const std::exception& e) {
            EXPECT_EQ(zelk::api::IsUnauthorized(e), unauthorized) << status;
            EXPECT_EQ(zelk::api::IsNotFound(e), notFound) << status;
            EXPECT_EQ(zelk::api::isMissingEndpoint(e, true), status == 404 || status == 405) << status;
        }
    };
    check(401, true, false);
    check(403, true, false);
    check(404, false, true);
    check(405, false, false);
    check(500, false, false);
    // A NotFoundError made from a kind and a name carries no HTTP answer, so IsNotFound, which
    // goes by the status, must say no. Callers that want both cases have to test for both.
    zelk::api::NotFoundError nf("project", "web");
    EXPECT_STREQ(nf.what(), "project \"web\" not found");
    EXPECT_FALSE(zelk::api::IsNotFound(nf));
}

// The same parsing reached through a real request: the client, not the test, has to supply the
// method and path shown in the error text.
TEST(APIErrors, ExecutorTurnsAnswersIntoAPIErrors) {
    FakeAPI api;
    api.On("PUT", "/projects/p1", Reply::json(422, R"({"message":"invalid","errors":{"name":["is taken"]}})"));
    auto c = zelk::api::New({.APIURL = api.APIURL()});
    try {
        c.do_({}, {.Method = "PUT", .Path = "/projects/p1", .Body = zelk::Json{{"name", "x"}}});
        FAIL();
    } catch (const APIError& e) {
        EXPECT_STREQ(e.what(), "PUT /projects/p1: 422 invalid\n  name: is taken");
        EXPECT_EQ(e.Path, "/projects/p1");  // below the base address
    }
}
