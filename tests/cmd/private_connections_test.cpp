// zelk private-connections: the list and its environment column, the roads of add (checks,
// link and password sources, the trace), status summaries and removal.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the private-connections commands for project p1 and checks what they print, what they
// refuse and what they send. The fixture serves a list of two connections, and commands that take
// a reference find their connection in it by name, resource name or id. Adding posts a body
// assembled from flags, files, standard input or a prompt, and the answer to that post supplies
// the printed summary. A test that needs another answer registers the same path again, and the new
// reply holds for the rest of that test.
const char* kOrders = R"({"id":"c1","project_id":"p1","name":"orders","resource_name":"pc-orders","env_prefix":"ORDERS_",
    "routing_key":"orders-db","port":5432,"sslmode":"require","link_kind":"Link","host":"orders-db.local",
    "secret_name":"pc-orders-env","env_names":["ORDERS_DATABASE_URL","ORDERS_PGHOST"]})";
// Carries an environment id with a blank name, an empty sslmode and no variables, which brings out
// the fallbacks of the table: the id is shown as the environment, sslmode stays blank and the
// variables become a dash.
const char* kStagingConn = R"({"id":"c2","name":"audit","resource_name":"pc-audit","routing_key":"audit-db","port":6543,
    "sslmode":"","host":"audit.local","secret_name":"s","env_names":[],"environment_id":"e1","environment":""})";

class PrivateConnectionsTest : public test::ObsTest {
protected:
    void SetUp() override {
        ObsTest::SetUp();
        api.On("GET", "/projects/p1/private-connections",
               Reply::json(200, std::string(R"({"data":[)") + kOrders + "," + kStagingConn + "]}"));
        api.On("GET", "/projects/p1/environments/staging", Reply::json(200, R"({"data":{"name":"staging"}})"));
        // The env_synced flag stands beside data, not inside it. It decides the closing sentence
        // of add: with true the running workload rolls onto its variables, without it they come
        // with the next deploy.
        api.On("POST", "/projects/p1/private-connections",
               Reply::json(201, std::string(R"({"data":)") + kOrders + R"(,"env_synced":true})"));
    }
    // The fixed part is 11 entries long, so the extra arguments begin at index 11, which a check
    // in the refusal test relies on. A --link among the extras overrides the one given here. The
    // blanks around orders are there to show that the name is sent trimmed.
    std::vector<std::string> addArgs(std::vector<std::string> more) {
        std::vector<std::string> args = {"private-connections", "add", " orders ", "--routing-key", "orders-db",
                                         "--link", "kind: Link", "--database", "orders", "--username", "app"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

}  // namespace

TEST_F(PrivateConnectionsTest, List) {
    auto t = app();
    ASSERT_EQ(t->run({"pconn"}), 0) << t->errText();
    // The first connection has no environment id and is shown as production.
    EXPECT_EQ(t->outText(),
              "NAME     ENVIRONMENT   HOST              PORT   ROUTING KEY   SSLMODE   VARIABLES\n"
              "orders   production    orders-db.local   5432   orders-db     require   ORDERS_DATABASE_URL, ORDERS_PGHOST\n"
              "audit    e1            audit.local       6543   audit-db                -\n");
    auto j = app();
    ASSERT_EQ(j->run({"private-connections", "ls", "-o", "json"}), 0);
    auto out = J(j->outText());
    // The word production belongs to the table only; the JSON keeps the record as it was served
    // and adds no environment key.
    EXPECT_FALSE(out[0].contains("environment"));
    EXPECT_EQ(out[1]["environment_id"], "e1");

    api.On("GET", "/projects/p1/private-connections", Reply::json(200, R"({"data":[]})"));
    auto env = app();
    ASSERT_EQ(env->run({"private-connection", "list", "--env", "staging"}), 0) << env->errText();
    // The environment is sent by its name, and the empty-list sentence repeats it.
    EXPECT_EQ(api.Last().Params("environment"), std::vector<std::string>{"staging"});
    EXPECT_EQ(env->outText(),
              "NAME   ENVIRONMENT   HOST   PORT   ROUTING KEY   SSLMODE   VARIABLES\n"
              "No private connections on shop (staging).\n");
    auto j2 = app();
    ASSERT_EQ(j2->run({"pconn", "-o", "json"}), 0);
    EXPECT_EQ(j2->outText(), "[]\n");
}

TEST_F(PrivateConnectionsTest, AddRefusesBeforeReadingOrSending) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
        bool terminal = false;
    };
    const std::string link = "@" + dir.file("absent.yaml");  // never read: the checks come first
    const Case cases[] = {
        {{"private-connections", "add", "x", "--routing-key", "k", "--link", link, "--database", "d", "--password", "p"},
         "--routing-key, --link, --database and --username are required"},
        {addArgs({"--password", "p", "--password-stdin"}), "--password and --password-stdin exclude each other"},
        {addArgs({}), "pass the password with --password-stdin (or --password)"},
        {addArgs({"--password-stdin"}), "no value for the database password: pass the database password=VALUE or pipe "
                                        "the value to stdin"},
        {addArgs({}), "empty value for the database password", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // Piped text alone is not taken as a password: the case without flags and without a
        // terminal is refused although hunter2 waits on the input.
        auto t = app("hunter2\n");
        // A bare line ending counts as no value once it is stripped. The size is tested first
        // because two of the argument lists without extras have just 11 entries, so index 11 would
        // be out of range.
        if (c.args.size() > 11 && c.args[11] == "--password-stdin") t->setInput("\r\n");
        t->terminal = c.terminal;
        // Queues an empty answer for the password prompt, which only the case with a terminal
        // reaches.
        t->secrets.push_back("");
        EXPECT_EQ(t->run(c.args), 2);
        EXPECT_EQ(t->errText(), std::string("Error: ") + c.err + "\n");
    }
    // None of the five runs sent a request, not even to look up the project.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(PrivateConnectionsTest, AddReadsLinkAndPassword) {
    dir.write("link.yaml", "apiVersion: skupper.io/v2alpha1\nkind: AccessToken\n");
    struct Case {
        const char* name;
        std::vector<std::string> more;
        std::string input;
        bool terminal;
        std::string link, password;
    };
    // The two inputs are treated differently. A password from stdin loses its line ending, CR LF
    // included, while a link keeps its own, both from a file and from stdin. On a terminal the
    // prompt is used even with --password-stdin, and the input is left unread. A password given as
    // a flag keeps its blanks.
    const Case cases[] = {
        {"piped with CR LF", {"--password-stdin"}, "s3cret\r\n", false, "kind: Link", "s3cret"},
        {"prompt on a terminal", {"--password-stdin"}, "never read\n", true, "kind: Link", "from prompt"},
        {"prompt without the flag", {}, "", true, "kind: Link", "from prompt"},
        {"flag value as it is", {"--password", " p w "}, "", false, "kind: Link", " p w "},
        {"link from a file", {"--link", "@" + dir.file("link.yaml"), "--password", "p"}, "", false,
         "apiVersion: skupper.io/v2alpha1\nkind: AccessToken\n", "p"},
        {"link from stdin", {"--link", "-", "--password", "p"}, "kind: Link\r\n", false, "kind: Link\r\n", "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = app(c.input);
        t->terminal = c.terminal;
        // The secret is queued in each case but is used only by those that prompt, as the prompt
        // count at the end checks.
        t->secrets.push_back("from prompt");
        ASSERT_EQ(t->run(addArgs(c.more)), 0) << t->errText();
        auto body = J(api.Last().Body);
        EXPECT_EQ(body["link_token"], c.link);
        EXPECT_EQ(body["password"], c.password);
        EXPECT_EQ(body["name"], "orders");
        // Options that were not given are left out of the body, not sent as zero or as an empty
        // string.
        EXPECT_FALSE(body.contains("port"));
        EXPECT_FALSE(body.contains("sslmode"));
        EXPECT_FALSE(body.contains("environment"));
        EXPECT_EQ(t->prompts.size(), c.password == "from prompt" ? 1u : 0u);
    }
}

TEST_F(PrivateConnectionsTest, AddPrintsAndTracesNoCredential) {
    auto t = app();
    // The debug trace goes to the error output, so that is where the password and the link text
    // are searched for below, although both are part of the request body.
    ASSERT_EQ(t->run(addArgs({"--password", "pw-XYZ", "--env", "staging", "--port", "6543", "--sslmode", "verify-full",
                              "--env-prefix", "ORDERS_", "--debug"})),
              0)
        << t->errText();
    auto body = J(api.Last().Body);
    EXPECT_EQ(body["environment"], "staging");
    EXPECT_EQ(body["port"], 6543);
    EXPECT_EQ(body["sslmode"], "verify-full");
    EXPECT_EQ(t->errText().find("pw-XYZ"), std::string::npos);
    EXPECT_EQ(t->errText().find("kind: Link"), std::string::npos);
    // The environment in this sentence comes from the --env flag, while the summary below says
    // production because the answer carries no environment id.
    EXPECT_NE(t->errText().find(
                  "Connected shop (staging) to orders; the running workload rolls onto its variables.\n"),
              std::string::npos);
    EXPECT_EQ(t->outText(),
              "Name:          orders\n"
              "Environment:   production\n"
              "Host:          orders-db.local:5432\n"
              "Routing key:   orders-db\n"
              "SSL mode:      require\n"
              "Secret:        pc-orders-env\n"
              "Variables:     ORDERS_DATABASE_URL, ORDERS_PGHOST\n");

    // This answer has another name and no env_synced. The sentence then says audit although orders
    // was asked for, so the name is taken from the answer.
    api.On("POST", "/projects/p1/private-connections",
           Reply::json(201, std::string(R"({"data":)") + kStagingConn + "}"));
    auto later = app();
    ASSERT_EQ(later->run(addArgs({"--password", "p"})), 0);
    EXPECT_EQ(later->errText(), "Connected shop to audit; the next deploy gives the workload its variables.\n");

    // The error code in the body is turned into a message that names the environment from the
    // flag, with exit code 4.
    api.On("POST", "/projects/p1/private-connections", Reply::json(404, R"({"code":"environment_not_found"})"));
    auto gone = app();
    EXPECT_EQ(gone->run(addArgs({"--password", "p", "--env", "staging"})), 4);
    EXPECT_EQ(gone->errText(), "Error: environment \"staging\" not found\n");
}

TEST_F(PrivateConnectionsTest, StatusSummaries) {
    struct Case {
        const char* status;
        std::string lines;
    };
    // A status that is not text, is blank or is absent becomes a dash, unless there is a message:
    // then the status stays empty and ": m" is left. Link and listener have a line even when null
    // or absent, the access token only when its key is present. That label is 13 characters long
    // against 12 for the longest otherwise, so the values move from column 15 to 16.
    const Case cases[] = {
        {R"({"state":"ready","link":{"status":"Ready"},"listener":{"status":"Pending","message":"no connector"}})",
         "State:         ready\nLink:          Ready\nListener:      Pending: no connector\n"},
        {R"({"state":"","link":{"status":3},"listener":{"message":"m"},"access_token":{}})",
         "State:          \nLink:           -\nListener:       : m\nAccess token:   -\n"},
        {R"({"state":"x","link":null,"access_token":{"status":" "}})",
         "State:          x\nLink:           -\nListener:       -\nAccess token:   -\n"},
    };
    for (const auto& c : cases) {
        // Replaces the answer of the previous case. The last one stays registered, which is why
        // the JSON run after the loop reads the state x.
        api.On("GET", "/projects/p1/private-connections/c1/status",
               Reply::json(200, std::string(R"({"data":)") + kOrders + R"(,"status":)" + c.status + "}"));
        auto t = app();
        ASSERT_EQ(t->run({"pconn", "status", "pc-orders"}), 0) << t->errText();
        // Cuts off the connection summary and compares the rest to the end, so an extra line would
        // fail too.
        EXPECT_EQ(t->outText().substr(t->outText().find("State:")), c.lines);
    }
    auto j = app();
    ASSERT_EQ(j->run({"pconn", "status", "orders", "-o", "json"}), 0);
    auto out = J(j->outText());
    EXPECT_EQ(out["connection"]["id"], "c1");
    EXPECT_EQ(out["status"]["state"], "x");

    auto untrimmed = app();
    // A reference is matched as it stands, unlike the name given to add, which is trimmed.
    EXPECT_EQ(untrimmed->run({"pconn", "status", " orders"}), 4);
    EXPECT_EQ(untrimmed->errText(), "Error: private connection \" orders\" not found\n");
}

TEST_F(PrivateConnectionsTest, Remove) {
    api.On("DELETE", "/projects/p1/private-connections/c2", Reply::json(204, ""));
    auto t = app();
    ASSERT_EQ(t->run({"pconn", "rm", "audit", "-o", "json", "--yes", "--env", "staging"}), 0) << t->errText();
    // The JSON reports the environment of the record, e1, while the sentence on the error output
    // uses the name from --env.
    EXPECT_EQ(J(t->outText()), J(R"({"removed":true,"name":"audit","environment":"e1"})"));
    EXPECT_EQ(t->errText(), "Removed audit from shop (staging).\n");

    auto table = app("y\n");
    table->terminal = true;
    ASSERT_EQ(table->run({"pconn", "delete", "c2"}), 0);
    EXPECT_EQ(table->outText(), "");
    // The question ends without a line break, so the result follows it on the same line.
    EXPECT_EQ(table->errText(), "Remove the private connection audit of shop [y/N] Removed audit from shop.\n");

    auto batch = app();
    EXPECT_EQ(batch->run({"pconn", "remove", "audit"}), 2);
    // The two confirmed runs sent one DELETE each; the refused one sent none.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/private-connections/c2"), 2);
}
