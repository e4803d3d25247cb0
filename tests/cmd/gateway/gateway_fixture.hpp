// A logged-in test App for the gateway commands: project "shop" (id p1), region eu-1, and
// three gateways on the fake API: gw1 (eu-1, a custom domain, three routes), gw2 (no region
// record, no routes) and gw3 (also eu-1, listed after gw1). The clock is fixed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_test.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::test {

inline const char* kGw1 = R"({"id":"gw1","subdomain":"u1","custom_domain":"api.acme.com","status":"ready",
    "knative_region_id":"r1","region":{"id":"r1","name":"eu-1"},"host":"u1.eu-1.zelk.dev","developer_page":false,
    "routes":[
      {"id":"rt1","path":"/orders","methods":["GET","POST"],"project_id":"p1","project":{"id":"p1","name":"shop"},
       "url":"https://api.acme.com/orders","auth_mode":"key","gateway_only":false},
      {"id":"rt2","path":"/admin","project_id":"p1","project":{"id":"p1","name":"shop"},"environment":"staging",
       "auth_mode":"jwt","jwt":{"jwks_url":"https://id.acme.com/jwks","require_consumer":true},"gateway_only":true},
      {"id":"rt3","path":"/pub","project_id":"p2","url":" ","gateway_only":true}]})";
inline const char* kGw2 = R"({"id":"gw2","subdomain":"u1","status":"pending","knative_region_id":"r2",
    "host":"u1.us-1.zelk.dev","developer_page":false,"routes":[]})";
inline const char* kGw3 = R"({"id":"gw3","subdomain":"u1","status":"ready","knative_region_id":"r3",
    "region":{"id":"r3","name":"eu-1"},"host":"u1.eu-1b.zelk.dev","developer_page":false,"routes":[]})";

class GatewayTest : public LoggedInTest {
protected:
    util::TimePoint now = *util::parseRFC3339("2026-10-01T12:00:00Z");

    GatewayTest() { proj.set("shop"); }

    void SetUp() override { reset(); }

    // Forgets routes and requests; the project, region and gateway lookups answer again.
    void reset() {
        api.Reset();
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/gateways", Reply::json(200, std::string(R"({"data":[)") + kGw1 + "," + kGw2 + "," + kGw3 + "]}"));
        api.On("GET", "/gateways/gw1", Reply::json(200, std::string(R"({"data":)") + kGw1 + "}"));
    }

    std::unique_ptr<TestApp> app(const std::string& input = "") {
        auto t = std::make_unique<TestApp>(input);
        t->app->Now = [this] { return now; };
        t->app->PollInterval = std::chrono::milliseconds(1);
        return t;
    }

    // Requests other than the lookups: what a command changed.
    std::vector<Recorded> changes() const {
        std::vector<Recorded> out;
        for (auto& r : api.Requests())
            if (r.Method != "GET") out.push_back(r);
        return out;
    }

    // One row of a table of request bodies: the flags either send the body `want`, or (with a
    // non-zero code) are refused with "Error: <want>" before any request.
    struct BodyCase {
        std::vector<std::string> flags;
        std::string want;
        int code = 0;
    };
    void expectBodies(const std::vector<std::string>& base, const std::vector<BodyCase>& cases) {
        for (const auto& c : cases) {
            auto args = base;
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            size_t before = api.Requests().size();
            auto t = app();
            ASSERT_EQ(t->run(args), c.code) << c.want << "\n" << t->errText();
            if (c.code) {
                EXPECT_EQ(t->errText(), "Error: " + c.want + "\n");
                EXPECT_EQ(api.Requests().size(), before);
            } else {
                EXPECT_EQ(J(api.Last().Body), J(c.want));
            }
        }
    }

    static nlohmann::json J(const std::string& s) { return nlohmann::json::parse(s); }
    static Reply data(const std::string& record) { return Reply::json(200, R"({"data":)" + record + "}"); }
};

}  // namespace zelk::test
