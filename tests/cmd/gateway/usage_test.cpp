// zelk gateway usage: the question, row labels per grouping, latencies and the two notes.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Tests of the question read the recorded query and need no rows; tests of the answer vary the
// served JSON while the command line stays the same.
class UsageCmd : public test::GatewayTest {};

}  // namespace

TEST_F(UsageCmd, UsageQuestion) {
    // An empty data list is enough here, as only the query is examined. The grouping by day is
    // sent explicitly even when no flag asks for it.
    api.On("GET", "/api-usage", Reply::json(200, R"({"from":"a","to":"b","group_by":"day","data":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "usage"}), 0) << t->errText();
    EXPECT_EQ(api.Last().RawQuery, "group_by=day");

    auto f = app();
    ASSERT_EQ(f->run({"gateway", "usage", "--gateway", "eu-1", "--route", "orders", "--consumer", "con1", "--key", "k1",
                      "--since", "2026-09-01", "--until", "2026-09-15T12:00:00+02:00", "--by", "key"}),
              0)
        << f->errText();
    auto q = api.Last().Query;
    // The gateway name and the route path are resolved to ids, while consumer and key go out as
    // given. A bare date becomes midnight UTC, and a time with an offset is converted: 12:00 at
    // +02:00 is sent as 10:00Z. The multimap is sorted by key, so the order of the parameters in
    // the address does not matter.
    EXPECT_EQ(q, (std::multimap<std::string, std::string>{{"consumer_id", "con1"},
                                                          {"from", "2026-09-01T00:00:00Z"},
                                                          {"gateway_id", "gw1"},
                                                          {"group_by", "key"},
                                                          {"key_id", "k1"},
                                                          {"route_id", "rt1"},
                                                          {"to", "2026-09-15T10:00:00Z"}}));

    // A route the gateway does not have is sent as given.
    auto unknown = app();
    ASSERT_EQ(unknown->run({"gateway", "usage", "--gateway", "eu-1", "--route", "rt-old"}), 0);
    EXPECT_EQ(api.Last().Params("route_id"), std::vector<std::string>{"rt-old"});

    struct Case {
        std::vector<std::string> flags;
        std::string error;
    };
    // The grouping is compared exactly, so Day fails as week does. A duration of zero is refused
    // with the same message as text that is no time at all. The last case has two bad flags and
    // shows that the time is checked first, and that its value is quoted without the surrounding
    // blanks.
    for (const Case& c : std::vector<Case>{
             {{"--by", "Day"}, "--by must be hour, day, month, consumer, key or route"},
             {{"--by", "week"}, "--by must be hour, day, month, consumer, key or route"},
             {{"--since", "0d"},
              "--since \"0d\" is neither a time (2026-10-01T12:00:00Z, 2026-10-01) nor a duration (24h, 7d)"},
             {{"--until", " yesterday ", "--by", "week"},
              "--until \"yesterday\" is neither a time (2026-10-01T12:00:00Z, 2026-10-01) nor a duration (24h, 7d)"},
         }) {
        auto args = std::vector<std::string>{"gateway", "usage"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The earlier runs left their requests in the record, so the check compares against this
        // count instead of expecting none.
        size_t before = api.Requests().size();
        auto e = app();
        EXPECT_EQ(e->run(args), 2);
        EXPECT_EQ(e->errText(), "Error: " + c.error + "\n");
        EXPECT_EQ(api.Requests().size(), before);
    }
}

TEST_F(UsageCmd, UsageRowsPerGrouping) {
    // The rows go from complete to nearly empty, so each label falls back one step further.
    // Refused is the sum of the four refusal counts, 2 + 1 + 5 + 3 = 11, and so includes the rate
    // limited and over quota columns beside it. A missing count shows as 0 and a missing latency
    // as a dash, since no measurement is not the same as zero.
    const std::string rows = R"([
        {"requests":5,"unauthorized":2,"forbidden":1,"rate_limited":5,"quota_exceeded":3,"errors":1,
         "latency_p50_ms":12.5,"latency_p95_ms":3,"latency_p99_ms":0.25,"period":"2026-09-30",
         "consumer":{"id":"c1","name":"acme","external_id":"CUST-1"},"key":{"id":"k1","name":"prod","prefix":"zk_ab"},
         "key_id":"k1","path":"/orders"},
        {"requests":1,"consumer":{"id":"c2","name":"beta"},"key_id":"k2","latency_p50_ms":1e-7,"latency_p95_ms":1234567890123},
        {"requests":1,"subject":"svc-a"},
        {"requests":1,"consumer_id":"c3"},
        {"requests":1}])";
    struct Case {
        // The table may stop before the last row, because it is compared only with the start of
        // the output.
        std::string groupBy, table;
    };
    // A consumer is labelled by name and external id, then name alone, then subject, then a bare
    // id marked as deleted, then a note that there is none. A key falls back from name and prefix
    // to key_id to a dash. Latencies are written without an exponent: 1e-7 becomes 0.0000001.
    for (const Case& c : std::vector<Case>{
             {"consumer",
              "CONSUMER        REQUESTS   REFUSED   RATE LIMITED   OVER QUOTA   ERRORS   P50         P95             P99\n"
              "acme (CUST-1)   5          11        5              3            1        12.5        3               0.25\n"
              "beta            1          0         0              0            0        0.0000001   1234567890123   -\n"
              "subject svc-a   1          0         0              0            0        -           -               -\n"
              "c3 (deleted)    1          0         0              0            0        -           -               -\n"
              "(no consumer)   1          0         0              0            0        -           -               -\n"},
             {"key",
              "KEY           REQUESTS   REFUSED   RATE LIMITED   OVER QUOTA   ERRORS   P50         P95             P99\n"
              "prod zk_ab…   5          11        5              3            1        12.5        3               0.25\n"
              "k2            1          0         0              0            0        0.0000001   1234567890123   -\n"
              "-             1          0         0              0            0        -           -               -\n"},
             {"route",
              "ROUTE     REQUESTS   REFUSED   RATE LIMITED   OVER QUOTA   ERRORS   P50         P95             P99\n"
              "/orders   5          11        5              3            1        12.5        3               0.25\n"
              "-         1          0         0              0            0        0.0000001   1234567890123   -\n"},
             {"",  // the answer's grouping, not the flag's, titles the first column
              "             REQUESTS   REFUSED   RATE LIMITED   OVER QUOTA   ERRORS   P50         P95             P99\n"
              "2026-09-30   5          11        5              3            1        12.5        3               0.25\n"
              "             1          0         0              0            0        0.0000001   1234567890123   -\n"},
         }) {
        // The same rows are served each time and only group_by changes. The command is always run
        // without --by, so the label column must follow the answer.
        api.On("GET", "/api-usage", Reply::json(200, R"({"from":"2026-09-24T00:00:00Z","to":"2026-10-01T00:00:00Z",
            "group_by":")" + c.groupBy + R"(","totals":{"requests":9,"unauthorized":2,"forbidden":1,"rate_limited":5,
            "quota_exceeded":3},"data":)" + rows + "}"));
        auto t = app();
        ASSERT_EQ(t->run({"gateway", "usage"}), 0) << t->errText();
        std::string out = t->outText();
        EXPECT_EQ(out.substr(0, c.table.size()), c.table);
        // The search starts before the final newline, at size - 2, and so finds the one that ends
        // the line above; what follows it is the last line. It is the let-through note because
        // these totals have no responses, which would add a second note.
        EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
                  "2026-09-24T00:00:00Z to 2026-10-01T00:00:00Z: 9 let through, 11 refused.\n");
    }
}

TEST_F(UsageCmd, UsageTotalsAndMachineForm) {
    // The totals contain responses, which brings out the second note. The latency p95 is left out
    // and prints as a dash, and the period ends a and b appear unchanged, so they are shown as
    // text and not parsed.
    api.On("GET", "/api-usage", Reply::json(200, R"({"from":"a","to":"b","group_by":"day",
        "totals":{"requests":10,"responses":8,"errors":2,"latency_p50_ms":4.5,"latency_p99_ms":120,"bytes_in":77},
        "data":[{"requests":10,"period":"2026-09-30","status_2xx":6,"latency_avg_ms":3.25}]})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "usage"}), 0);
    // Searching for both notes as one string checks their wording and that they follow each other,
    // without fixing the table above them.
    EXPECT_NE(t->outText().find("a to b: 10 let through, 0 refused.\n"
                                "The functions answered 8: 2 error(s), p50 4.5 ms, p95 - ms, p99 120 ms.\n"),
              std::string::npos)
        << t->outText();

    auto j = app();
    ASSERT_EQ(j->run({"gateway", "usage", "-o", "json"}), 0);
    auto out = J(j->outText());
    EXPECT_EQ(out["totals"]["latency_p95_ms"], nullptr);
    // Fields that the table does not show, such as bytes_in and status_2xx, are still passed on in
    // the JSON form.
    EXPECT_EQ(out["totals"]["bytes_in"], 77);
    EXPECT_EQ(out["data"][0]["status_2xx"], 6);
    EXPECT_EQ(out["data"][0]["latency_avg_ms"], 3.25);
    EXPECT_EQ(out["data"][0]["latency_p50_ms"], nullptr);
    EXPECT_EQ(out["data"][0]["period"], "2026-09-30");
    // The question here is whether the member exists at all, so contains is used; operator[] on
    // this changeable object would add a missing member as null.
    EXPECT_FALSE(out["data"][0].contains("consumer"));
}
