// Lists read as they come, on every road that reads one so: a member sent twice is read as its
// last value, whole, so a bad first list takes nothing from a good last one and the records of a
// first list never stay.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/decode.hpp"
#include "api/observability/metrics.hpp"
#include "api/observability/traces.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace {

using namespace zelk;
using namespace zelk::api;
using zelk::test::ApiFixture;
using zelk::test::errorText;
using zelk::test::Reply;

const std::string kTrace = "4bf92f3577b34da6a3ce929d0e0e4736";

// One road: the answer around two values of its list member (%1, then %2), where it is asked
// for, and what it reads: the text member `key` of each record, in order.
struct Road {
    const char* name;
    const char* key;
    const char* answer;
    std::string path;  // empty: the body is decoded as it is, without a request
    std::function<std::vector<std::string>(ApiFixture&, const std::string& body)> read;
};

std::vector<Road> roads() {
    auto each = [](auto& list, auto member) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.*member);
        return out;
    };
    return {
        {"list answer", "name", R"({"data":%1,"data":%2})", "",
         [=](ApiFixture&, const std::string& body) {
             auto spans = decodeList<Span>(body, "spans");
             return each(spans, &Span::Name);
         }},
        {"projects", "name", R"({"data":%1,"data":%2})", "/projects",
         [](ApiFixture& f, const std::string&) {
             std::vector<std::string> names;
             EachProject(f.client, f.ctx, {[&] { names.clear(); }, [&](Project&& p) { names.push_back(p.Name); }});
             return names;
         }},
        {"trace spans", "name", R"({"data":{"trace_id":"t","spans":%1,"spans":%2}})", "/projects/p1/traces/" + kTrace,
         [](ApiFixture& f, const std::string&) {
             std::vector<std::string> names;
             EachTraceSpan(f.client, f.ctx, "p1", kTrace,
                           {[&] { names.clear(); }, [&](Span&& s) { names.push_back(s.Name); }});
             return names;
         }},
        {"uptime results", "location", R"({"data":{"results":%1,"results":%2}})",
         "/projects/p1/uptime-checks/u1/results",
         [=](ApiFixture& f, const std::string&) {
             auto report = UptimeResults(f.client, f.ctx, "p1", "u1", 1, "");
             return each(report.Results, &UptimeResult::Location);
         }},
        {"metrics history", "recorded_at", R"({"data":%1,"data":%2})", "/projects/p1/metrics/history",
         [=](ApiFixture& f, const std::string&) {
             auto history = ProjectMetricsHistory(f.client, f.ctx, "p1", {}, {}, "");
             return each(history.Data, &MetricPoint::RecordedAt);
         }},
    };
}

std::string fill(std::string text, const std::string& first, const std::string& second) {
    text.replace(text.find("%1"), 2, first);
    text.replace(text.find("%2"), 2, second);
    return text;
}

TEST(ListRecords, TheLastValueOfARepeatedListWinsWhole) {
    // Elements: a good one with its text, a bad one with a number in its place.
    const struct {
        const char* first;
        const char* second;
        std::vector<std::string> read;
        bool fails = false;
    } cases[] = {
        {"[bad]", "[good b]", {"b"}},
        {"[good a, bad]", "[good b, good c]", {"b", "c"}},
        {"[good a]", "[good b]", {"b"}},
        {"[good a, bad]", "null", {}},
        {"[good a]", "[bad]", {}, true},
    };
    for (const Road& road : roads()) {
        auto element = [&](const std::string& e) {
            if (e == "bad") return "{\"" + std::string(road.key) + "\":5}";
            return "{\"" + std::string(road.key) + "\":\"" + e.substr(5) + "\"}";
        };
        auto list = [&](std::string text) {
            if (text == "null") return text;
            std::string out = "[";
            text = text.substr(1, text.size() - 2);
            for (size_t at = 0; at < text.size();) {
                size_t end = std::min(text.find(", ", at), text.size());
                out += (out.size() > 1 ? "," : "") + element(text.substr(at, end - at));
                at = end + 2;
            }
            return out + "]";
        };
        for (const auto& c : cases) {
            const std::string body = fill(road.answer, list(c.first), list(c.second));
            ApiFixture f;
            if (!road.path.empty()) f.api.On("GET", road.path, Reply::json(200, body));
            SCOPED_TRACE(std::string(road.name) + ": " + body);
            if (c.fails) {
                EXPECT_EQ(errorText([&] { road.read(f, body); }).rfind("decode ", 0), 0u);
                continue;
            }
            std::vector<std::string> got;
            EXPECT_NO_THROW(got = road.read(f, body));
            EXPECT_EQ(got, c.read);
        }
    }
}

// A failure of the caller's side belongs to the list it came in: when that list is read again,
// its records are handed out afresh and the failure is forgotten.
TEST(ListRecords, ACallersFailureGoesWithItsList) {
    ApiFixture f;
    f.api.On("GET", "/projects", Reply::json(200, R"({"data":[{"name":"a"}],"data":[{"name":"b"}]})"));
    std::vector<std::string> names;
    EachProject(f.client, f.ctx, {[&] { names.clear(); }, [&](Project&& p) {
                                      if (p.Name == "a") throw Error("no room for a");
                                      names.push_back(p.Name);
                                  }});
    EXPECT_EQ(names, std::vector<std::string>{"b"});
}

// An answer object that holds a list is read by one adaptor on every road: a bare list is not
// that answer, and fails as a record read from a list does, keeping nothing of it.
TEST(ListRecords, ABareListIsNoAnswerObject) {
    for (const Road& road : roads()) {
        if (road.path.empty() || std::string(road.name) == "projects") continue;
        const std::string body = "[{\"" + std::string(road.key) + "\":\"a\"}]";
        ApiFixture f;
        f.api.On("GET", road.path, Reply::json(200, body));
        SCOPED_TRACE(road.name);
        std::vector<std::string> got = {"untouched"};
        const std::string error = errorText([&] { got = road.read(f, body); });
        EXPECT_EQ(error.rfind("decode ", 0), 0u) << error;
        EXPECT_NE(error.find("type must be object, but is array"), std::string::npos) << error;
    }
    // Handed out and then taken back: the caller keeps nothing of the bare list.
    ApiFixture f;
    f.api.On("GET", "/projects/p1/traces/" + kTrace, Reply::json(200, R"([{"name":"a"}])"));
    std::vector<std::string> names;
    EXPECT_NE(errorText([&] {
                  EachTraceSpan(f.client, f.ctx, "p1", kTrace,
                                {[&] { names.clear(); }, [&](Span&& s) { names.push_back(s.Name); }});
              }),
              "");
    EXPECT_TRUE(names.empty());
}

}  // namespace
