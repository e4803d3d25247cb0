// The audit client: the filter's query keys, the export's request, and the registry rows of
// the audit log and of residency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "api/contract/contract.hpp"
#include "support/fake_api.hpp"

using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Finds a row by exact method and path template, placeholders included. A missing row throws with
// its path, so the test fails by name and the end iterator is not read.
const Endpoint& row(std::string_view method, std::string_view path) {
    const auto& reg = EndpointRegistry();
    auto it = std::find_if(reg.begin(), reg.end(),
                           [&](const Endpoint& e) { return e.Method == method && e.Path == path; });
    if (it == reg.end()) throw std::runtime_error("no row " + std::string(path));
    return *it;
}

}  // namespace

TEST(AuditFilter, Values) {
    // A default filter gives no keys, so an unset page size is left out and not sent as 0.
    EXPECT_TRUE(AuditFilter{}.values().empty());
    AuditFilter f;
    f.Actor = "Ada L";
    f.Action = "a,b";
    f.Query = "x";
    f.TenantID = "platform";
    f.PerPage = 7;
    using V = std::map<std::string, std::vector<std::string>>;
    // Query goes out under the key "q", the page size becomes text, and "a,b" stays a single
    // value: the comma does not split it.
    EXPECT_EQ(f.values(), (V{{"actor", {"Ada L"}}, {"action", {"a,b"}}, {"q", {"x"}}, {"tenant_id", {"platform"}},
                             {"per_page", {"7"}}}));
}

TEST(AuditClient, ExportNeverSendsThePageSizeAndStreams) {
    FakeAPI api;
    api.On("GET", "/audit-events/export", Reply::text(200, "a b,c\n", "text/csv"));
    auto c = New({.APIURL = api.APIURL(), .Token = "t"});
    AuditFilter f;
    f.Target = "web shop";
    // Set only to show that the export drops it: the query below has the target alone, with no
    // per_page, and no format for the empty argument.
    f.PerPage = 50;
    std::ostringstream out;
    Download d{.W = &out};
    ExportAuditEvents(c, {}, f, "", d);
    EXPECT_EQ(out.str(), "a b,c\n");
    // Six bytes: three letters, a space, a comma and the newline.
    EXPECT_EQ(d.Bytes, 6);
    auto r = api.Last();
    // A space is written as "+" in the query.
    EXPECT_EQ(r.RawQuery, "target=web+shop");
}

TEST(AuditContract, Rows) {
    const Endpoint& list = row("GET", "/audit-events");
    EXPECT_THAT(list.Query, ::testing::ElementsAre("actor", "action", "target_type", "target_id", "target", "result",
                                                   "from", "to", "request_id", "q", "tenant_id", "per_page"));
    EXPECT_EQ(list.Response.size(), 22u + 6u);
    EXPECT_EQ(list.Response.front(), "data[].id");
    EXPECT_EQ(list.Response.back(), "meta.scope");
    EXPECT_EQ(list.Permission, "audit.view");
    // The index pins the order of the response fields, so a field inserted before this one fails
    // the test.
    EXPECT_EQ(row("GET", "/audit-events/{id}").Response[9], "data.actor.impersonator.name");
    const Endpoint& exp = row("GET", "/audit-events/export");
    EXPECT_EQ(exp.Query.back(), "format");
    // The same number of keys as the list row has, but the last is format where the list has
    // per_page.
    EXPECT_EQ(exp.Query.size(), 12u);
    EXPECT_EQ(exp.Permission, "audit.export");
    EXPECT_TRUE(row("GET", "/audit-settings").Sources.empty());
    const Endpoint& put = row("PUT", "/audit-settings");
    EXPECT_THAT(put.Request, ::testing::ElementsAre("retention_days"));
    EXPECT_EQ(put.Permission, "settings.manage");

    const Endpoint& policy = row("PUT", "/tenants/{tenant}/security-policy");
    EXPECT_TRUE(policy.Optional);
    // Two permission names share one string here, compared whole, so their order and the bar
    // between them count.
    EXPECT_EQ(policy.Permission, "tenants.residency.manage|regions.supply_chain.manage");
    EXPECT_EQ(policy.Request.size(), 8u);
    EXPECT_EQ(policy.Response.size(), 19u);
    EXPECT_EQ(row("GET", "/tenants/{tenant}/security-policy").Response.back(), "data.abilities.gate");
    const Endpoint& residency = row("GET", "/residency");
    EXPECT_FALSE(residency.Optional);
    // The row must exist with an empty permission; a missing row would already have thrown in the
    // lookup.
    EXPECT_TRUE(residency.Permission.empty());
    EXPECT_EQ(residency.Response.size(), 10u);
}
