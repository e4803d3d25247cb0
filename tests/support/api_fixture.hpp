// The fixture of client tests: the fake API, a client of it and a command context that nothing
// stops. The client sends token "t" and retries as a real one does, but its pauses between
// attempts are recorded in `sleeps` and end at once; ApiFixture::Once sends every request once.
//
//   ApiFixture f;                        // in a test, or a fresh one per case of a table
//   f.api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1"}})"));
//   auto p = api::GetProject(f.client, f.ctx, "p1");
//
//   using Branding = zelk::test::ApiTest;  // TEST_F(Branding, …) sees api, client and ctx
#pragma once

#include <stop_token>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "support/fake_api.hpp"

namespace zelk::test {

class ApiFixture {
public:
    enum Retries { Retried, Once };

    explicit ApiFixture(Retries retries = Retried)
        : ApiFixture(api::Options{.Token = "t", .Retries = retries == Once ? -1 : 0}) {}
    // A client of these settings instead: an empty APIURL is the fake API's, and without a Sleep
    // the pauses are recorded and skipped as above.
    explicit ApiFixture(api::Options o) {
        if (o.APIURL.empty()) o.APIURL = api.APIURL();
        if (!o.Sleep) o.Sleep = [this](std::stop_token, Duration d) { sleeps.push_back(d); };
        client = api::New(std::move(o));
    }
    ApiFixture(const ApiFixture&) = delete;  // the client's Sleep holds this fixture
    ApiFixture& operator=(const ApiFixture&) = delete;

    FakeAPI api;
    std::vector<Duration> sleeps;
    api::Client client;
    std::stop_token ctx;
};

// The same for the tests of a suite (TEST_F).
class ApiTest : public ::testing::Test, public ApiFixture {
protected:
    explicit ApiTest(Retries retries = Retried) : ApiFixture(retries) {}
};

}  // namespace zelk::test
