// Variable changes with the fewest requests, the secret limits, the merged listing, secret
// references and secret stores.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/env/env.hpp"
#include "api/errors.hpp"
#include "api/secrets/secret_stores.hpp"
#include "api/secrets/secrets.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// The config is pasted in as raw JSON, and the record is parsed without the data envelope that the
// server's replies carry.
api::Project project(const std::string& config) {
    return Json::parse(R"({"id":"p1","name":"shop","config":)" + config + "}").get<api::Project>();
}

// Registers replies under which the changes to project p1 succeed, so a test overrides just the
// route it wants to fail. A route registered for one exact secret takes precedence over the
// wildcard ones. The project replies carry an empty config, so what ApplyEnv reports must come
// from the project passed in and the changes asked for.
struct EnvFixture : test::ApiFixture {
    EnvFixture() : ApiFixture(Once) {
        api.On("PUT", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
        api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1","name":"shop","config":{}}})"));
        api.On("PUT", "/projects/p1/secrets/*", Reply::json(200, R"({"data":{"name":"X"}})"));
        api.On("DELETE", "/projects/p1/secrets/*", Reply::json(200, R"({"requires_deploy":true})"));
    }
    // Turns the recorded requests into lines such as "GET /projects/p1", in the order they were
    // sent, with the body appended when there is one. Comparing the whole list therefore checks
    // the count, the order and the content at once.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : api.Requests()) out.push_back(r.Method + " " + r.Path + (r.Body.empty() ? "" : " " + r.Body));
        return out;
    }
};

// A and B are plain, S and T are secret. Secrets appear by name alone, since the configuration
// does not carry their values.
const char* kConfig = R"({"env_vars":{"A":"1","B":"2"},"secret_env_keys":["S","T"]})";

}  // namespace

TEST(ApplyEnv, EachMoveSendsTheFewestRequests) {
    using V = std::vector<std::string>;
    // The secret flag applies to the variables in set, while remove takes names of either kind.
    // The field calls lists the expected requests in the format of EnvFixture::calls.
    struct Case {
        const char* name;
        std::map<std::string, std::string> set;
        V remove;
        bool secret;
        V calls;
        V secretsSet, secretsRemoved;
        // The two flags differ when just the secrets endpoints are used: the project has changed,
        // but no new configuration version was made.
        bool changed, newVersion;
    };
    // A change to plain variables sends one project PUT with the complete env_vars, so B is
    // repeated when A moves. Secrets are sent as differences: T is not mentioned, and an empty
    // value, as in "S":"", removes one. When secrets alone change, there is one request for each
    // name and then a GET to read the project again. Setting A to its present value 1, or removing
    // the unknown Z, sends nothing.
    const Case cases[] = {
        {"same plain value", {{"A", "1"}}, {}, false, {}, {}, {}, false, false},
        {"remove unknown", {}, {"Z"}, false, {}, {}, {}, false, false},
        {"plain to secret",
         {{"A", "x"}},
         {},
         true,
         {R"(PUT /projects/p1 {"config":{"env_vars":{"B":"2"},"secret_env_vars":{"A":"x"}},"config_message":"m"})"},
         {"A"},
         {},
         true,
         true},
        {"secret to plain",
         {{"S", "v"}},
         {},
         false,
         {R"(PUT /projects/p1 {"config":{"env_vars":{"A":"1","B":"2","S":"v"},"secret_env_vars":{"S":""}},"config_message":"m"})"},
         {},
         {"S"},
         true,
         true},
        {"secrets only",
         {{"T", "2"}, {"N", "1"}},
         {},
         true,
         {R"(PUT /projects/p1/secrets/N {"value":"1"})", R"(PUT /projects/p1/secrets/T {"value":"2"})",
          "GET /projects/p1"},
         {"N", "T"},
         {},
         true,
         false},
        {"remove secrets",
         {},
         {"T", "S"},
         false,
         {"DELETE /projects/p1/secrets/S", "DELETE /projects/p1/secrets/T", "GET /projects/p1"},
         {},
         {"S", "T"},
         true,
         false},
        {"remove plain and secret",
         {},
         {"A", "S"},
         false,
         {R"(PUT /projects/p1 {"config":{"env_vars":{"B":"2"},"secret_env_vars":{"S":""}},"config_message":"m"})"},
         {},
         {"S"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts with an empty request log, so calls() holds this
        // case's requests alone.
        EnvFixture f;
        auto res = api::ApplyEnv(f.client, f.ctx, project(kConfig), c.set, c.remove, c.secret, "m");
        EXPECT_EQ(f.calls(), c.calls);
        // The names come back sorted, whatever order the caller gave: removing T and S is
        // reported, and sent, as S then T.
        EXPECT_EQ(res.SecretsSet, c.secretsSet);
        EXPECT_EQ(res.SecretsRemoved, c.secretsRemoved);
        EXPECT_EQ(res.Changed, c.changed);
        EXPECT_EQ(res.NewVersion, c.newVersion);
        EXPECT_FALSE(res.SecretStoredPlain);
    }
}

TEST(ApplyEnv, LastPlainVariableAndAPIWithoutSecretKeys) {
    EnvFixture f;
    // Removing the last plain variable must send an empty env_vars object. Leaving the field out
    // would not tell the server that A is gone.
    api::ApplyEnv(f.client, f.ctx, project(R"({"env_vars":{"A":"1"}})"), {}, {"A"}, false, "m");
    EXPECT_EQ(f.api.Last().Body, R"({"config":{"env_vars":{}},"config_message":"m"})");

    EnvFixture g;
    // This configuration has no secret_env_keys, which marks an API that does not know secret
    // variables. K is then written to env_vars although a secret was asked for, and
    // SecretStoredPlain reports this so that the caller can tell the user.
    auto res = api::ApplyEnv(g.client, g.ctx, project(R"({"env_vars":{}})"), {{"K", "v"}}, {}, true, "m");
    EXPECT_TRUE(res.SecretStoredPlain);
    EXPECT_TRUE(res.NewVersion);
    EXPECT_EQ(g.api.Last().Body, R"({"config":{"env_vars":{"K":"v"}},"config_message":"m"})");
}

TEST(ApplyEnv, SecretOnlyFailuresStopOrPass) {
    EnvFixture f;
    // A 404 on removal means the secret is already gone, which is the state asked for. The loop
    // must go on to T instead of stopping.
    f.api.On("DELETE", "/projects/p1/secrets/S", Reply::json(404, R"({"message":"gone"})"));
    auto res = api::ApplyEnv(f.client, f.ctx, project(kConfig), {}, {"S", "T"}, false, "m");
    EXPECT_EQ(f.api.Count("DELETE", "/projects/p1/secrets/T"), 1);
    EXPECT_TRUE(res.Changed);

    EnvFixture g;
    // Secrets are set in name order, so N is tried first. Its failure must end the call before T
    // is sent, and the error names the variable that failed.
    g.api.On("PUT", "/projects/p1/secrets/N", Reply::json(500, R"({"message":"boom"})"));
    EXPECT_EQ(test::errorText([&] {
                  api::ApplyEnv(g.client, g.ctx, project(kConfig), {{"N", "1"}, {"T", "2"}}, {}, true, "m");
              }),
              "set secret N: PUT /projects/p1/secrets/N: 500 boom");
    EXPECT_EQ(g.api.Count("PUT", "/projects/p1/secrets/T"), 0);
}

TEST(ApplyEnv, LimitsAndHiddenConfigurationRefuseBeforeAnyRequest) {
    std::string many = R"({"env_vars":{},"secret_env_keys":[)";
    // Adds the names S0 to S99, exactly the permitted number, with a comma before each one except
    // the first.
    for (int i = 0; i < 100; i++) many += (i ? "," : "") + std::string("\"S") + std::to_string(i) + "\"";
    many += "]}";
    struct Case {
        const char* name;
        std::string config;
        std::map<std::string, std::string> set;
        std::string error;  // empty: accepted
    };
    // The cases sit on both sides of each limit. 32 KiB is 32768 bytes, so that size passes and
    // 32769 is refused. Setting S7 replaces one of the 100 secrets and keeps the count, while NEW
    // would make it 101. In the last case the configuration is hidden from the token, and that is
    // the error reported, ahead of any complaint about the name 1bad.
    const Case cases[] = {
        {"32768 bytes", kConfig, {{"N", std::string(32768, 'x')}}, ""},
        {"32769 bytes", kConfig, {{"N", std::string(32769, 'x')}},
         "PUT /projects/p1/secrets: 422 the secret variables cannot be stored\n"
         "  value.N: A secret value may be at most 32 KiB (N has 32769 bytes)."},
        {"100 secrets, one replaced", many, {{"S7", "v"}}, ""},
        {"101 secrets", many, {{"NEW", "v"}},
         "PUT /projects/p1/secrets: 422 the secret variables cannot be stored\n"
         "  secrets: A project may have at most 100 secret variables."},
        {"hidden", R"({"env_vars_hidden":true,"secret_env_keys":[]})", {{"1bad", "v"}},
         "GET /projects/p1: 403 the environment variables of shop are hidden from this token (requires env.view)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvFixture f;
        std::string err = test::errorText([&] { api::ApplyEnv(f.client, f.ctx, project(c.config), c.set, {}, true, "m"); });
        if (c.error.empty()) {
            // errorText returns this fixed text when the call throws nothing.
            EXPECT_EQ(err, "(no error)");
        } else {
            EXPECT_EQ(err, c.error);
            // The refusals read like server answers with status 422 or 403, but the client makes
            // them itself. An empty request log proves that nothing was sent, so a refused change
            // cannot be half applied.
            EXPECT_TRUE(f.api.Requests().empty());
        }
    }
}

TEST(EnvList, SecretsOnceThenPlainByName) {
    // The input is out of order on purpose. The result is sorted by name with both kinds mixed,
    // and S appears without a value, so its plain text "p" is not shown.
    auto list = api::EnvList(project(R"({"env_vars":{"B":"2","S":"p","A":"1"},"secret_env_keys":["S"]})"));
    ASSERT_EQ(list.size(), 3u);
    // S is a secret and a plain variable: listed once, as a secret.
    EXPECT_EQ(Json(list).dump(),
              R"([{"name":"A","value":"1","secret":false},{"name":"B","value":"2","secret":false},{"name":"S","secret":true}])");
    // A project without variables must give an empty JSON array, not null.
    EXPECT_EQ(Json(api::EnvList(project("{}"))).dump(), "[]");
}

TEST(EnvDetails, RevealRulesAndFallbacks) {
    // S is both plain and secret here, and GONE is known to the configuration alone. These two
    // show which source an entry came from.
    const char* cfg = R"({"env_vars":{"A":"1","S":"old"},"secret_env_keys":["S","GONE"]})";
    {
        EnvFixture f;  // no secret keys: no request
        // Without secret_env_keys the configuration is the whole answer, so even a request to
        // reveal needs no call to the server.
        auto list = api::EnvDetails(f.client, f.ctx, project(R"({"env_vars":{"A":"1"}})"), true);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_TRUE(f.api.Requests().empty());
    }
    {
        EnvFixture f;  // a bare list: no values may be read; the server's secrets replace the config's
        // GONE is missing from the server's list and so drops out of the result, while EXT is
        // added with its reference. The old plain value of S stays hidden, because the name is a
        // secret.
        f.api.On("GET", "/projects/p1/secrets", Reply::json(200, R"([{"name":"S","stored_in":"openbao"},
            {"name":"EXT","source":"external","reference":{"store_id":"s1","path":"p"}}])"));
        auto list = api::EnvDetails(f.client, f.ctx, project(cfg), false);
        EXPECT_EQ(Json(list).dump(),
                  R"([{"name":"A","value":"1","secret":false},{"name":"EXT","secret":true,"source":"external","reference":{"store_id":"s1","path":"p"}},{"name":"S","secret":true,"stored_in":"openbao"}])");
        // A bare array has no can_view_values field, which counts as no permission. The client
        // refuses by itself after reading the list, before it asks for a single value.
        EXPECT_EQ(test::errorText([&] { api::EnvDetails(f.client, f.ctx, project(cfg), true); }),
                  "GET /projects/p1/secrets: 403 reading secret values of shop is not allowed (requires "
                  "secrets.view_values)");
        EXPECT_EQ(f.api.Count("GET", "/projects/p1/secrets/S/value"), 0);
    }
    {
        EnvFixture f;  // reveal reads each stored secret, never an external one
        // Here the list comes in an envelope that grants can_view_values, so reading the values
        // may go ahead.
        f.api.On("GET", "/projects/p1/secrets", Reply::json(200, R"({"data":[{"name":"S"},
            {"name":"EXT","source":"external"}],"can_view_values":true})"));
        f.api.On("GET", "/projects/p1/secrets/S/value", Reply::json(200, R"({"name":"S","value":"hush"})"));
        auto list = api::EnvDetails(f.client, f.ctx, project(cfg), true);
        // The list is sorted by name: A is at 0, EXT at 1 and S at 2.
        EXPECT_EQ(list[2].Value, "hush");
        EXPECT_TRUE(list[2].Revealed);
        EXPECT_FALSE(list[1].Revealed);
        EXPECT_EQ(f.api.Count("GET", "/projects/p1/secrets/EXT/value"), 0);
    }
    {
        EnvFixture f;  // a server without the list answers with the configuration's view
        // With no list from the server, the entries are A, GONE and S from the configuration. The
        // request to reveal does not turn this fallback into an error.
        f.api.On("GET", "/projects/p1/secrets", Reply::json(404, "{}"));
        EXPECT_EQ(api::EnvDetails(f.client, f.ctx, project(cfg), true).size(), 3u);
    }
}

TEST(SecretReferences, ParseAndText) {
    // The store name ends at the first colon and the key starts at the last #, so "s:a#b#c" gives
    // path "a#b" and key "c", and an ARN keeps its own colons in the path. Blanks around the text
    // are trimmed, and a trailing # gives an empty key. A missing colon, an empty store or path,
    // and white space inside the path or key are refused.
    struct Case {
        const char* in;
        const char* store;  // null: refused
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"vault-prod:apps/orders#db_password", "vault-prod", "apps/orders", "db_password"},
        {"aws-eu:arn:aws:secretsmanager:eu-central-1:111122223333:secret:stripe#key", "aws-eu",
         "arn:aws:secretsmanager:eu-central-1:111122223333:secret:stripe", "key"},
        {"s:a#b#c", "s", "a#b", "c"},
        {"  s:p#  ", "s", "p", ""},
        {":p", nullptr, nullptr, nullptr},
        {"s:", nullptr, nullptr, nullptr},
        {"s:#k", nullptr, nullptr, nullptr},
        {"s:a b", nullptr, nullptr, nullptr},
        {"s:a#b\tc", nullptr, nullptr, nullptr},
        {"nocolon", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = api::ParseSecretReference(c.in);
        ASSERT_EQ(r.has_value(), c.store != nullptr);
        // A refused text has no value to read, and its expected fields are null pointers that must
        // not be compared as strings.
        if (!r) continue;
        EXPECT_EQ(r->Store, c.store);
        EXPECT_EQ(r->Path, c.path);
        EXPECT_EQ(r->Key, c.key);
    }
    // The text shows the store's name when it is known and its id otherwise, and leaves out the #
    // when there is no key. The extra parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ((api::SecretReference{.StoreID = "s1", .StoreName = "vault-prod", .Path = "apps/orders", .Key = "db_password"}
                   .String()),
              "vault-prod:apps/orders#db_password");
    EXPECT_EQ((api::SecretReference{.StoreID = "s1", .Path = "p"}.String()), "s1:p");
}

TEST(SecretStores, ReadPickAndUpdateBody) {
    // Settings may arrive as an empty array, and regions may be null or absent. Reading must
    // accept these forms and treat settings sent as [] as an empty map.
    auto stores = Json::parse(R"([{"id":"b-id","name":"Vault","settings":[],"regions":null},
        {"id":"vault","name":"aws","settings":{"region":"eu"},"regions":{"r1":{"status":"ready"}}},
        {"id":"c","name":"vault"}])")
                      .get<std::vector<api::SecretStore>>();
    EXPECT_TRUE(stores[0].Settings.empty());
    EXPECT_EQ(stores[1].Regions.at("r1").Status, "ready");

    // The names compare byte by byte, so capitals come first: Vault, aws, vault. The result for
    // "VAULT" below depends on this order, as does the list of names in the error text.
    std::sort(stores.begin(), stores.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    // Blanks around the argument are ignored. The store named aws has the id "vault", and it is
    // chosen over the store whose name is "vault".
    EXPECT_EQ(api::PickSecretStore(stores, " vault ").ID, "vault");  // the id wins over a name
    EXPECT_EQ(api::PickSecretStore(stores, "VAULT").ID, "b-id");     // case-folded, first in name order
    EXPECT_EQ(test::errorText([&] { api::PickSecretStore(stores, "gcp"); }),
              R"(secret store "gcp" not found (stores: Vault, aws, vault))");
    // An empty list gets its own text, which tells the user where to create a store instead of
    // printing an empty list of names.
    EXPECT_EQ(test::errorText([&] { api::PickSecretStore({}, "gcp"); }),
              "secret store \"gcp\" not found: the organization has none (create one in Settings \u2192 Secret "
              "stores)");

    // In an update, a setting without a value is sent as null, and so is a refresh interval of 0.
    // Fields that were not set stay out of the body, so the server can tell clearing from leaving
    // alone.
    api::SecretStoreUpdate u{.Settings = std::map<std::string, std::optional<std::string>>{{"a", "1"}, {"b", std::nullopt}},
                             .RefreshInterval = 0};
    EXPECT_EQ(u.body().dump(), R"({"settings":{"a":"1","b":null},"refresh_interval":null})");
    // For a new store, settings is written even when it is empty, while other optional fields that
    // were not set are left out.
    EXPECT_EQ(Json(api::SecretStoreInput{.Name = "n", .Provider = "vault"}).dump(),
              R"({"name":"n","provider":"vault","settings":{}})");
}

TEST(SecretStores, ListSortedAndMissingEndpoint) {
    EnvFixture f;
    // The server answers with b before a, so the order checked below is made by the client.
    f.api.On("GET", "/secret-stores", Reply::json(200, R"({"data":[{"id":"2","name":"b"},{"id":"1","name":"a"}]})"));
    auto list = api::ListSecretStores(f.client, f.ctx);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "a");
    f.api.On("GET", "/secret-stores", Reply::json(404, "{}"));
    EXPECT_EQ(test::errorText([&] { api::ListSecretStores(f.client, f.ctx); }), "not supported by this Zelk API");
    // A 405 is treated like the 404 above: both mean that the server does not have this endpoint.
    f.api.On("POST", "/projects/p1/secrets/refresh", Reply::json(405, "{}"));
    EXPECT_EQ(test::errorText([&] { api::RefreshSecrets(f.client, f.ctx, "p1"); }), "not supported by this Zelk API");
}
