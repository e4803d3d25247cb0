// The blocks of the gateway, global routing, network, private connection, observability and
// rightsizing files: each file's rows in order, and the rows whose lists are easy to get wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/contract/contract.hpp"

namespace zelk::api {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds one file's rows on their own, so an index such as product[24] depends on that file alone
// and not on what precedes it in the registry.
std::vector<Endpoint> blockRows(AppendRows append) {
    std::vector<Endpoint> rows;
    append(rows);
    return rows;
}

// Reduces each row to "METHOD /path", for example "GET /gateways", so that a whole file can be
// compared as a list of strings and a failure prints readable routes.
std::vector<std::string> routes(const std::vector<Endpoint>& rows) {
    std::vector<std::string> out;
    for (const auto& e : rows) out.push_back(std::string(e.Method) + " " + std::string(e.Path));
    return out;
}

// Pins the order as well as the content of six contract files. The two tests below address rows by
// index, so a route inserted here also moves the indexes used there.
TEST(ContractBlocks, EachFileInTableOrder) {
    struct Block {
        std::string name;
        AppendRows append;
        std::vector<std::string> rows;
    };
    const std::vector<Block> blocks = {
        {"api_product",
         appendAPIProductContract,
         {"GET /gateways", "GET /gateways/{gateway}", "PATCH /gateways/{gateway}", "POST /gateways",
          "POST /gateways/{gateway}/routes", "DELETE /gateways/{gateway}/routes/{route}",
          "PATCH /gateways/{gateway}/routes/{route}", "PUT /gateways/{gateway}/custom-domain",
          "POST /gateways/{gateway}/custom-domain/verify", "DELETE /gateways/{gateway}/custom-domain",
          "GET /api-consumers", "POST /api-consumers", "GET /api-consumers/{apiConsumer}",
          "PATCH /api-consumers/{apiConsumer}", "DELETE /api-consumers/{apiConsumer}",
          "GET /api-consumers/{apiConsumer}/keys", "POST /api-consumers/{apiConsumer}/keys",
          "PATCH /api-keys/{apiKey}", "POST /api-keys/{apiKey}/rotate", "POST /api-keys/{apiKey}/revoke",
          "GET /api-plans", "POST /api-plans", "PATCH /api-plans/{apiPlan}", "DELETE /api-plans/{apiPlan}",
          "GET /api-usage"}},
        {"global",
         appendGlobalContract,
         {"GET /projects/{project}/global", "PUT /projects/{project}/global",
          "POST /projects/{project}/global/failover", "POST /projects/{project}/global/sync", "GET /global-dns",
          "POST /global-dns/sync", "GET /knative-regions/{knativeRegion}/global-dns",
          "POST /knative-regions/{knativeRegion}/global-dns", "DELETE /knative-regions/{knativeRegion}/global-dns",
          "PUT /knative-regions/{knativeRegion}/global-dns/geoip",
          "POST /knative-regions/{knativeRegion}/global-dns/geoip/reload"}},
        {"network",
         appendNetworkContract,
         {"GET /projects/{project}/network", "PUT /projects/{project}/network",
          "POST /projects/{project}/network/callers", "DELETE /projects/{project}/network/callers/{caller}"}},
        {"private_connections",
         appendPrivateConnectionsContract,
         {"GET /projects/{project}/private-connections", "POST /projects/{project}/private-connections",
          "GET /projects/{project}/private-connections/{privateConnection}/status",
          "DELETE /projects/{project}/private-connections/{privateConnection}"}},
        {"observability",
         appendObservabilityContract,
         {"GET /projects/{project}/observability", "PUT /projects/{project}/observability/tracing",
          "PUT /projects/{project}/observability/replay", "GET /projects/{project}/traces",
          "GET /projects/{project}/traces/{traceId}", "GET /projects/{project}/traces/{traceId}/logs",
          "GET /projects/{project}/replays", "GET /projects/{project}/replays/{capture}",
          "POST /projects/{project}/replays/{capture}/replay", "DELETE /projects/{project}/replays/{capture}",
          "DELETE /projects/{project}/replays", "GET /projects/{project}/uptime-checks",
          "POST /projects/{project}/uptime-checks", "PUT /projects/{project}/uptime-checks/{check}",
          "DELETE /projects/{project}/uptime-checks/{check}", "GET /projects/{project}/uptime-checks/{check}/results",
          "POST /projects/{project}/uptime-checks/{check}/run", "GET /projects/{project}/uptime-incidents",
          "PATCH /projects/{project}/uptime-incidents/{incident}", "GET /projects/{project}/load-tests",
          "POST /projects/{project}/load-tests", "GET /projects/{project}/load-tests/{loadTest}",
          "POST /projects/{project}/load-tests/{loadTest}/cancel", "GET /projects/{project}/metrics/summary",
          "GET /projects/{project}/deployments/{deployment}/metrics", "GET /projects/{project}/metrics/history",
          "GET /observability/status-page", "PUT /observability/status-page", "GET /observability/alert-channels",
          "POST /observability/alert-channels", "PUT /observability/alert-channels/{channel}",
          "DELETE /observability/alert-channels/{channel}", "POST /observability/alert-channels/{channel}/test",
          "GET /observability/alert-rules", "POST /observability/alert-rules", "PUT /observability/alert-rules/{rule}",
          "DELETE /observability/alert-rules/{rule}", "GET /observability/alert-events",
          "GET /observability/alert-deliveries", "POST /observability/alert-deliveries/{delivery}/retry"}},
        {"rightsizing",
         appendRightsizingContract,
         {"GET /rightsizing", "GET /projects/{project}/rightsizing", "POST /projects/{project}/rightsizing/apply",
          "POST /projects/{project}/rightsizing/dismiss"}},
    };
    for (const auto& b : blocks) {
        const auto rows = blockRows(b.append);
        // ElementsAreArray compares length and order, so a missing, extra or swapped route fails.
        // The block name in the message tells which of the six files it was.
        EXPECT_THAT(routes(rows), ElementsAreArray(b.rows)) << b.name;
        for (const auto& e : rows) EXPECT_FALSE(e.NotInSpec || e.RawBody) << b.name << " " << e.Path;
    }
}

// Spot-checks list sizes, first and last entries and single positions. The size catches a dropped
// or doubled field, and a named index catches a part joined in the wrong place.
TEST(ContractBlocks, GatewayAndNetworkRows) {
    const auto product = blockRows(appendAPIProductContract);
    EXPECT_EQ(product[0].Response.size(), 18u);
    // Gateway fields are split over two lists here: 18 in Response and 22 in Capabilities. Moving
    // a field from one to the other changes both sizes.
    EXPECT_EQ(product[0].Capabilities.size(), 22u);
    EXPECT_EQ(product[0].Response.front(), "data[].id");
    EXPECT_EQ(product[1].Response.size(), 18u);
    EXPECT_EQ(product[1].Capabilities.back(), "data.routes[].environment_id");
    EXPECT_EQ(product[24].Response.size(), 41u);
    // The usage answer holds plain totals as well as a list. This entry at index 15 and the data[]
    // entry at the end show that the totals come first.
    EXPECT_EQ(product[24].Response[15], "totals.responses");
    EXPECT_EQ(product[24].Response.back(), "data[].bytes_out");
    EXPECT_THAT(product[11].FreeForm, ElementsAre("metadata"));
    EXPECT_THAT(product[16].Response.back(), "data.key");
    EXPECT_EQ(product[4].Request.size(), 11u);
    EXPECT_EQ(product[4].Capabilities.size(), 14u);
    // The flag differs inside one file: listing gateways is not optional, creating one is. It
    // cannot be checked for the whole block, as it is for the global rows below.
    EXPECT_FALSE(product[0].Optional);
    EXPECT_TRUE(product[3].Optional);

    const auto global = blockRows(appendGlobalContract);
    EXPECT_EQ(global[0].Response.size(), 38u);
    // The path passes through two lists, regions inside bindings, so both the outer and the inner
    // prefix must carry their [].
    EXPECT_EQ(global[0].Response.back(), "bindings[].regions[].checked_at");
    EXPECT_EQ(global[4].Response.size(), 29u);
    EXPECT_EQ(global[4].Response[10], "servers[].region_id");
    EXPECT_EQ(global[6].Response.size(), 21u);
    EXPECT_EQ(global[9].Response.size(), 19u);
    for (const auto& e : global) EXPECT_TRUE(e.Optional) << e.Path;

    const auto network = blockRows(appendNetworkContract);
    EXPECT_EQ(network[0].Response.size(), 14u);
    EXPECT_EQ(network[1].Permission, "network.manage");
    const auto pc = blockRows(appendPrivateConnectionsContract);
    EXPECT_EQ(pc[1].Response.back(), "data.env_synced");
    EXPECT_EQ(pc[2].Response.size(), 15u);
    // This DELETE answers 200, not 204. The registry test allows no response fields on a 204 row,
    // so a delete that reports something needs another status.
    EXPECT_EQ(pc[3].Status, 200);
    for (const auto& e : pc) EXPECT_FALSE(e.Optional) << e.Path;
}

// Two numberings are in use: obs[] counts from 0, while the loops over n use table positions from
// 1 and read obs[n - 1]. obs[34], the POST of alert rules, is position 35.
TEST(ContractBlocks, ObservabilityAndRightsizingRows) {
    const auto obs = blockRows(appendObservabilityContract);
    EXPECT_EQ(obs[1].Response.back(), "requires_redeploy");
    // Deleting the replays in bulk reports deleted, whereas deleting a single one, position 10
    // below, answers 204 with no fields.
    EXPECT_THAT(obs[10].Response, ElementsAre("deleted"));
    EXPECT_THAT(obs[8].Request, ElementsAre("headers", "query"));
    EXPECT_THAT(obs[8].FreeForm, ElementsAre("headers"));
    EXPECT_EQ(obs[34].Request.size(), 9u);
    EXPECT_EQ(obs[34].Request.front(), "type");
    EXPECT_EQ(obs[35].Request.front(), "name");
    // These positions are the four deletes of a single item: a replay, an uptime check, an alert
    // channel and an alert rule. Their six lists must be empty, Sources included.
    for (int n : {10, 15, 32, 37}) {
        const auto& e = obs[n - 1];
        EXPECT_TRUE(e.Query.empty() && e.Request.empty() && e.Response.empty() && e.Sources.empty() &&
                    e.Capabilities.empty() && e.FreeForm.empty())
            << n;
        EXPECT_EQ(e.Status, 204) << n;
    }
    // The counterpart of the loop above: the other 36 of the 40 rows must name at least one
    // source. A new bare delete has to be added to both number lists.
    for (int n = 1; n <= 40; ++n) {
        if (n != 10 && n != 15 && n != 32 && n != 37) {
            EXPECT_FALSE(obs[n - 1].Sources.empty()) << n;
        }
    }
    // Sizes written as sums keep the joined parts apart: 32 + 9 = 41 here, 26 + 6 + 9 + 11 = 52
    // for the check results, 16 + 3 = 19 for the alert deliveries. When one part grows, just its
    // own term changes.
    EXPECT_EQ(obs[19].Response.size(), 32u + 9u);
    EXPECT_EQ(obs[19].Response.back(), "meta.metered");
    EXPECT_EQ(obs[20].Status, 202);
    EXPECT_EQ(obs[15].Response.size(), 26u + 6u + 9u + 11u);
    EXPECT_EQ(obs[38].Response.size(), 16u + 3u);

    const auto rs = blockRows(appendRightsizingContract);
    EXPECT_EQ(rs[0].Response.size(), 55u);
    // 3 + 50 + 5 = 58, three more than the 55 entries of the row before it.
    EXPECT_EQ(rs[1].Response.size(), 3u + 50u + 5u);
    EXPECT_EQ(rs[2].Response.back(), "message");
    EXPECT_THAT(rs[3].Request, ElementsAre("snooze_days"));
    // The four rightsizing rows are optional and take no query. Their Capabilities stay empty too,
    // so the fields expected of an answer stand in Response.
    for (const auto& e : rs) {
        EXPECT_TRUE(e.Optional) << e.Path;
        EXPECT_THAT(e.Query, IsEmpty());
        EXPECT_THAT(e.Capabilities, IsEmpty());
    }
}

}  // namespace
}  // namespace zelk::api
