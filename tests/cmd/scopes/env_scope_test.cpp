/*
 * Checks how an environment name typed by the user turns into the one the program works with. A
 * real client talks to a local fake server, so the escaping of the path, the spelling taken from
 * the reply and the translation of 404 replies are tested together. The flag test needs no server.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "support/fake_api.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// The client is built from the address of api, so api has to stay declared before it.
struct EnvScopeFixture {
    FakeAPI api;
    api::Client client = api::New({.APIURL = api.APIURL(), .Token = "t", .Retries = -1});
    api::Project project;
    EnvScopeFixture() { project.ID = "p1"; }
    std::string scope(const std::string& name) {
        return cmd::environmentScope({}, client, project, name);
    }
};

}  // namespace

TEST(EnvironmentScope, EmptyNameSendsNothingAndNamesComeAsTheServerSpellsThem) {
    EnvScopeFixture f;
    EXPECT_EQ(f.scope(""), "");
    EXPECT_TRUE(f.api.Requests().empty());

    f.api.On("GET", "/projects/p1/environments/staging",
             Reply::json(200, R"({"data":{"id":"e1","name":"Staging","url":"https://s"}})"));
    EXPECT_EQ(f.scope("staging"), "Staging");
    EXPECT_EQ(f.api.Count("GET", "/projects/p1/environments/staging"), 1);

    // The slash is sent as %2F, which keeps the name within one path segment.
    f.api.On("GET", "/projects/p1/environments/qa%2Feu", Reply::json(200, R"({"data":{"name":"qa-eu"}})"));
    EXPECT_EQ(cmd::resolveEnvironment({}, f.client, f.project, "qa/eu").Name, "qa-eu");
}

// Both replies are 404; the code environment_not_found tells a missing environment (exit 4) from a
// server without that route (exit 1).
TEST(EnvironmentScope, UnknownEnvironmentAndOlderServer) {
    EnvScopeFixture f;
    f.api.On("GET", "/projects/p1/environments/nope",
             Reply::json(404, R"({"message":"Environment not found.","code":"environment_not_found"})"));
    f.api.On("GET", "/projects/p1/environments/any", Reply::json(404, R"({"message":"Not Found"})"));
    try {
        f.scope("nope");
        FAIL();
    } catch (const api::NotFoundError& e) {
        EXPECT_STREQ(e.what(), "environment \"nope\" not found");
        EXPECT_EQ(cmd::ExitCode(&e), 4);
    }
    try {
        f.scope("any");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "this Zelk API has no environments (an older Zelk version)");
        EXPECT_FALSE(is(e, api::ErrNotSupported));
        EXPECT_EQ(cmd::ExitCode(&e), 1);
    }
}

TEST(EnvironmentScope, EnvFlag) {
    // Registering the flag overwrites the variable with the empty default, and an empty name means
    // no lookup.
    std::string env = "stale";
    cli::Command c;
    cmd::addEnvFlag(c, &env);
    EXPECT_EQ(env, "");
    auto fl = c.Flags().Lookup("env");
    ASSERT_TRUE(fl);
    EXPECT_EQ(fl->usage, "an environment of the project (zelk environments) instead of its own workload");
}
