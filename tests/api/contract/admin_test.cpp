// The administration rows of the endpoint registry: their place right after the access
// rows, their order, and the field lists they are built from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "api/contract/contract.hpp"

namespace zelk::api {
namespace {

using ::testing::ElementsAre;

// Hands the append function an empty vector and returns what it put there, so a file's rows can be
// checked apart from the registry. The test calls it a second time for the access rows, just to
// learn how many there are.
std::vector<Endpoint> adminRows(AppendRows append) {
    std::vector<Endpoint> rows;
    append(rows);
    return rows;
}

// Compares the built rows with a table by position, then spot-checks single list entries, then
// looks the same rows up in the registry. The numbers in conditions and in unsourced count from 1,
// while rows[] counts from 0: row 31 is rows[30]. A row inserted in the middle therefore shifts
// the table, those numbers and the later rows[] lookups together.
TEST(AdminContract, RowsInOrderAfterTheAccessRows) {
    const auto rows = adminRows(appendAdminContract);
    const struct {
        std::string_view method, path;  // "…" stands for /knative-regions/{knativeRegion}
        int status;
        std::string_view permission;
        std::size_t responses;
    } want[] = {
        {"GET", "/observability/regions/{knativeRegion}/tracing", 200, "regions.view", 14},
        {"PUT", "/observability/regions/{knativeRegion}/tracing", 200, "regions.observability.manage", 16},
        {"POST", "/observability/regions/{knativeRegion}/tracing/install", 202, "regions.observability.manage", 15},
        {"DELETE", "/observability/regions/{knativeRegion}/tracing", 202, "regions.observability.manage", 1},
        {"GET", "…/data-services", 200, "regions.view|bindings.view", 37},
        {"POST", "…/data-services/{service}", 202, "regions.data_services.manage", 4},
        {"DELETE", "…/data-services/{service}", 202, "regions.data_services.manage", 3},
        {"GET", "…/sandbox-status", 200, "regions.view", 9},
        {"GET", "…/kata-shims", 200, "regions.view", 11},
        {"POST", "…/install-sandbox", 202, "sandbox.manage", 2},
        {"POST", "…/uninstall-sandbox", 200, "sandbox.manage", 1},
        {"PUT", "…/sandbox-mapping", 200, "sandbox.manage", 1},
        {"GET", "…/supply-chain", 200, "regions.view", 46},
        {"PUT", "…/supply-chain", 200, "regions.supply_chain.manage", 46},
        {"POST", "…/supply-chain/signing-key", 202, "regions.supply_chain.manage", 46},
        {"DELETE", "…/supply-chain/signing-key/retired", 200, "regions.supply_chain.manage", 46},
        {"POST", "…/supply-chain/scanner-db/refresh", 202, "regions.supply_chain.manage", 46},
        {"POST", "…/supply-chain/admission", 202, "regions.supply_chain.manage", 46},
        {"DELETE", "…/supply-chain/admission", 202, "regions.supply_chain.manage", 46},
        {"GET", "…/supply-chain/admission/preview", 200, "regions.supply_chain.manage", 9},
        {"GET", "…/supply-chain/public-key", 200, "regions.view", 0},
        {"GET", "…/supply-chain/runtime-images", 200, "regions.view", 15},
        {"GET", "…/supply-chain/runtime-images/{report}/sbom", 200, "regions.view", 0},
        {"GET", "…/gpu", 200, "regions.view", 43},
        {"POST", "…/gpu/install", 202, "regions.gpu.manage", 44},
        {"POST", "…/gpu/uninstall", 202, "regions.gpu.manage", 44},
        {"PUT", "…/gpu/settings", 200, "regions.gpu.manage", 5},
        {"GET", "…/model-storage", 200, "regions.view", 7},
        {"PUT", "…/model-storage", 200, "regions.gpu.manage", 7},
        {"GET", "/models/gpu-quota", 200, "models.view", 3},
        {"PUT", "/tenants/{tenant}/regions/{region}/gpu-quota", 200, "@platform", 3},
        {"POST", "/git-providers", 201, "git_providers.manage", 18},
        {"PUT", "/git-providers/{provider}", 200, "git_providers.manage", 18},
        {"DELETE", "/git-providers/{provider}", 204, "git_providers.manage", 0},
    };
    // Has to stop the test on a mismatch, because the loop below runs to rows.size() and reads
    // want[i] at the same index.
    ASSERT_EQ(rows.size(), std::size(want));
    std::vector<std::size_t> unsourced;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const auto& w = want[i];
        std::string path(w.path);
        // Expands the shorthand: "…/gpu" becomes "/knative-regions/{knativeRegion}/gpu". The
        // ellipsis takes several bytes in UTF-8, so its length comes from the string itself;
        // cutting a single character would leave stray bytes in the path.
        if (path.starts_with("…")) path = "/knative-regions/{knativeRegion}" + path.substr(std::string("…").size());
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(r.Method, w.method);
        EXPECT_EQ(r.Path, path);
        EXPECT_EQ(r.Status, w.status);
        EXPECT_EQ(r.Permission, w.permission);
        EXPECT_EQ(r.Response.size(), w.responses);
        // Comparing two booleans checks both directions: row 31, the tenant's gpu-quota PUT, must
        // be optional, and a flag on another row fails as well.
        EXPECT_EQ(r.Optional, i + 1 == 31);
        EXPECT_FALSE(r.NotInSpec || r.RawBody || !r.Capabilities.empty());
        // Same two-way check turned round: row 2, the tracing PUT, must have free-form fields and
        // the other rows must have none.
        EXPECT_EQ(r.FreeForm.empty(), i + 1 != 2);
        if (r.Sources.empty()) unsourced.push_back(i + 1);
    }
    // Rows without sources are collected first and compared as one list, so a failure shows the
    // whole set of row numbers instead of one flag.
    EXPECT_THAT(unsourced, ElementsAre(4, 8, 11, 12, 20, 21, 30, 34));

    // The field lists, their prefixes and the parts that records join.
    EXPECT_THAT(rows[1].FreeForm, ElementsAre("export_headers"));
    // Index 13 is the last field of the ordinary answer. Two fields marked 202: follow at 14 and
    // 15, which makes the 16 in the table.
    EXPECT_EQ(rows[1].Response[13], "data.accepts_spans");
    EXPECT_THAT(std::vector(rows[1].Response.end() - 2, rows[1].Response.end()),
                ElementsAre("202:message", "202:data.status"));
    EXPECT_EQ(rows[2].Response.back(), "message");
    // Seven entries, 0 to 6, come before the services, whose fields fill 7 to 36: 7 + 30 = 37.
    EXPECT_EQ(rows[4].Response[6], "abilities.manage");
    EXPECT_EQ(rows[4].Response[7], "data.services.kv.service");
    EXPECT_EQ(rows[4].Response[36], "data.services.postgres.health.message");
    EXPECT_THAT(rows[4].Query, ElementsAre("live"));
    EXPECT_EQ(rows[13].Request.size(), 21u);
    EXPECT_EQ(rows[13].Request.back(), "data_location");
    EXPECT_EQ(rows[12].Response[21], "data.knative_region_id");
    EXPECT_EQ(rows[12].Response[45], "data.can_manage");
    EXPECT_EQ(rows[21].Response[5], "data[].report.id");
    EXPECT_EQ(rows[23].Response[6], "settings.time_slicing_replicas");
    EXPECT_EQ(rows[23].Response[14], "summary.gpu_nodes");
    EXPECT_EQ(rows[23].Response[25], "nodes[].name");
    EXPECT_EQ(rows[23].Response[42], "sandbox.faas.message");
    // Here the message leads and the gpu fields follow under their own prefix, while the tracing
    // install row above ends with its message.
    EXPECT_EQ(rows[24].Response[0], "message");
    EXPECT_EQ(rows[24].Response[1], "gpu.mode");
    EXPECT_THAT(rows[24].Request, ElementsAre("mode", "time_slicing_replicas", "runtime_class", "operator_driver",
                                              "operator_toolkit", "restrict_to_gpu_nodes", "gpu_nodes"));
    EXPECT_EQ(rows[31].Request.size(), 11u);
    // Creating starts with type and updating with name, so the two rows cannot share one request
    // list.
    EXPECT_EQ(rows[31].Request.front(), "type");
    EXPECT_EQ(rows[32].Request.front(), "name");
    EXPECT_EQ(rows[31].Response.front(), "data.id");
    EXPECT_EQ(rows[31].Response.back(), "data.created_at");
    EXPECT_EQ(gitProviderFields().size(), 18u);

    // In the registry they stand right after the access rows and before every later file.
    const auto& reg = EndpointRegistry();
    // The access rows must directly follow the literal ones. With 50 literal and 10 access rows,
    // the first administration row would be expected at index 60.
    const std::size_t at = literalEndpointCount + adminRows(appendAccessContract).size();
    ASSERT_LE(at + rows.size(), reg.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(reg[at + i].Method, rows[i].Method);
        EXPECT_EQ(reg[at + i].Path, rows[i].Path);
    }
    // The provider list of the git rows reads the same fields.
    auto list = std::find_if(reg.begin(), reg.end(),
                             [](const Endpoint& e) { return e.Method == "GET" && e.Path == "/git-providers"; });
    // Guards the dereference below, since find_if returns end() when no row matches.
    ASSERT_NE(list, reg.end());
    EXPECT_EQ(list->Response, prefix("data[].", gitProviderFields()));
}

}  // namespace
}  // namespace zelk::api
