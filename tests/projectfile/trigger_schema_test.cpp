/*
 * Drives the trigger validation of project files end to end: small YAML documents go through
 * Parse, and the problems or warnings that come back are compared word for word with the expected
 * text. The tests per trigger type are tables of configuration and expected problems, run through
 * one shared helper, so they also pin the order of the problems. Later tests call the building
 * blocks directly: loose value conversion, schema matching, cron expressions and time zone names.
 * A changed message, limit or enum in the embedded schema therefore shows up here as a failing
 * row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projectfile/file.hpp"
#include "projectfile/trigger_schema.hpp"
#include "support/error_text.hpp"

using namespace zelk::projectfile;
using ::testing::ElementsAreArray;

namespace {

// Problems of one configuration (given as a YAML flow mapping) against a trigger type.
std::vector<std::string> check(const std::string& type, const std::string& flow) {
    // Decode through the project file so values carry their YAML kinds.
    std::string yaml = "name: x\ntype: caas\ntriggers:\n  - {type: " + type + (flow.empty() ? "" : ", " + flow) + "}\n";
    try {
        Parse(yaml);
    } catch (const ValidationError& e) {
        std::vector<std::string> out;
        for (auto p : e.Problems) {
            const std::string prefix = "triggers[0]: ";
            // The prefix is the same for each problem of the single trigger, so the tables leave
            // it out. A problem from elsewhere in the file keeps its full text and makes the row
            // fail visibly.
            out.push_back(p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p);
        }
        return out;
    }
    return {};
}

struct Case {
    std::string config;
    std::vector<std::string> want;
};

// ElementsAreArray compares count and order as well as text, so an extra, missing or moved problem
// fails the row. The type and configuration are printed because all rows share this one line.
void runTable(const std::string& type, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_THAT(check(type, c.config), ElementsAreArray(c.want)) << type << ": " << c.config;
}

}  // namespace

TEST(TriggerSchema, Loads) {
    const auto& doc = triggerSchema();
    EXPECT_EQ(doc.Version, 1);
    EXPECT_EQ(doc.Types.size(), 14u);
    // Equal addresses show that both calls hand out the same schema object instead of decoding it
    // again.
    EXPECT_EQ(&doc, &triggerSchema());
    // Two kinds of bad input: text that is not complete JSON, and valid JSON whose types member
    // has the wrong kind. Both must surface as zelk::Error.
    EXPECT_THROW(decodeTriggerSchema("{"), zelk::Error);
    EXPECT_THROW(decodeTriggerSchema("{\"types\": 5}"), zelk::Error);
    EXPECT_THAT(zelk::test::errorText([] { decodeTriggerSchema("{\"types\": 5}"); }),
                ::testing::StartsWith("embedded trigger schema: "));
}

TEST(TriggerSchema, Http) {
    runTable("http", {{"", {}}});
}

// An empty string, blanks, null and an empty list all count as a missing stream and give the "is
// required" text. The number 0 does not: it is a value of the wrong kind and gets "must be a
// string". Numbers written as strings are accepted, as with retry_backoff_seconds '5'.
TEST(TriggerSchema, Queue) {
    runTable("queue", {
        {"stream: orders", {}},
        {"queue: orders", {}},  // the older key
        {"stream: ''", {"stream is required (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: '  '", {"stream is required (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: ~", {"stream is required (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: []", {"stream is required (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: zelk.internal",
         {"stream must not match ^zelk\\. (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: 0", {"stream must be a string (a Redis stream: letters, digits, . _ -; not starting with zelk.; or queue:)"}},
        {"stream: a, start_from: newest", {"start_from must be one of earliest, latest"}},
        {"stream: a, delivery: {concurrency: 64, max_retries: 0}", {"delivery.concurrency must be between 1 and 32"}},
        {"stream: a, delivery: {retry_backoff_seconds: '5'}", {}},
        {"stream: a, delivery: 5", {"delivery must be a list"}},
    });
}

// Either cron or schedule satisfies the requirement, and the error names both. A null timezone
// counts as not set, so it is not looked up, whereas an unknown name is quoted back in the
// message.
TEST(TriggerSchema, Schedule) {
    runTable("schedule", {
        {"cron: '*/5 * * * *'", {}},
        {"schedule: '@daily'", {}},  // the older key
        {"cron: '* * *'",
         {"cron must be a cron expression with five fields (minute hour day-of-month month day-of-week), e.g. "
          "\"*/5 * * * *\", or @hourly, @daily, @weekly, @monthly, @yearly (or schedule:)"}},
        {"cron: '@daily', timezone: Europe/Berlin", {}},
        {"cron: '@daily', timezone: Mars/Base",
         {"timezone must be a time zone of the IANA database, e.g. Europe/Berlin or UTC (got \"Mars/Base\")"}},
        {"cron: '@daily', timezone: ~", {}},
        {"", {"cron is required (or schedule:)"}},
    });
}

// The pattern allows one leading character plus up to 99 more, 100 in total. A name of 101
// characters thus breaks both the length limit and the pattern, and both problems are reported,
// length first.
TEST(TriggerSchema, Topic) {
    runTable("topic", {
        {"topic: orders.created", {}},
        {"topic: -x", {"topic must match ^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$ (a topic of the organization: zelk topics list)"}},
        {"topic: " + std::string(101, 'a'),
         {"topic must be at most 100 characters long (a topic of the organization: zelk topics list)",
          "topic must match ^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$ (a topic of the organization: zelk topics list)"}},
    });
}

// Problems follow the key names, not the order in the YAML: max_body_kb is expected before
// tolerance_seconds although the configuration gives them the other way round. Nested settings are
// reported with a dotted path such as hmac.header.
TEST(TriggerSchema, Webhook) {
    runTable("webhook", {
        {"verify: github", {}},
        {"verify: gitlab", {"verify must be one of none, stripe, github, slack, hmac (none, stripe, github, slack or hmac)"}},
        {"verify: hmac, hmac: {algorithm: md5, header: 'X Sig'}",
         {"hmac.algorithm must be one of sha256, sha1, sha512", "hmac.header must match ^[A-Za-z0-9-]+$"}},
        {"verify: none, tolerance_seconds: -1, max_body_kb: 0",
         {"max_body_kb must be at least 1", "tolerance_seconds must be between 0 and 86400"}},
    });
}

// List entries are checked one by one and reported with their zero-based index, so
// [deployment.failed, bogus] blames only events[1]. Lengths count characters: the last row has one
// two-byte UTF-8 letter plus 25 ASCII ones, which is 27 bytes but the required 26 characters.
TEST(TriggerSchema, PlatformEvent) {
    runTable("platform_event", {
        {"events: ['*']", {}},
        {"events: [deployment.failed, bogus]",
         {"events[1] must be one of deployment.finished, deployment.failed, alert.fired, alert.resolved, "
          "runtime.patch_available, cost.limit_reached, environment.promotion.pending_approval, "
          "environment.promotion.approved, environment.promotion.rejected, environment.promotion.deployed, "
          "environment.promotion.failed, *"}},
        {"events: []", {"events is required (deployment.finished, deployment.failed, alert.fired, \xE2\x80\xA6 or \"*\")"}},
        {"events: ['*'], projects: [" + std::string(25, 'a') + "], retention_days: 0",
         {"projects[0] must be 26 characters long", "retention_days must be at least 1"}},
        {"events: ['*'], projects: [\xC3\xA4" + std::string(25, 'a') + "]", {}},  // characters, not bytes
    });
}

// An empty broker list is reported as missing, not as too short. The value 1 passes for
// tls.enabled because booleans are read loosely.
TEST(TriggerSchema, Kafka) {
    runTable("kafka", {
        {"brokers: ['k1:9092'], topic: t", {}},
        {"brokers: [], topic: t", {"brokers is required"}},
        {"brokers: [k1], topic: t, sasl: {mechanism: gssapi}, tls: {enabled: 1, ca_pem: x}",
         {"brokers[0] must match ^[A-Za-z0-9._-]+:\\d{1,5}$", "sasl.mechanism must be one of plain, scram-sha-256, scram-sha-512"}},
        {"brokers: [" + [] {
             std::string s;
             for (int i = 0; i < 21; i++) s += std::string(i ? ", " : "") + "'k:1'";
             return s;
         }() + "], topic: t",
         {"brokers must list between 1 and 20 entries"}},
        {"topic: t, max_wait: 5x", {"brokers is required", "max_wait must match ^\\d+(ms|s|m|h)?$"}},
    });
}

TEST(TriggerSchema, Mqtt) {
    runTable("mqtt", {
        {"broker: 'tcp://m:1883', topic: a/b, qos: 1", {}},
        {"broker: 'http://m', topic: a, qos: 3",
         {"broker must match ^(tcp|ssl|tls|ws|wss|mqtt|mqtts)://", "qos must be one of 0, 1, 2"}},
        {"broker: 'ssl://m', topic: a, client_id: " + std::string(24, 'c'), {"client_id must be at most 23 characters long"}},
    });
}

// The empty configuration shows that all missing required keys are reported together, subject
// before url, instead of stopping at the first.
TEST(TriggerSchema, Nats) {
    runTable("nats", {
        {"url: 'nats://n:4222', subject: orders.>", {}},
        {"url: 'nats://n', subject: 'a b', auth: {mode: password}, deliver: some",
         {"auth.mode must be one of none, user, token, nkey, creds", "deliver must be one of new, all",
          "subject must match ^[^\\s]+$"}},
        {"", {"subject is required", "url is required"}},
    });
}

// Required keys are enforced inside list entries too, and the path combines index and key:
// bindings[0].exchange.
TEST(TriggerSchema, RabbitMQ) {
    runTable("rabbitmq", {
        {"queue: jobs, bindings: [{exchange: ex, routing_key: k}]", {}},
        {"queue: jobs, bindings: [{routing_key: k}], prefetch: 1001",
         {"bindings[0].exchange is required", "prefetch must be between 1 and 1000"}},
    });
}

TEST(TriggerSchema, S3) {
    runTable("s3", {
        {"endpoint: 'https://s3.example.com', bucket: my-bucket", {}},
        {"endpoint: 's3.example.com:9000/', bucket: ab", {"bucket must be at least 3 characters long"}},
        {"endpoint: 'ftp://x', bucket: abc, events: [created, moved], path_style: 'true'",
         {"endpoint must match ^(https?://)?[A-Za-z0-9.-]+(:\\d{1,5})?/?$", "events[1] must be one of created, updated, deleted",
          "path_style must be true or false"}},
    });
}

// Whole numbers may arrive as a string or a float: '993' and 8080.0 pass as ports, '80.5' does
// not. The range is a separate check, so 0 is a whole number that still fails.
TEST(TriggerSchema, EmailCdcWorkflow) {
    runTable("email", {
        {"host: imap.example.com, username: u, port: '993', include_raw: 1", {}},
        {"host: imap.example.com, username: u, port: 8080.0", {}},
        {"host: imap.example.com, username: u, port: '80.5'", {"port must be a whole number"}},
        {"host: imap.example.com, username: u, port: 0", {"port must be between 1 and 65535"}},
        {"host: imap.example.com, username: u, include_raw: 'true'", {"include_raw must be true or false"}},
        {"host: imap.example.com, username: u, tls: ssl, after: archive",
         {"after must be one of mark_seen, move, delete", "tls must be one of implicit, starttls, none"}},
    });
    runTable("cdc", {
        {"publication: pub_1, tables: [public.orders], operations: [insert]", {}},
        {"publication: Pub, operations: [truncate], tables: ['1x']",
         {"operations[0] must be one of insert, update, delete", "publication must match ^[a-z_][a-z0-9_]*$",
          "tables[0] must match ^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"}},
    });
    runTable("workflow", {
        {"", {}},
        {"queue_stream: zelk.wf", {"queue_stream must not match ^zelk\\."}},
    });
}

TEST(TriggerSchema, UnknownKeysWarn) {
    File f = Parse(
        "name: x\ntype: faas\nruntime: python\ntriggers:\n"
        "  - {type: queue, name: jobs, queue: a, stream: b, delivery: {concurrency: 2, burst: 3}, secrets: {K: v}}\n"
        "  - {type: http, delivery: {}}\n");
    // The notice about secrets comes first, then the unknown keys with delivery.burst before
    // queue. The trigger's name is added in parentheses when it has one, as for jobs but not for
    // the second trigger.
    EXPECT_THAT(f.Warnings(),
                ElementsAreArray({
                    "triggers[0] (jobs): secrets are ignored in zelk.yaml; set them in Zelk with `zelk triggers add` or "
                    "`zelk triggers update NAME --secret KEY=VALUE`",
                    "triggers[0] (jobs): delivery.burst is not a setting of queue triggers; Zelk ignores it",
                    "triggers[0] (jobs): queue is not a setting of queue triggers; Zelk ignores it",
                    "triggers[1]: delivery is not a setting of http triggers; Zelk ignores it (delivery applies to the "
                    "triggers the event gateway runs)",
                }));
    // Secrets are taken out of the configuration, while an unknown key is only warned about and
    // stays in it.
    EXPECT_FALSE((*f.Triggers)[0].Config.contains("secrets"));
    EXPECT_TRUE((*f.Triggers)[0].Config.contains("queue"));

    File g = Parse("name: x\ntype: faas\nruntime: python\ntrigger: {type: http}\ntriggers: [{type: http}]\n");
    EXPECT_THAT(g.Warnings(), ElementsAreArray({"trigger and triggers are both set: triggers (the whole list) is used, "
                                                "trigger is ignored"}));
    // The list wins over the single trigger, which is left unset so that later code cannot pick up
    // both.
    EXPECT_FALSE(g.Trigger);
}

TEST(TriggerSchema, LooseValues) {
    EXPECT_EQ(looseBool(Value(1)), true);
    EXPECT_EQ(looseBool(Value(0.0)), false);
    EXPECT_EQ(looseBool(Value("1")), true);
    EXPECT_EQ(looseBool(Value("true")), std::nullopt);
    EXPECT_EQ(looseBool(Value(2)), std::nullopt);
    // A boolean turns into "1" or the empty string, not "true" or "false".
    EXPECT_EQ(looseString(Value(true)), "1");
    EXPECT_EQ(looseString(Value(false)), "");
    // Large numbers are written out in full, without an exponent.
    EXPECT_EQ(looseString(Value(1e21)), "1000000000000000000000");
    EXPECT_EQ(looseString(Value(0.5)), "0.5");
    EXPECT_EQ(looseString(Value::array()), std::nullopt);
    EXPECT_EQ(looseString(Value(nullptr)), std::nullopt);

    JsonSchema anyOf;
    anyOf.AnyOf.resize(2);
    anyOf.AnyOf[0].Pattern = "^a\\n?$";
    anyOf.AnyOf[1].Pattern = "^b";
    // The description joins the alternatives with "or" and drops the optional line end "\n?" from
    // the pattern, so readers see ^a$.
    EXPECT_EQ(describe(&anyOf), "^a$ or ^b");
    EXPECT_TRUE(matches(&anyOf, Value("b")));
    EXPECT_FALSE(matches(&anyOf, Value("c")));
    JsonSchema broken;
    // A pattern that does not compile yields null from compiled and is not enforced by validate,
    // so any value passes it.
    broken.Pattern = "(";
    EXPECT_TRUE(validate(&broken, "x", Value("anything")).empty());
    EXPECT_EQ(compiled("("), nullptr);
    // Equal pointers show that a compiled pattern is kept and reused for the same text.
    EXPECT_EQ(compiled("^q$"), compiled("^q$"));
}

// Case and surrounding blanks do not matter, month and weekday names have three letters, and 7 is
// accepted as a weekday. Fields are checked one at a time: "0 0 31 2 *" is valid although February
// never has 31 days.
TEST(TriggerSchema, Cron) {
    const char* valid[] = {"*/5 * * * *", "@DAILY", "  @hourly  ", "@annually", "@midnight", "0 9 ? * *",
                           "0 0 1 jAn-MAR Mon-fri", "0 0 31 2 *", "*/0 * * * *", "0,30 8-18 * * 1-5",
                           "0  9 * *   7"};
    for (auto c : valid) EXPECT_TRUE(validCron(c)) << c;
    const char* invalid[] = {"60 * * * *", "* * * * 8", "0 0 * * 5L", "0 0 * * 1-", "* * * *", "* * * * * *",
                             "", "@reboot", "0 0 * JANUARY *", "a * * * *", "0 0 1,,2 * *", "*/x * * * *",
                             "0 24 * * *", "0 0 0 * *", "0 0 * 13 *", "/5 * * * *"};
    for (auto c : invalid) EXPECT_FALSE(validCron(c)) << c;
}

// Unlike cron expressions, zone names must match exactly: no trimming and no change of case, so
// "utc" and " UTC" fail.
TEST(TriggerSchema, TimeZones) {
    const char* valid[] = {"Europe/Berlin", "UTC", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "US/Pacific"};
    for (auto z : valid) EXPECT_TRUE(validTimeZone(z)) << z;
    const char* invalid[] = {"", "Local", " UTC", "UTC ", "utc", "Mars/Olympus_Mons", "Europe/", "../etc/passwd"};
    for (auto z : invalid) EXPECT_FALSE(validTimeZone(z)) << z;
}
