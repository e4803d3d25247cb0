// The bindings commands through Execute against the fake API, and their pure helpers.
#include "cmd/bindings/bindings.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/run_stoppable.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::Reply;

// Pins how the bindings commands read their flags, which requests they send and what they print.
// The first three tests call pure helpers for setting values, variable prefixes and byte sizes;
// the rest run whole command lines and compare exit code, stdout, stderr and the requests the fake
// API recorded. A test registers its replies before it runs a command, and uses a new TestApp for
// each further run. Those runs share one fake API, so its request list keeps growing within a
// test, and checks on the last request or on a count depend on the order of the runs.
TEST(BindingSettingValueTest, Values) {
    // A value becomes a JSON number only if the whole text is an integer that fits 64 bits: "+5"
    // gives 5 and "007" gives 7, but "1 " and "1.5" stay strings. The last three rows sit on the
    // limits: 9223372036854775807 is a number, one more turns into a string. Only lower-case true
    // and false become booleans.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"128", "128"},   {"-3", "-3"},       {"+5", "5"},          {"007", "7"},
        {"true", "true"}, {"false", "false"}, {"True", "\"True\""}, {"TRUE", "\"TRUE\""},
        {"15s", "\"15s\""}, {"1.5", "\"1.5\""}, {"yes", "\"yes\""}, {"", "\"\""},
        {"+", "\"+\""},   {"-", "\"-\""},     {"1 ", "\"1 \""},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "\"9223372036854775808\""},
        {"-9223372036854775808", "-9223372036854775808"},
    };
    // dump() keeps the quotes of a string, so the number 128 and the string "128" cannot pass for
    // each other.
    for (const auto& [in, want] : cases) EXPECT_EQ(cmd::bindingSettingValue(in).dump(), want) << in;
}

// The longest accepted prefix has 32 characters: 31 letters plus the final _ pass, 32 letters plus
// _ do not. The empty prefix is valid and means no prefix, while "_" alone fails because it does
// not start with a letter.
TEST(EnvPrefixTest, Rule) {
    for (const std::string& ok : std::vector<std::string>{"", "ORDERS_", "A_", "DB2_", "A_B_", std::string(31, 'A') + "_"})
        EXPECT_NO_THROW(cmd::checkEnvPrefix(ok)) << ok;
    for (const std::string& bad : std::vector<std::string>{"orders_", "ORDERS", "_ORDERS_", "2DB_", "_", "ÄB_", "OR-DERS_",
                                  std::string(32, 'A') + "_"}) {
        // One message serves each way of breaking the rule, and it repeats the refused text
        // unchanged.
        EXPECT_EQ(test::errorText([&] { cmd::checkEnvPrefix(bad); }),
                  "--env-prefix \"" + bad +
                      "\": use upper case letters, digits and _, start with a letter and end with _ (e.g. ORDERS_)")
            << bad;
    }
}

// The unit is picked from the exact count before rounding, so 1048575, one byte short of a MiB,
// prints as 1024.0 KiB and not 1.0 MiB. GiB is the largest unit: 5 << 40 bytes give 5120.0 GiB. A
// negative count is not scaled and stays in bytes.
TEST(BindingBytesTest, Sizes) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0 B"},           {512, "512 B"},          {1023, "1023 B"},    {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},    {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"}, {1073741824, "1.0 GiB"},
        {5LL << 40, "5120.0 GiB"}, {-2048, "-2048 B"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(cmd::bindingBytes(n), want) << n;
}

// The single active region. Create commands without --region end up with its id r1, and --region
// matches its name.
const char* kRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";

using test::BindingsTest;
using test::bindingJSON;
using test::data;

TEST_F(BindingsTest, LsFiltersAndTables) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    // The rows cover the gaps in a reply: p2 has no project name and b2 no region object, so their
    // ids are shown instead; the null setting x is left out of SETTINGS; and b3 is being deleted,
    // which hides it from the normal list.
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[
        {"id":"b1","name":"files","type":"object","status":"ready","knative_region_id":"r1",
         "region":{"id":"r1","name":"eu-1"},"settings":{"quota_gb":10,"x":null},
         "attachments":[{"id":"a1","binding_id":"b1","project_id":"p1","project":{"id":"p1","name":"shop"},
                         "env_prefix":"F_"},
                        {"id":"a2","binding_id":"b1","project_id":"p2","environment_id":"e1","environment":"staging"}]},
        {"id":"b2","name":"db","type":"postgres","plan":"dedicated","status":"provisioning","knative_region_id":"r9"},
        {"id":"b3","name":"old","type":"external","status":"deleting","purge_at":"2026-12-20"}]})"));
    // The type is trimmed and matched without regard to case, and s3 is another word for object.
    // The region is matched by name in the same loose way.
    EXPECT_EQ(t.run({"bindings", "ls", "--type", " S3", "--region", "EU-1"}), 0) << t.errText();
    // The region list has to be fetched first, because the bindings query takes the region's id
    // and not its name.
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /knative-regions",
                                                 "GET /bindings?knative_region_id=r1&type=object"}));
    // The fake API sends the same reply whatever the query says, so db appears although the filter
    // asks for object. That old is absent is therefore the command's own doing.
    EXPECT_EQ(t.outText(),
              "NAME    TYPE                   REGION   STATUS         PROJECTS             SETTINGS\n"
              "files   object                 eu-1     ready          shop, p2 (staging)   quota_gb=10\n"
              "db      postgres (dedicated)   r9       provisioning   -                    -\n");

    // The group alone lists as `ls` does, without filters.
    test::TestApp group;
    EXPECT_EQ(group.run({"binding"}), 0);
    EXPECT_EQ(group.outText(), t.outText());
    EXPECT_EQ(api.Requests().back().RawQuery, "");

    // The same reply seen from the other side: only the binding in status deleting is listed, with
    // its purge date.
    test::TestApp deleted;
    EXPECT_EQ(deleted.run({"bindings", "ls", "--deleted"}), 0);
    EXPECT_EQ(deleted.outText(), "NAME   TYPE       REGION   STATUS     PURGE AT\n"
                                 "old    external   -        deleting   2026-12-20\n"
                                 "Restore one with `zelk bindings restore NAME` before its purge date.\n");

    test::TestApp json;
    // pg is another word for postgres. Two entries remain of three, so the deleting binding is
    // dropped from JSON output as well as from the table.
    EXPECT_EQ(json.run({"bindings", "ls", "--type", "pg", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(json.outText()).size(), 2u);
    EXPECT_EQ(api.Requests().back().RawQuery, "type=postgres");

    // Earlier runs in this test have already sent requests, so the count is compared with its
    // value before the run and not with zero.
    const size_t before = api.Requests().size();
    test::TestApp bad;
    EXPECT_EQ(bad.run({"bindings", "ls", "--type", "mysql"}), 2);
    EXPECT_NE(bad.errText().find("unknown binding type \"mysql\" (kv, s3/object, postgres or external)"),
              std::string::npos);
    EXPECT_EQ(api.Requests().size(), before);
}

TEST_F(BindingsTest, LsDeletedWithoutAnyShowsTheHeaderOnly) {
    // This reply is a bare array without the "data" wrapper, and the command has to read both
    // forms. Its one binding is ready, so nothing is left to list and the restore hint is not
    // printed either.
    api.On("GET", "/bindings", Reply::json(200, "[" + bindingJSON("b1", "cache", "ready") + "]"));
    EXPECT_EQ(t.run({"bindings", "ls", "--deleted"}), 0);
    EXPECT_EQ(t.outText(), "NAME   TYPE   REGION   STATUS   PURGE AT\n");
}

TEST_F(BindingsTest, TypesInDisplayOrder) {
    // The reply names the types in another order than the table, which must be kv, object,
    // postgres, external. Missing and empty members take several forms here (plans null, [] or
    // absent, max as an empty array where postgres has an object), and each has to end up as "-".
    api.On("GET", "/bindings/types", Reply::json(200, R"({"data":{
        "external":{"env_keys":[],"plans":[]},
        "postgres":{"env_keys":["DATABASE_URL"],"plans":["shared","dedicated"],"defaults":{"storage_gb":1},"max":{"storage_gb":50}},
        "kv":{"env_keys":["REDIS_URL","REDIS_HOST"],"plans":null,"defaults":{"memory_mb":64},"max":[]},
        "object":{"env_keys":["S3_BUCKET"]}},"retention_days":7})"));
    EXPECT_EQ(t.run({"bindings", "types"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "TYPE       PLANS               VARIABLES                  DEFAULTS       MAX\n"
              "kv         -                   REDIS_URL, REDIS_HOST      memory_mb=64   -\n"
              "object     -                   S3_BUCKET                  -              -\n"
              "postgres   shared, dedicated   DATABASE_URL               storage_gb=1   storage_gb=50\n"
              "external   -                   (the keys of its values)   -              -\n"
              "A deleted binding's data is kept 7 days (zelk bindings restore).\n");

    // The days are read as every integer member is: a value no 64-bit integer holds is refused,
    // never printed as the lowest one.
    for (const char* days : {"1e30", "-9223372036854775809"}) {
        // Registering the same method and path again replaces the earlier reply, so each round
        // sees its own number.
        api.On("GET", "/bindings/types", Reply::json(200, std::string(R"({"data":{},"retention_days":)") + days + "}"));
        test::TestApp r;
        EXPECT_EQ(r.run({"bindings", "types", "-o", "json"}), 1);
        EXPECT_EQ(r.outText(), "");
        // The error names the request and the field. 1e30 comes back as 1e+30, while the integer
        // just below the 64-bit minimum is repeated digit for digit.
        EXPECT_EQ(r.errText(), std::string("Error: decode GET /bindings/types: field retention_days: ") +
                                   (days[0] == '1' ? "1e+30" : days) + " does not fit a 64-bit integer\n");
    }
}

TEST_F(BindingsTest, GetByNameInOtherCase) {
    // The name lookup uses this list, and " cache " has to find Cache after trimming and ignoring
    // case. The list entry is also the only reply here that carries attachments.
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[)" +
                                                    bindingJSON("b1", "Cache", "ready",
                                                                R"(,"attachments":[{"id":"a1","binding_id":"b1","project_id":"p1","project":{"id":"p1","name":"shop"},"env_prefix":"C_","environment_id":"e1"}])") +
                                                    "]}"));
    // The status reply brings settings, usage and health but no attachments, so the Projects line
    // can only be filled if the list entry's attachments are carried over.
    api.On("GET", "/bindings/b1/status", Reply::json(200, R"({"data":)" +
        bindingJSON("b1", "Cache", "ready", R"(,"settings":{"memory_mb":128},"env_keys":["REDIS_URL"],"usage_bytes":1536,"usage_measured_at":"2026-12-01","created_at":"2026-11-01")") +
        R"(,"health":{"state":"healthy","message":"ping ok","details":{"used_mb":3,"role":"master"}}})"));
    api.On("GET", "/bindings/b1/usage", Reply::json(200, R"({"data":[{"record_date":"2026-12-01","storage_gb_hours":1.234,"instance_hours":24,"peak_bytes":2048}]})"));
    EXPECT_EQ(t.run({"bindings", "show", " cache ", "--usage", "--days", "7"}), 0) << t.errText();
    // The usage request comes last, so the final recorded query shows that --days was passed on.
    EXPECT_EQ(api.Requests().back().RawQuery, "days=7");
    // Values are shaped for reading: 1536 bytes become 1.5 KiB, 1.234 GB-hours become 1.23, and
    // the health details are sorted by key, so role comes before used_mb although the reply has
    // them the other way round.
    EXPECT_EQ(t.outText(), "Name:             Cache\n"
                           "ID:               b1\n"
                           "Type:             kv\n"
                           "Status:           ready\n"
                           "Settings:         memory_mb=128\n"
                           "Variables:        REDIS_URL\n"
                           "Usage:            1.5 KiB (measured 2026-12-01)\n"
                           "Projects:         shop (C_)\n"
                           "Created:          2026-11-01\n"
                           "Health:           healthy (ping ok)\n"
                           "Health details:   role=master, used_mb=3\n"
                           "\n"
                           "DAY          STORAGE GB-H   INSTANCE H   PEAK\n"
                           "2026-12-01   1.23           24.00        2.0 KiB\n");

    test::TestApp json;
    // An id works in place of a name. Without --usage the --days value has no effect, so 0 is
    // accepted and the output has no usage member.
    EXPECT_EQ(json.run({"bindings", "get", "b1", "-o", "json", "--days", "0"}), 0);
    Json out = Json::parse(json.outText());
    EXPECT_EQ(out["binding"]["attachments"][0]["id"], "a1");
    EXPECT_EQ(out["health"]["state"], "healthy");
    EXPECT_FALSE(out.contains("usage"));

    // An unknown name ends with exit code 4 and leaves stdout empty, so a script never reads a
    // partial record.
    test::TestApp missing;
    EXPECT_EQ(missing.run({"bindings", "get", "nope"}), 4);
    EXPECT_NE(missing.errText().find("binding \"nope\" not found"), std::string::npos);
    EXPECT_EQ(missing.outText(), "");
}

TEST_F(BindingsTest, CreateSettingsFromConfigAndSet) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b1", "cache", "provisioning"))));
    // Settings are layered: --config is the base, --set goes on top, and among repeated --set
    // flags the last wins, so memory_mb goes from 64 to 100 to 128. The comma in tags=a,b does not
    // split the value.
    EXPECT_EQ(t.run({"bindings", "create", "cache", "--type", "redis", "--plan", "shared", "--config",
                     R"({"memory_mb":64,"eviction":"lru"})", "--set", "memory_mb=100", "--set", "memory_mb=128",
                     "--set", "backups=true", "--set", "statement_timeout=15s", "--set", "tags=a,b"}),
              0)
        << t.errText();
    // No --region was given, yet the body carries r1, taken from the region list. redis is sent as
    // kv, and 15s stays a string because it is not an integer.
    EXPECT_EQ(body("POST", "/bindings"), Json::parse(R"({"name":"cache","type":"kv","plan":"shared",
        "knative_region_id":"r1","settings":{"backups":true,"eviction":"lru","memory_mb":128,
        "statement_timeout":"15s","tags":"a,b"}})"));
    // The confirmation goes to stderr and the record to stdout, so the output can be piped without
    // it.
    EXPECT_EQ(t.errText(), "Created binding cache (provisioning).\n");
    EXPECT_EQ(t.outText(), "Name:        cache\n"
                           "ID:          b1\n"
                           "Type:        kv\n"
                           "Status:      provisioning\n"
                           "Variables:   -\n"
                           "Created:     -\n"
                           "Provisioning runs in the background; `zelk bindings get cache` shows when it is ready.\n"
                           "Attach it to a project with `zelk bindings attach cache -p PROJECT`.\n");
}

TEST_F(BindingsTest, CreateExternalFromDotenvValueWins) {
    // The dotenv reader has to skip the comment line, accept a leading export and strip the single
    // quotes around two.
    dir.write("pay.env", "# payments\nA=1\nexport B='two'\n");
    api.On("POST", "/bindings", Reply::json(201, data(R"({"id":"b1","name":"payments","type":"external","status":"ready"})")));
    EXPECT_EQ(t.run({"bindings", "create", "payments", "--type", "external", "--from-file", dir.file("pay.env"),
                     "--value", "A=2", "-o", "json"}),
              0)
        << t.errText();
    // --value overrides the file, so A is 2 and not 1. Values stay strings even when they look
    // like numbers, unlike those given with --set.
    EXPECT_EQ(body("POST", "/bindings"),
              Json::parse(R"({"name":"payments","type":"external","values":{"A":"2","B":"two"}})"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /bindings"}));  // no region lookup
    EXPECT_EQ(Json::parse(t.outText())["binding"]["name"], "payments");
    EXPECT_FALSE(Json::parse(t.outText()).contains("attachment"));
}

TEST_F(BindingsTest, CreateAttachedToAnEnvironment) {
    proj.set("shop");
    // The project id holds a space on purpose: it must be escaped as p%201 in request paths but
    // stay "p 1" in JSON.
    api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p 1","name":"shop","slug":"shop"}]})"));
    api.On("GET", "/projects/p%201/environments/staging", Reply::json(200, data(R"({"name":"staging"})")));
    // Creating with --attach is a single POST to the project's bindings, and it answers with an
    // attachment that holds the new binding inside it, the reverse of a plain create.
    api.On("POST", "/projects/p%201/bindings",
           Reply::json(201, data(R"({"id":"a1","binding_id":"b1","project_id":"p 1","env_prefix":"FILES_",
               "env_names":["FILES_S3_BUCKET","FILES_S3_KEY"],"binding":)" +
                                 bindingJSON("b1", "files", "ready") + "}")));
    EXPECT_EQ(t.run({"bindings", "create", "files", "--type", "s3", "--set", "quota_gb=10", "--attach", "--env",
                     "staging", "--env-prefix", "FILES_"}),
              0)
        << t.errText();
    // The binding's own fields are nested under "binding", while prefix and environment belong to
    // the attachment and stay outside. There is no region id, because the project or environment
    // decides the region.
    EXPECT_EQ(body("POST", "/projects/p%201/bindings"), Json::parse(R"({"binding":{"name":"files","type":"object",
        "settings":{"quota_gb":10}},"env_prefix":"FILES_","environment":"staging"})"));
    EXPECT_EQ(t.errText(), "Created binding files and attached it to shop (staging).\n");
    EXPECT_NE(t.outText().find("Project variables:   FILES_S3_BUCKET, FILES_S3_KEY\n"), std::string::npos)
        << t.outText();
    // The binding is attached already, so the hint on how to attach it must not appear.
    EXPECT_EQ(t.outText().find("Attach it"), std::string::npos);

    // --region with --attach is refused once the project is known, before anything is created.
    test::TestApp region;
    EXPECT_EQ(region.run({"bindings", "create", "x", "--type", "kv", "--attach", "--env", "staging", "--region", "eu-1"}), 2);
    EXPECT_NE(region.errText().find("--attach creates the binding in the region of the project (or of --env); drop --region"),
              std::string::npos);
    // The count is still the one POST of the first run, which shows that the refused command
    // created nothing.
    EXPECT_EQ(api.Count("POST", "/projects/p%201/bindings"), 1);
}

TEST_F(BindingsTest, CreateRefusalsSendNothing) {
    dir.write("a.env", "A=1\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each row is a usage error found from the arguments alone. Some pairs tell near misses apart:
    // [1] is valid JSON but no object while { is not JSON at all, and "Dedicated" fails because
    // plan names, unlike types, are case-sensitive.
    const std::vector<Case> cases = {
        {{"--type", "mysql"}, "unknown binding type \"mysql\""},
        {{}, "required flag(s) \"type\" not set"},
        {{"--type", "kv", "--env-prefix", "orders_", "--attach"}, "--env-prefix \"orders_\": use upper case"},
        {{"--type", "kv", "--env-prefix", "ORDERS_"}, "--env-prefix needs --attach (or set it later with `zelk bindings attach`)"},
        {{"--type", "kv", "--env", "staging"}, "--env needs --attach (or attach it later with `zelk bindings attach --env`)"},
        {{"--type", "postgres", "--plan", "Dedicated"}, "--plan must be shared or dedicated"},
        {{"--type", "kv", "--plan", "dedicated"}, "only postgres bindings have a dedicated plan"},
        {{"--type", "kv", "--config", "[1]"}, "--config must be a JSON object of settings: "},
        {{"--type", "kv", "--config", "{"}, "--config is not valid JSON"},
        {{"--type", "kv", "--set", "novalue"}, "--set \"novalue\" is not KEY=VALUE"},
        {{"--type", "external", "--value", "=x"}, "--value \"=x\" is not KEY=VALUE"},
        {{"--type", "external", "--set", "a=1"}, "an external binding needs its variables: --value KEY=VALUE or --from-file FILE"},
        {{"--type", "kv", "--from-file", dir.file("a.env")}, "--value and --from-file are for external bindings; use --set for settings"},
        {{"--type", "external", "--value", "A=1", "--region", "eu-1"}, "external bindings have no region; drop --region"},
    };
    for (const auto& c : cases) {
        test::TestApp app;
        std::vector<std::string> args = {"bindings", "create", "x"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(app.run(args), 2) << c.err;
        EXPECT_NE(app.errText().find(c.err), std::string::npos) << app.errText();
    }
    // The streamed calls()[0] is evaluated only when the check fails, that is when at least one
    // request exists, so it does not index an empty vector.
    EXPECT_TRUE(api.Requests().empty()) << calls()[0];

    // A missing dotenv file is read before the kind is checked, and ends with its read error.
    test::TestApp missing;
    EXPECT_EQ(missing.run({"bindings", "create", "x", "--type", "kv", "--from-file", dir.file("none.env")}), 1);
    EXPECT_EQ(missing.errText().find("--value and --from-file"), std::string::npos);
}

TEST_F(BindingsTest, CreateWaitsUntilReady) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b1", "db", "provisioning"))));
    // The replies are handed out in turn, one per poll, so the wait needs three polls to reach
    // ready.
    api.OnSeq("GET", "/bindings/b1",
              {Reply::json(200, data(bindingJSON("b1", "db", "provisioning"))),
               Reply::json(200, data(bindingJSON("b1", "db", "configuring"))),
               Reply::json(200, data(bindingJSON("b1", "db", "ready", R"(,"env_keys":["DATABASE_URL"])")))});
    // A timeout of 0 does not end the wait at once: the command polls on through all three replies
    // and succeeds.
    EXPECT_EQ(t.run({"bindings", "create", "db", "--type", "kv", "--wait", "--timeout", "0"}), 0) << t.errText();
    // Progress is printed for the statuses that are still pending; reaching ready adds no line, as
    // the record itself shows it.
    EXPECT_EQ(t.errText(), "Created binding db (provisioning).\n"
                           "binding db: provisioning\n"
                           "binding db: configuring\n");
    // The printed record has to be the one from the last poll, since the reply to the create still
    // said provisioning.
    EXPECT_NE(t.outText().find("Status:      ready\n"), std::string::npos) << t.outText();
    EXPECT_EQ(t.outText().find("Provisioning runs"), std::string::npos);

    // Already ready: no wait request and no progress.
    api.Reset();
    // Reset also drops the registered replies, so the region list has to be set up again before
    // the next run.
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b2", "kv2", "ready"))));
    test::TestApp ready;
    EXPECT_EQ(ready.run({"bindings", "create", "kv2", "--type", "kv", "--wait"}), 0);
    EXPECT_EQ(ready.errText(), "Created binding kv2 (ready).\n");
    EXPECT_EQ(api.Count("GET", "/bindings/b2"), 0);
}

TEST_F(BindingsTest, CreateWaitFailsOnError) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b1", "db", "provisioning"))));
    api.On("GET", "/bindings/b1",
           Reply::json(200, data(bindingJSON("b1", "db", "error", R"(,"status_message":"no capacity")"))));
    // A status of error ends the wait with exit code 6 and passes on the server's status_message.
    // Nothing is printed on stdout, although the create itself succeeded.
    EXPECT_EQ(t.run({"bindings", "create", "db", "--type", "kv", "--wait"}), 6);
    EXPECT_NE(t.errText().find("Error: binding db failed: no capacity\n"), std::string::npos) << t.errText();
    EXPECT_EQ(t.outText(), "");
}

TEST_F(BindingsTest, CreateWaitStoppedIsNoTimeout) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b1", "db", "provisioning"))));
    // The status never leaves provisioning, so the polling goes on until the stop request ends it.
    api.On("GET", "/bindings/b1", Reply::json(200, data(bindingJSON("b1", "db", "provisioning"))));
    // A short interval lets the second poll, which the helper thread waits for, come quickly.
    t.app->PollInterval = 10ms;
    std::stop_source stop;
    // Stopping only after two polls makes sure the command is already inside its wait loop. The
    // thread is declared after the stop source, so at the end of the test it is joined before the
    // source it refers to is destroyed.
    std::jthread interrupt([&] {
        while (api.Count("GET", "/bindings/b1") < 2) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // An interrupt gives exit code 1 and a cancellation message, so callers can tell it from a
    // timeout, which gives 7.
    EXPECT_EQ(test::runStoppable(t, {"bindings", "create", "db", "--type", "kv", "--wait"}, stop.get_token()), 1);
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos) << t.errText();
    EXPECT_NE(t.errText().find("Error: context canceled\n"), std::string::npos) << t.errText();
}

TEST_F(BindingsTest, CreateWaitTimesOut) {
    api.On("GET", "/knative-regions", Reply::json(200, kRegions));
    api.On("POST", "/bindings", Reply::json(201, data(bindingJSON("b1", "db", "provisioning"))));
    api.On("GET", "/bindings/b1", Reply::json(200, data(bindingJSON("b1", "db", "provisioning"))));
    // The binding stays in provisioning, so only the deadline can end this run. The message
    // repeats the duration and the last status seen, which tells the user how far it got.
    EXPECT_EQ(t.run({"bindings", "create", "db", "--type", "kv", "--wait", "--timeout", "300ms"}), 7);
    EXPECT_NE(t.errText().find("timed out after 300ms waiting for binding db (last status: provisioning)"),
              std::string::npos)
        << t.errText();
}

TEST_F(BindingsTest, Update) {
    // Two bindings share the name, and the one being deleted comes first. The lookup has to pass
    // over it, or the PATCH would go to b1.
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[)" + bindingJSON("b1", "cache", "deleting") + "," +
                                                    bindingJSON("b2", "cache", "ready") + "]}"));
    api.On("PATCH", "/bindings/b2", Reply::json(200, data(bindingJSON("b2", "cache", "ready", R"(,"settings":{"memory_mb":256})"))));
    EXPECT_EQ(t.run({"bindings", "set", "cache", "--set", "memory_mb=256"}), 0) << t.errText();
    // Only the changed setting is sent, not the whole record.
    EXPECT_EQ(body("PATCH", "/bindings/b2"), Json::parse(R"({"settings":{"memory_mb":256}})"));
    EXPECT_EQ(t.errText(), "Updated binding cache.\n");
    EXPECT_NE(t.outText().find("Settings:    memory_mb=256\n"), std::string::npos) << t.outText();

    api.Reset();
    // With nothing to change the command stops before it looks up the name, so no request is sent.
    test::TestApp none;
    EXPECT_EQ(none.run({"bindings", "update", "cache"}), 2);
    EXPECT_NE(none.errText().find("give --set, --config, --value or --from-file"), std::string::npos);
    EXPECT_TRUE(api.Requests().empty());

    api.On("GET", "/bindings", Reply::json(200, "[" + bindingJSON("b2", "cache", "ready") + "]"));
    test::TestApp values;
    // Whether --value is allowed depends on the binding's type, which is known only after the
    // lookup. This refusal therefore comes after the GET but before any PATCH.
    EXPECT_EQ(values.run({"bindings", "update", "cache", "--value", "A=1"}), 2);
    EXPECT_NE(values.errText().find("cache is a kv binding: only external bindings have values"), std::string::npos);
    EXPECT_EQ(api.Count("PATCH", "/bindings/b2"), 0);
}

}  // namespace
}  // namespace zelk
