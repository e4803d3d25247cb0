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

#include <algorithm>
#include <memory>
#include <stop_token>
#include <string>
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

// A request body read while it is sent: `text`, from its start on every open, which `opens` counts.
inline api::BodyStream textStream(std::string text, std::shared_ptr<int> opens) {
    auto body = std::make_shared<const std::string>(std::move(text));
    return {.Size = static_cast<int64_t>(body->size()), .Open = [body, opens]() -> api::BodyStream::Reader {
                ++*opens;
                auto at = std::make_shared<size_t>(0);
                return [body, at](char* buf, size_t n) {
                    const size_t take = std::min(n, body->size() - *at);
                    body->copy(buf, take, *at);
                    *at += take;
                    return take;
                };
            }};
}

// The same for the tests of a suite (TEST_F).
class ApiTest : public ::testing::Test, public ApiFixture {
protected:
    explicit ApiTest(Retries retries = Retried) : ApiFixture(retries) {}
};

}  // namespace zelk::test
