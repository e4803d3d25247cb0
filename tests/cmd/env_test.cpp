// zelk env and zelk secret-stores against the fake API.
#include <gtest/gtest.h>

#include "cmd/env/env.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;

namespace {

// Runs the env and secret-stores commands through a TestApp and compares the exit code, both
// output streams and the requests recorded by the fake API. The fixture answers for one project,
// shop (p1), and a test replaces a reply by registering its route again before the next run. A
// command gets a fresh TestApp for its streams, but the fake API lives for the whole test, so its
// request log grows from run to run until Reset. Checks on the last request or on a count
// therefore depend on the order of the runs.
const char* kEnvShop = R"({"id":"p1","name":"shop","config":{"env_vars":{"A":"1","LONGER":"abcdef","SHORT":"abcd","E":""},
    "secret_env_keys":["S"]}})";

// Gives the tests a project with four plain variables and one secret key, S, and no deployments. A
// test that needs a live version, secrets with details or stores adds those routes itself.
class EnvTest : public test::LoggedInTest {
protected:
    // With shop selected here, the commands in the tests need no project argument.
    EnvTest() { proj.set("shop"); }

    void SetUp() override {
        // The list reply already carries the whole config, and env set builds its update from it:
        // the first test sees a PUT with no GET of the single project before it.
        api.On("GET", "/projects", Reply::json(200, std::string(R"({"data":[)") + kEnvShop + "]}"));
        api.On("GET", "/projects/p1", Reply::json(200, std::string(R"({"data":)") + kEnvShop + "}"));
        // The PUT answers with the unchanged project, so what a command wrote can be checked only
        // in the request body, not in the reply.
        api.On("PUT", "/projects/p1", Reply::json(200, std::string(R"({"data":)") + kEnvShop + "}"));
        // The wildcard answers for whichever secret name is written, which is how K and L can both
        // be stored in one run.
        api.On("PUT", "/projects/p1/secrets/*", Reply::json(200, R"({"data":{"name":"K"}})"));
        // With no deployment there is no live version to roll out, so env set without --no-deploy
        // ends with redeployed false. RedeploysTheLiveVersion replaces this reply.
        api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    }
    // Renders each request as "METHOD path body", leaving the body out when it is empty. The
    // project lookup by list is skipped as noise; a GET of /projects/p1 is kept, because its place
    // in the order is part of what is tested.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests())
            if (!(r.Method == "GET" && r.Path == "/projects"))
                out.push_back(r.Method + " " + r.Path + (r.Body.empty() ? "" : " " + r.Body));
        return out;
    }
};

}  // namespace

TEST_F(EnvTest, SetMovesAndReports) {
    test::TestApp t;
    // S is a secret key in the fixture, so giving it a plain value has to do two things in one
    // PUT: add S to env_vars and send S as "" in secret_env_vars, which drops the secret. The
    // whole env_vars map is resent with the untouched A, E, LONGER and SHORT. The blanks around x
    // are part of the value and stay.
    EXPECT_EQ(t.run({"env", "set", "S=plain", "NEW= x ", "--no-deploy"}), 0) << t.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           R"(PUT /projects/p1 {"config":{"env_vars":{"A":"1","E":"","LONGER":"abcdef","NEW":" x ","S":"plain","SHORT":"abcd"},"secret_env_vars":{"S":""}},"config_message":"zelk env set: NEW, S"})"}));
    EXPECT_EQ(t.errText(), "Secret variables removed: S\nVariables set: NEW\nSaved; the next deployment picks it up.\n");

    // Empties the request log so that calls() shows the next run alone; SetUp then registers the
    // routes again.
    api.Reset();
    SetUp();
    test::TempDir d;
    d.write("s.env", "K=from-file\nL=two\n");
    test::TestApp s;
    // K is in both the file and the arguments, and the argument wins: "arg" is sent, not
    // "from-file". Secrets go out as one PUT per name, and the two GETs after them look for a live
    // version to redeploy.
    EXPECT_EQ(s.run({"env", "set", "--secret", "--from-file", d.file("s.env"), "K=arg", "-q", "-o", "json"}), 0)
        << s.errText();
    EXPECT_EQ(calls(), (std::vector<std::string>{R"(PUT /projects/p1/secrets/K {"value":"arg"})",
                                                 R"(PUT /projects/p1/secrets/L {"value":"two"})", "GET /projects/p1",
                                                 "GET /projects/p1/deployments"}));
    EXPECT_EQ(s.errText(), "");
    EXPECT_EQ(Json::parse(s.outText())["redeployed"], false);

    // With a bare name the value comes from stdin, less its final newline, and the blanks around
    // the name are trimmed. The check takes the last PUT for K, since the log still holds the one
    // from the run above.
    test::TestApp piped("hush\n");
    EXPECT_EQ(piped.run({"env", "set", "--secret", " K ", "--no-deploy"}), 0) << piped.errText();
    EXPECT_EQ(api.Requests("PUT", "/projects/p1/secrets/K").back().Body, R"({"value":"hush"})");
}

// These mistakes can be seen from the arguments and stdin alone, so they end with exit code 2
// before even the project lookup.
TEST_F(EnvTest, SetRefusesBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        // The whole of stderr, compared exactly.
        std::string err;
    };
    const Case cases[] = {
        {{"env", "set", "K"}, "", "Error: \"K\" is not KEY=VALUE\n"},
        {{"env", "set"}, "", "Error: give at least one KEY=VALUE (or --from-file)\n"},
        {{"env", "set", "--secret", "K"}, "", "Error: no value for K: pass K=VALUE or pipe the value to stdin\n"},
        {{"env", "set", "1A=x"}, "", "Error: invalid variable name \"1A\": use letters, digits and _ and do not start "
                                     "with a digit\n"},
        {{"env", "set", "--secret", "A="}, "",
         "Error: empty value for secret A: a secret needs a value (zelk env unset A removes it)\n"},
        {{"env", "ref", "A", "store"}, "", "Error: \"store\" is not STORE:PATH[#KEY]\n"},
        {{"env", "ref", "PORT", "s:p"}, "", "Error: PORT is set by Zelk and cannot be changed\n"},
    };
    for (const auto& c : cases) {
        test::TestApp t(c.input);
        EXPECT_EQ(t.run(c.args), 2) << c.args.back();
        EXPECT_EQ(t.errText(), c.err);
    }
    // Checked once after the loop: the log is shared by the cases, so one request from one of them
    // is enough to fail here.
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(EnvTest, UnsetNothingAndTheLimits) {
    test::TestApp t;
    EXPECT_EQ(t.run({"env", "unset", "NOPE", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Nothing changed.\n");
    auto out = Json::parse(t.outText());
    EXPECT_EQ(out["changed"], false);
    // Four plain variables and the secret S make five; the JSON output lists them even when
    // nothing changed.
    EXPECT_EQ(out["variables"].size(), 5u);
    test::TestApp table;
    EXPECT_EQ(table.run({"env", "rm", "NOPE"}), 0);
    EXPECT_EQ(table.outText(), "");

    test::TestApp big;
    // One byte more than 32 KiB (32768 + 1). The error reads like a 422 reply and has exit code 5,
    // yet no PUT for K is recorded: the command refuses the value before sending it.
    big.setInput(std::string(32769, 'x'));
    EXPECT_EQ(big.run({"env", "set", "--secret", "K"}), 5);
    EXPECT_EQ(big.errText().rfind("Error: PUT /projects/p1/secrets: 422 the secret variables cannot be stored\n", 0), 0u)
        << big.errText();
    EXPECT_EQ(api.Count("PUT", "/projects/p1/secrets/K"), 0);
}

TEST_F(EnvTest, RedeploysTheLiveVersion) {
    // An active deployment of v2 makes env set redeploy: it posts to deploy, gets d2 back as
    // pending, then reads d2 until it is active.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d1","status":"active","version":{"id":"v2","label":"v2"}}]})"));
    api.On("GET", "/projects/p1/versions", Reply::json(200, R"({"data":[{"id":"v2","number":2,"build_status":"ready"}]})"));
    api.On("POST", "/projects/p1/deploy", Reply::json(201, R"({"data":{"id":"d2","status":"pending"}})"));
    api.On("GET", "/projects/p1/deployments/d2", Reply::json(200, R"({"data":{"id":"d2","status":"active"}})"));
    test::TestApp t;
    // Keeps the wait between two status reads short, so the test does not sit through the normal
    // polling pause.
    t.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(t.run({"env", "set", "A=2"}), 0) << t.errText();
    EXPECT_EQ(api.Count("POST", "/projects/p1/deploy"), 1);
    EXPECT_TRUE(t.errText().starts_with("Variables set: A\nDeploying v2 of shop\n")) << t.errText();
}

TEST_F(EnvTest, ListMasksAndNotes) {
    // S is both a secret key of the project and an entry here, and must give one row. Its
    // stored_in value and the failed sync of X each bring up a note under the table.
    // can_view_values is false for the --reveal run below.
    api.On("GET", "/projects/p1/secrets", Reply::json(200, R"({"data":[
        {"name":"S","stored_in":"database","updated_at":"2026-01-02T03:04:05Z","updated_by":{"id":7,"name":"ana"}},
        {"name":"X","source":"external","reference":{"store_id":"s1","store_name":"vault-prod","path":"apps/orders","key":"pw"},
         "sync":{"status":"failed","message":"denied"}}],"can_view_values":false})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"env"}), 0) << t.errText();
    // Four characters or fewer are masked whole ("abcd" gives ****), while "abcdef" keeps its
    // first two. The stars do not follow the length, and an empty value stays blank, so it can be
    // told from a masked one.
    EXPECT_EQ(t.outText(),
              "NAME     VALUE            SECRET   SOURCE                               UPDATED\n"
              "A        ****                      -                                    -\n"
              "E                                  -                                    -\n"
              "LONGER   ab******                  -                                    -\n"
              "S        (write-only)     yes      database                             2026-01-02T03:04:05Z by ana\n"
              "SHORT    ****                      -                                    -\n"
              "X        (in the store)   yes      vault-prod:apps/orders#pw (failed)   -\n"
              "Values are masked; --show-values prints them.\n"
              "\"database\": a value written before pass-through, still in Zelk's database until `php artisan "
              "secrets:move-to-region` moves it.\n"
              "A reference did not sync: `zelk env ls -o json` shows the store's message; `zelk env sync` tries again.\n");

    test::TestApp shown;
    EXPECT_EQ(shown.run({"env", "ls", "--show-values"}), 0);
    EXPECT_NE(shown.outText().find("LONGER   abcdef "), std::string::npos) << shown.outText();
    EXPECT_EQ(shown.outText().find("masked"), std::string::npos);

    // The refusal follows from can_view_values, with exit code 3, and the value of S must not be
    // requested at all.
    test::TestApp reveal;
    EXPECT_EQ(reveal.run({"env", "ls", "--reveal"}), 3);
    EXPECT_EQ(api.Count("GET", "/projects/p1/secrets/S/value"), 0);
}

TEST_F(EnvTest, RefAndSync) {
    api.On("GET", "/secret-stores", Reply::json(200, R"({"data":[{"id":"s1","name":"vault-prod","provider":"vault"}]})"));
    api.On("PUT", "/projects/p1/secrets/DB", Reply::json(200, R"({"data":{"name":"DB","source":"external",
        "reference":{"store_id":"s1","store_name":"vault-prod","path":"apps/orders","key":"pw"}}})"));
    test::TestApp t;
    // The reference splits into store, path and key at ":" and "#". The store is matched without
    // regard to case and sent by its id, s1; the message prints the name as the store spells it.
    EXPECT_EQ(t.run({"env", "ref", " DB ", "Vault-Prod:apps/orders#pw", "--no-deploy"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"reference":{"store_id":"s1","path":"apps/orders","key":"pw"}})");
    EXPECT_EQ(t.errText(), "DB refers to vault-prod:apps/orders#pw\nSaved; the next deployment picks it up.\n");

    // S has no reference, so sync leaves it out of the table. DB lacks a store name and a sync
    // status, which fall back to the store's id and "pending".
    api.On("POST", "/projects/p1/secrets/refresh", Reply::json(200, R"({"data":[{"name":"S"},
        {"name":"DB","source":"external","reference":{"store_id":"s1","path":"p"}}]})"));
    test::TestApp s;
    EXPECT_EQ(s.run({"env", "sync"}), 0) << s.errText();
    EXPECT_EQ(s.outText(), "NAME   REFERENCE   STATUS    LAST SYNC   MESSAGE\n"
                           "DB     s1:p        pending   -           -\n");
    api.On("POST", "/projects/p1/secrets/refresh", Reply::json(200, R"({"data":[{"name":"S"}]})"));
    test::TestApp none;
    EXPECT_EQ(none.run({"env", "sync", "-o", "json"}), 0);
    // With no references left the JSON output is null, not an empty list.
    EXPECT_EQ(none.outText(), "null\n");
    api.On("POST", "/projects/p1/secrets/refresh", Reply::json(404, "{}"));
    test::TestApp old;
    EXPECT_EQ(old.run({"env", "sync"}), 1);
    EXPECT_EQ(old.errText(), "Error: this Zelk API has no secret stores\n");
}

TEST_F(EnvTest, SecretStores) {
    // The stores and the regions of vault-prod arrive out of order, and the table sorts both. The
    // aws store has no references or regions, shown as 0 and "-".
    api.On("GET", "/secret-stores", Reply::json(200, R"({"data":[{"id":"s2","name":"vault-prod","provider":"vault",
        "auth":"jwt","references":3,"regions":{"r2":{"status":"ready"},"r1":{"status":"error"}}},
        {"id":"s1","name":"aws","provider":"aws","auth":"irsa","settings":[]}]})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"secret-stores"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "NAME         PROVIDER   AUTH   REFERENCES   REGIONS              ID\n"
                           "aws          aws        irsa   0            -                    s1\n"
                           "vault-prod   vault      jwt    3            r1 error, r2 ready   s2\n");

    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    api.On("GET", "/secret-stores/s2/trust", Reply::json(200, R"({"data":{"region":{"id":"r1","name":"eu-1"},
        "issuer":"https://oidc.eu-1","publicly_reachable":false,"pem_keys":["-----BEGIN-----\nAAA\n"],
        "namespace":"ns","service_account":"sa","subject":"system:sa","jwks":{"keys":[]}}})"));
    test::TestApp tr;
    EXPECT_EQ(tr.run({"secret-store", "trust", "vault-prod", "--region", "eu-1"}), 0) << tr.errText();
    // The region is given by name but queried by id, so eu-1 must first be looked up among the
    // regions.
    EXPECT_EQ(api.Last().RawQuery, "region_id=r1");
    // A false flag prints as a blank cell, while a missing text prints "-". The key text ends in a
    // newline, which leaves a last line holding just the indent.
    EXPECT_EQ(tr.outText(),
              "Store:                vault-prod (vault, jwt)\n"
              "Region:               eu-1\n"
              "Issuer:               https://oidc.eu-1\n"
              "Publicly reachable:   \n"
              "JWKS URI:             -\n"
              "Namespace:            ns\n"
              "Service account:      sa\n"
              "Subject:              system:sa\n"
              "Audience:             -\n"
              "External Secrets:     -\n"
              "\n"
              "The issuer is not reachable from outside the cluster: AWS and Azure cannot use it as it is;\n"
              "GCP takes the keys uploaded, Vault / OpenBao JWT auth takes them as jwt_validation_pubkeys.\n"
              "\n"
              "Public keys of the issuer (PEM):\n"
              "  -----BEGIN-----\n"
              "  AAA\n"
              "  \n");

    api.On("GET", "/secret-stores", Reply::json(200, R"({"data":[]})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"secret-stores", "ls"}), 0);
    EXPECT_EQ(empty.outText(), "NAME   PROVIDER   AUTH   REFERENCES   REGIONS   ID\n"
                               "No secret stores yet: register one in Settings \u2192 Secret stores.\n");
    // A 404 on the list itself means that the API does not know the route, which is reported
    // differently from an empty list.
    api.On("GET", "/secret-stores", Reply::json(404, "{}"));
    test::TestApp old;
    EXPECT_EQ(old.run({"secret-stores", "ls"}), 1);
    EXPECT_EQ(old.errText(), "Error: this Zelk API has no secret stores\n");
}
