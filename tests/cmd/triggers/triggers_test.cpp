// zelk triggers against the fake API: listing, adding, updating, enabling, removing and the
// redeploy that follows a change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"

#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;

namespace {

using zelk::test::J;

// The endpoint URL is what the table shows as the detail of the http trigger, which has no URL of
// its own in kList.
const char* kProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas",
    "endpoint_url":"https://shop.example.com"}]})";

// One primary trigger with a null config, one webhook with an escape character in its URL and one
// disabled schedule. The number "big" is 2^53 + 1, which would change if it passed through a
// double. Several tests count on these exact values.
const char* kList = R"({"data":[
    {"id":"t1","name":"http","type":"http","enabled":true,"primary":true,"position":0,"runs_on":"knative","config":null},
    {"id":"t2","name":"github","type":"webhook","label":"Webhook","enabled":true,"position":1,
     "config":{"verify":"github","retention_days":7,"delivery":{"concurrency":2}},"url":"https://in.example.com/h\u001b[31m",
     "has_signing_secret":true,"delivery":{"concurrency":2,"max_retries":5,"retry_backoff_seconds":1,"retry_backoff_max_seconds":60},
     "retention_days":7},
    {"id":"t3","name":"nightly","type":"schedule","enabled":false,"position":2,
     "config":{"cron":"0 3 * * *","big":9007199254740993,"ratio":0.1},"effective_timezone":"Europe/Berlin"}],
  "plan":{"workload":"knative","public":true,"gateway":true,"requires_redis":false}})";

class TriggersTest : public test::LoggedInTest {
protected:
    // Also called by hand in the middle of a test after api.Reset(), so it has to be able to run
    // more than once.
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kProjects));
        api.On("GET", "/projects/p1/triggers", Reply::json(200, kList));
    }

    // Registers what a redeploy needs. The status belongs to deployment d1, which runs version v2:
    // with "active" a change is deployed again, with "failed" there is no live deployment to
    // renew.
    void liveDeployment(const std::string& status) {
        api.On("GET", "/projects/p1/deployments",
               Reply::json(200, R"({"data":[{"id":"d1","status":")" + status +
                                    R"(","version":{"id":"v2","label":"v2"}}]})"));
        api.On("GET", "/projects/p1/versions",
               Reply::json(200, R"({"data":[{"id":"v2","number":2,"build_status":"ready"}]})"));
        // The new deployment is pending when created and active when fetched, so a command that
        // waits for it sees the final state at once.
        api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d2","status":"pending"}})"));
        api.On("GET", "/projects/p1/deployments/d2", Reply::json(200, R"({"data":{"id":"d2","status":"active"}})"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
    }
};

}  // namespace

TEST_F(TriggersTest, ListTableAndJSON) {
    EXPECT_EQ(t.run({"triggers"}), 0) << t.errText();
    // The escape character is dropped from the URL, which leaves "[31m" as text. A trigger that is
    // not primary has an empty cell, while an unknown runner shows "-". The time zone is marked as
    // the organization's because it comes from effective_timezone and the config sets none.
    EXPECT_EQ(t.outText(),
              "NAME      TYPE       ENABLED   PRIMARY   RUNS ON   DETAIL\n"
              "http      http       yes       yes       knative   https://shop.example.com\n"
              "github    webhook    yes                 -         (verify github) https://in.example.com/h[31m\n"
              "nightly   schedule   no                  -         cron 0 3 * * * (Europe/Berlin, the organization's)\n"
              "Deploys: knative, public URL, event gateway.\n");

    test::TestApp j;
    EXPECT_EQ(j.run({"triggers", "ls", "-o", "json"}), 0);
    auto out = J(j.outText());
    // The null config of the server is printed as an empty object.
    EXPECT_EQ(out["triggers"][0]["config"], nlohmann::json::object());
    // Read as an integer, so a rounding to 9007199254740992 would be noticed.
    EXPECT_EQ(out["triggers"][2]["config"]["big"].get<int64_t>(), 9007199254740993);
    EXPECT_FALSE(out.contains("cleanup"));
    EXPECT_NE(j.outText().find("\\u001b[31m"), std::string::npos);  // machine output stays exact

    // Without a subcommand "triggers" lists, so an unknown word could pass for an argument; it is
    // a usage error instead.
    test::TestApp a;
    EXPECT_EQ(a.run({"triggers", "extra"}), 2);
}

// A 404 for the list itself means that the server has no such route, so it gives a hint and exit
// code 1, not the 4 of a missing trigger.
TEST_F(TriggersTest, OlderServerAndEmptyList) {
    api.On("GET", "/projects/p1/triggers", Reply::json(404, R"({"message":"not found"})"));
    EXPECT_EQ(t.run({"triggers", "ls"}), 1);
    EXPECT_EQ(t.errText(),
              "Error: this Zelk API has no trigger list (an older Zelk version); use trigger (http, schedule or "
              "queue) in zelk.yaml\n");

    api.On("GET", "/projects/p1/triggers", Reply::json(200, R"({"data":null,"plan":{"workload":""}})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"triggers"}), 0);
    // A null list leaves the header, an empty workload shows as "-", and a missing "public" reads
    // as no public URL.
    EXPECT_EQ(e.outText(), "NAME   TYPE   ENABLED   PRIMARY   RUNS ON   DETAIL\nDeploys: -, no public URL.\n");
}

TEST_F(TriggersTest, DetailViewOfAnUpdatedTrigger) {
    // The reply differs from kList on purpose of the check, with retention at 14 in the config and
    // 1 outside it, which shows where each line of the view gets its value.
    api.On("PATCH", "/projects/p1/triggers/github",
           Reply::json(200, R"({"data":{"name":"github","type":"webhook","label":"Webhook","enabled":true,
               "config":{"verify":"github","retention_days":14,"hmac":{"header":"X-Sig\r"},"delivery":{"concurrency":2}},
               "url":"https://in.example.com/h","has_signing_secret":true,
               "delivery":{"concurrency":2,"max_retries":5,"retry_backoff_seconds":1,"retry_backoff_max_seconds":60},
               "retention_days":1},
               "cleanup":[{"trigger":"github","message":"old slot dropped"}]})"));
    EXPECT_EQ(t.run({"triggers", "update", "github", "--set", "retention_days=14", "--no-deploy"}), 0) << t.errText();
    // The view is built from the reply to the PATCH. Config keys are sorted, and nested values
    // print as compact JSON in which the carriage return stays escaped. "delivery" is missing from
    // the config lines and has its own line instead. "Events kept" follows the outer value, hence
    // "1 day" in the singular.
    EXPECT_EQ(t.outText(),
              "Trigger:          github\n"
              "Type:             webhook (Webhook)\n"
              "Enabled:          yes\n"
              "Primary:          no\n"
              "Runs on:          -\n"
              "URL:              https://in.example.com/h\n"
              "Config:           hmac = {\"header\":\"X-Sig\\r\"}\n"
              ":                 retention_days = 14\n"
              ":                 verify = github\n"
              "Signing secret:   set\n"
              "Delivery:         concurrency 2, 5 retries, backoff 1s up to 60s\n"
              "Events kept:      1 day\n"
              "Trigger github updated.\n");
    // Cleanup messages and the deployment note go to the error stream, so the view above stays
    // alone on standard output.
    EXPECT_EQ(t.errText(), "github: old slot dropped\nSaved; the next deployment applies it.\n");
}

TEST_F(TriggersTest, UpdateEditsACopyAndKeepsNumbersExact) {
    // The leading space of the name as typed is sent as %20.
    api.On("PATCH", "/projects/p1/triggers/%20nightly",
           Reply::json(200, R"({"data":{"name":"nightly","type":"schedule","config":{}}})"));
    EXPECT_EQ(t.run({"triggers", "update", " nightly", "--set", "cron=0 4 * * *", "--unset", "ratio",
                     "--rename", "nightly-report", "--primary", "--no-deploy"}),
              0)
        << t.errText();
    // Found by its trimmed name, changed under the reference as typed.
    auto sent = api.Requests("PATCH", "/projects/p1/triggers/%20nightly");
    ASSERT_EQ(sent.size(), 1u);
    // The config is sent whole: the new cron, no ratio, and "big" with its last digit intact.
    // --primary is sent as position 0, the place of the first trigger.
    EXPECT_EQ(sent[0].Body,
              R"({"name":"nightly-report","position":0,"config":{"big":9007199254740993,"cron":"0 4 * * *"}})");

    // Numbers set go as written, integers past the signed range too.
    api.On("PATCH", "/projects/p1/triggers/nightly",
           Reply::json(200, R"({"data":{"name":"nightly","type":"schedule","config":{}}})"));
    test::TestApp big;
    EXPECT_EQ(big.run({"triggers", "update", "nightly", "--set", "a=18446744073709551615", "--set",
                       "b=9223372036854775808", "--set", "c=123456789012345678901", "--set", "d=[1e-400,0.1]",
                       "--no-deploy"}),
              0)
        << big.errText();
    // Looks for each member by itself, so their order is left open. The values cover the range
    // past signed integers, past unsigned ones and below the smallest double.
    for (const char* member : {R"("big":9007199254740993)", R"("a":18446744073709551615)", R"("b":9223372036854775808)",
                               R"("c":123456789012345678901)", R"("d":[1e-400,0.1])"})
        EXPECT_NE(api.Last().Body.find(member), std::string::npos) << api.Last().Body;

    // Keys the server sent and the user did not touch go back as the server wrote them.
    api.On("GET", "/projects/p1/triggers",
           Reply::json(200, R"({"data":[{"id":"t1","name":"nightly","type":"schedule","config":{"cron":"0 3 * * *",)"
                            R"("huge":123456789012345678901,"tiny":1e-400,"third":0.33333333333333333333,"n":[-9223372036854775809]}}]})"));
    test::TestApp kept;
    EXPECT_EQ(kept.run({"triggers", "update", "nightly", "--set", "cron=0 5 * * *", "--no-deploy"}), 0) << kept.errText();
    // Without --rename and --primary the body has the config and nothing else, with its keys
    // sorted. A double would turn 1e-400 into 0 and shorten the long fraction.
    EXPECT_EQ(api.Last().Body, R"({"config":{"cron":"0 5 * * *","huge":123456789012345678901,"n":[-9223372036854775809],)"
                               R"("third":0.33333333333333333333,"tiny":1e-400}})");

    // Unsetting every key empties the configuration on the server too.
    test::TestApp e;
    api.On("PATCH", "/projects/p1/triggers/http", Reply::json(200, R"({"data":{"name":"http","type":"http"}})"));
    api.On("GET", "/projects/p1/triggers",
           Reply::json(200, R"({"data":[{"id":"t1","name":"http","type":"http","config":{"a":1}}]})"));
    EXPECT_EQ(e.run({"triggers", "update", "http", "--unset", "a", "--no-deploy"}), 0) << e.errText();
    // The empty object has to be sent; without the member the server could not tell this from an
    // update that leaves the config alone.
    EXPECT_EQ(api.Last().Body, R"({"config":{}})");

    // Only a secret from standard input: no fetch, no config.
    test::TestApp s("s3cr3t\n");
    // Taken before the run, because the updates above have already fetched the list. An unchanged
    // count then shows that this one did not.
    int lists = api.Count("GET", "/projects/p1/triggers");
    EXPECT_EQ(s.run({"triggers", "update", "http", "--secret-stdin", "--no-deploy", "-q"}), 0) << s.errText();
    EXPECT_EQ(api.Count("GET", "/projects/p1/triggers"), lists);
    // The newline at the end of the input is not part of the secret.
    EXPECT_EQ(api.Last().Body, R"({"secrets":{"signing_secret":"s3cr3t"}})");
    // -q also silences the note about the next deployment.
    EXPECT_EQ(s.errText(), "");
}

TEST_F(TriggersTest, UsageErrorsComeFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An empty --rename counts as no change at all. Removing without --yes fails as a usage error
    // when no one can be asked, and its text names the project as "shop", so the project lookup
    // comes first.
    const Case cases[] = {
        {{"triggers", "add"},
         "--type is required (http, schedule, queue, workflow, webhook, topic, platform_event, kafka, nats, "
         "rabbitmq, mqtt, cdc, s3 or email)"},
        {{"triggers", "add", "--type", "queue", "--set", "a..b=1"}, "--set \"a..b=1\" is not KEY=VALUE"},
        {{"triggers", "add", "--type", "queue", "--secret", "nope"}, "--secret \"nope\" is not KEY=VALUE"},
        {{"triggers", "update", "x", "--rename", ""},
         "nothing to change: give --set, --unset, --secret, --secret-stdin, --primary or --rename"},
        {{"triggers", "remove", "github"},
         "Remove trigger github of shop?: pass --yes to confirm in a non-interactive session"},
    };
    for (const auto& c : cases) {
        // Drops the registered replies along with the recorded requests, so /projects has to be
        // registered again. The loop further down then sees the requests of this row alone.
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, kProjects));
        test::TestApp u;
        EXPECT_EQ(u.run(c.args), 2) << c.args[1];
        EXPECT_EQ(u.errText(), "Error: " + c.err + "\n");
        // A lookup of the project is allowed; a request to the triggers would mean that the check
        // came too late.
        for (const auto& r : api.Requests()) EXPECT_EQ(r.Path, "/projects") << c.args[1];
    }
    // An --unset error comes after the fetch but before any change.
    api.On("GET", "/projects/p1/triggers", Reply::json(200, kList));
    test::TestApp u;
    EXPECT_EQ(u.run({"triggers", "update", "github", "--unset", "a."}), 2);
    // The trailing dot leaves an empty segment. The error comes up while the fetched config is
    // edited, before the PATCH is built.
    EXPECT_EQ(api.Count("PATCH", "/projects/p1/triggers/github"), 0);
}

TEST_F(TriggersTest, AddWithSecretFromStdin) {
    api.On("POST", "/projects/p1/triggers",
           Reply::json(201, R"({"data":{"name":"github","type":"webhook","config":{"verify":"github"},
               "url":"https://in.example.com/h","has_signing_secret":true}})"));
    // A deployment exists, but a failed one does not count as live, so nothing is deployed and the
    // note says so.
    liveDeployment("failed");
    // The constructor's argument is the standard input of the command.
    test::TestApp a("whsec_1\n");
    // The type is trimmed and put in lower case. --secret-stdin without a name means
    // signing_secret and wins over the value from --secret, and "other=" is a secret with an empty
    // value.
    EXPECT_EQ(a.run({"triggers", "add", "--type", " WebHook ", "--name", "github", "--set", "verify=github",
                     "--secret", "signing_secret=old", "--secret", "other=", "--secret-stdin"}),
              0)
        << a.errText();
    // Parsed on both sides, so the order of the members is free here, unlike in the update tests.
    EXPECT_EQ(J(api.Requests("POST", "/projects/p1/triggers").back().Body), J(R"({"type":"webhook","name":"github","config":{"verify":"github"},
        "secrets":{"other":"","signing_secret":"whsec_1"}})"));
    EXPECT_EQ(a.errText(), "No live deployment; the next `zelk deploy` applies it.\n");
    EXPECT_NE(a.outText().find("Trigger github added."), std::string::npos);

    // A named secret is attached with "="; a separate word is an argument.
    test::TestApp n("k\n");
    EXPECT_EQ(n.run({"triggers", "add", "--type", "queue", "--secret-stdin=api_key", "--no-deploy", "-q"}), 0)
        << n.errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"type":"queue","secrets":{"api_key":"k"}})"));
    test::TestApp w;
    // "api_key" becomes a stray argument, since "add" takes none, and the command stops with a
    // usage error.
    EXPECT_EQ(w.run({"triggers", "add", "--type", "queue", "--secret-stdin", "api_key"}), 2);
}

// Covers the redeploy after a change: with a live version, without one, and for a trigger that
// does not exist.
TEST_F(TriggersTest, EnableRedeploysTheLiveVersion) {
    api.On("PATCH", "/projects/p1/triggers/nightly",
           Reply::json(200, R"({"data":{"name":"nightly","type":"schedule","enabled":true,"config":{}}})"));
    liveDeployment("active");
    EXPECT_EQ(t.run({"triggers", "enable", "nightly"}), 0) << t.errText();
    // Enabling sends this one member and leaves the configuration out, so it cannot overwrite a
    // change made elsewhere.
    EXPECT_EQ(api.Requests("PATCH", "/projects/p1/triggers/nightly")[0].Body, R"({"enabled":true})");
    ASSERT_EQ(api.Count("POST", "/projects/p1/deploy"), 1);
    // The version that is already live is deployed again, so no new build is involved.
    EXPECT_EQ(J(api.Requests("POST", "/projects/p1/deploy")[0].Body), J(R"({"version_id":"v2"})"));
    EXPECT_NE(t.outText().find("Trigger nightly enabled.\n"), std::string::npos);

    // Without a live deployment nothing is deployed.
    api.Reset();
    // Reset() has dropped the project and trigger replies, and this registers them again. The
    // earlier deploy request is gone too, which the count of 0 below relies on.
    SetUp();
    api.On("PATCH", "/projects/p1/triggers/nightly",
           Reply::json(200, R"({"data":{"name":"nightly","type":"schedule","enabled":false,"config":{}}})"));
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    test::TestApp d;
    EXPECT_EQ(d.run({"triggers", "disable", "nightly", "-o", "json"}), 0) << d.errText();
    EXPECT_EQ(J(d.outText())["enabled"], false);
    // The note goes to the error stream, so the JSON on standard output can still be parsed.
    EXPECT_EQ(d.errText(), "No live deployment; the next `zelk deploy` applies it.\n");
    EXPECT_EQ(api.Count("POST", "/projects/p1/deploy"), 0);

    api.On("PATCH", "/projects/p1/triggers/gone", Reply::json(404, R"({"message":"no"})"));
    test::TestApp g;
    EXPECT_EQ(g.run({"triggers", "enable", "gone"}), 4);
    EXPECT_EQ(g.errText(), "Error: trigger \"gone\" not found\n");
}

TEST_F(TriggersTest, RemoveWithYes) {
    api.On("DELETE", "/projects/p1/triggers/nightly",
           Reply::json(200, R"({"requires_deploy":true,"cleanup":[{"trigger":"nightly","message":"cron removed"}]})"));
    // -y answers the confirmation that UsageErrorsComeFirst shows failing without it.
    EXPECT_EQ(t.run({"triggers", "rm", "nightly", "-y", "--no-deploy"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Trigger nightly removed from shop.\n");
    EXPECT_EQ(t.errText(), "nightly: cron removed\nSaved; the next deployment applies it.\n");

    test::TestApp j;
    EXPECT_EQ(j.run({"triggers", "remove", "nightly", "--yes", "--no-deploy", "-o", "json"}), 0);
    // The project appears by its name, and requires_deploy from the reply is not passed on.
    EXPECT_EQ(J(j.outText()), J(R"({"project":"shop","removed":"nightly",
        "cleanup":[{"trigger":"nightly","message":"cron removed"}]})"));

    test::TestApp d("n\n");
    // Makes the session interactive, so the question is asked and "n" is read from the input.
    // Without it the command would refuse with exit code 2.
    d.terminal = true;
    EXPECT_EQ(d.run({"triggers", "remove", "nightly"}), 1);
    // The prompt ends without a line break, and as the input is not echoed, "Aborted." follows on
    // the same line.
    EXPECT_EQ(d.errText(), "Remove trigger nightly of shop? [y/N] Aborted.\n");
    // The two earlier runs account for both requests; the declined one adds none.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/triggers/nightly"), 2);
}
