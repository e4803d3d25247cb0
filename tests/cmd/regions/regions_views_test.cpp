// The region views and the region argument functions: status cells, sizes, factors, settings,
// the storage-size rule and the key/value view of a region record.
#include <gtest/gtest.h>

#include <sstream>

#include "api/types.hpp"
#include "api/decode.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"

using namespace zelk;
using namespace zelk::cmd;

namespace {

// Checks the text that region views print, without running a command or a server. Records start as
// JSON, pass through the API decoder and are rendered by the table writer into a string, so a test
// covers decoding, the choice of rows and the column padding together. The small formatting and
// argument functions are called directly with tables of inputs and expected results.
std::string render(const api::RegionDetail& d) {
    output::TableWriter t;
    printRegionDetail(t, d);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

// Decoding from JSON lets a test leave fields out, which is how the "-" cells and the missing rows
// are reached.
api::RegionDetail detailOf(const std::string& json) { return api::decodeData<api::RegionDetail>(json, "region"); }

}  // namespace

TEST(RegionViews, StatusCell) {
    // 100 characters is the longest message shown whole. With one more, 99 characters and the
    // ellipsis remain, again 100 in all.
    const std::string line100(100, 'x');
    // ready and not_installed hide their message; other statuses show its last line that is not
    // blank, trimmed. The comparison is case-sensitive, so "Ready" counts as another status and
    // keeps its message. A blank status becomes "-".
    const struct {
        std::string status, message, want;
    } cases[] = {
        {"ready", "all good", "ready"},
        {"not_installed", "nothing here", "not_installed"},
        {"degraded", "first\nsecond  \n", "degraded (second)"},
        {" ", "", "-"},
        {"", "boom", "- (boom)"},
        {"Ready", "odd", "Ready (odd)"},
        {"error", line100, "error (" + line100 + ")"},
        {"error", line100 + "y", "error (" + std::string(99, 'x') + "\u2026)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rlcStatus(c.status, c.message), c.want) << c.status << "|" << c.message;
}

TEST(RegionViews, SizesFactorsAndSettings) {
    // GiB is used only for positive whole multiples of 1024: 3072 gives 3 GiB, while 1536 would be
    // 1.5 and stays in MiB. Zero and negative numbers stay in MiB too.
    const std::pair<int64_t, const char*> sizes[] = {
        {0, "0 MiB"}, {1023, "1023 MiB"}, {1024, "1 GiB"}, {1536, "1536 MiB"},
        {2560, "2560 MiB"}, {3072, "3 GiB"}, {-2048, "-2048 MiB"},
    };
    for (const auto& [n, want] : sizes) EXPECT_EQ(rlcMiB(n), want) << n;

    EXPECT_EQ(rlcFactor(1.5), "\u00D71.5");
    EXPECT_EQ(rlcFactor(2), "\u00D72");
    EXPECT_EQ(rlcFactor(0), "\u00D70");

    using Settings = std::optional<std::map<std::string, Json>>;
    // Keys come out in map order and null values are skipped. "-" stands for a missing or empty
    // map only: a map holding nothing but nulls gives an empty string.
    const std::pair<Settings, const char*> settings[] = {
        {std::nullopt, "-"},
        {Settings(std::map<std::string, Json>{}), "-"},
        {Settings({{"b", Json::array({1, 2})}, {"a", "x"}}), "a=x b=1,2"},
        {Settings({{"t", 600}, {"f", 1.5}, {"on", true}, {"gone", nullptr}}), "f=1.5 on=true t=600"},
        {Settings({{"a", nullptr}, {"b", nullptr}}), ""},
    };
    for (const auto& [s, want] : settings) EXPECT_EQ(rlcSettingsLabel(s), want);
}

TEST(RegionViews, StorageSizeRule) {
    // The number is whole and has at most five digits, so 99999Gi passes and 100000Gi does not.
    // The unit is Mi, Gi or Ti in exactly this case, with no space before it, and a sign needs
    // digits after it.
    const std::pair<const char*, bool> cases[] = {
        {"512Mi", true}, {"10Gi", true},  {"1Ti", true},    {"99999Gi", true}, {"-5Gi", true},
        {"+10Gi", true}, {"100000Gi", false}, {"1.5Gi", false}, {"10 Gi", false}, {"10gi", false},
        {"Gi", false},   {"10", false},   {"+Gi", false},   {"10Ki", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(radmSize(text), want) << text;
    EXPECT_EQ(radmArg({}), "");
    EXPECT_EQ(radmArg({"eu-1", "x"}), "eu-1");
}

TEST(RegionViews, DetailView) {
    // is_synced selects the short view, so the cluster error in the record adds no row.
    EXPECT_EQ(render(detailOf(R"({"id":"r1","name":"eu-1","is_active":true,"is_demo":true,"is_synced":true,
                                "cluster_status":"error"})")),
              "Name:        eu-1\n"
              "ID:          r1\n"
              "Status:      active (demo)\n"
              "Mode:        -\n"
              "Namespace:   -\n");

    // Without is_synced the long view is printed. region_status fills the status row, the operator
    // shows the last line of its message, and its missing namespace becomes "-". Used and total
    // memory are formatted separately, so 1536 stays in MiB while 8192 becomes 8 GiB.
    std::string full = render(detailOf(R"({"id":"r1","name":"eu-1","region_status":"maintenance","region_mode":"shared",
        "project_namespace":"zelk-fn","knative_status":"ready","cluster_status":"connected",
        "server_url":"https://k8s:6443","has_kubeconfig":false,"knative_operator_status":"error",
        "knative_operator_status_message":"one\ntwo","knative_serving_status":"ready",
        "knative_serving_namespace":"knative-serving","redis_mode":"internal","knative_redis_status":"ready",
        "redis_address":"redis:6379","selected_workers":["n1","n2"],"used_cpu_m":500,"total_cpu_m":4000,
        "used_memory_mb":1536,"total_memory_mb":8192,"faas_cpu_overcommit":1.5,"faas_memory_overcommit":2,
        "project_count":3,"external_ip":"203.0.113.9","dns_instruction":{"wildcard":"*.eu-1.example.com"},
        "function_tls_mode":"custom","function_tls_expires_at":"2027-01-01","region_demo_status":"installed",
        "knative_settings":{"request_timeout":600}})"));
    EXPECT_EQ(full,
              "Name:             eu-1\n"
              "ID:               r1\n"
              "Status:           maintenance\n"
              "Mode:             shared\n"
              "Namespace:        zelk-fn\n"
              "Cluster:          connected, https://k8s:6443, no kubeconfig\n"
              "Knative:          ready\n"
              "  operator:       error (two) in -\n"
              "  serving:        ready in knative-serving\n"
              "Redis (queues):   internal, ready, redis:6379\n"
              "Registry:         -\n"
              "Worker nodes:     n1, n2\n"
              "CPU:              500m reserved of 4000m (FaaS overcommit \u00D71.5)\n"
              "Memory:           1536 MiB reserved of 8 GiB (FaaS overcommit \u00D72)\n"
              "Projects:         3\n"
              "External IP:      203.0.113.9\n"
              "DNS:              *.eu-1.example.com\n"
              "Function TLS:     custom, expires 2027-01-01\n"
              "WebAssembly:      -\n"
              "Demo projects:    installed\n"
              "Settings:         request_timeout=600\n");

    // The record type and target follow the wildcard when present. A record without
    // selected_workers reads as every schedulable node.
    std::string typed = render(detailOf(R"({"id":"r1","dns_instruction":{"wildcard":"*.x","type":"A","target":"1.2.3.4"}})"));
    EXPECT_NE(typed.find("DNS:              *.x A 1.2.3.4\n"), std::string::npos) << typed;
    EXPECT_NE(typed.find("Worker nodes:     every schedulable node\n"), std::string::npos) << typed;
}

TEST(RegionViews, NodeTable) {
    output::TableWriter t;
    // With no nodes the header is still printed, followed by a sentence in place of rows.
    regionNodeRows(t, {});
    std::ostringstream out;
    t.Render(out);
    EXPECT_EQ(out.str(),
              "NODE   STATUS   CPU   MEMORY   AVAILABLE CPU   AVAILABLE MEMORY   PROJECTS\n"
              "The cluster has no worker nodes.\n");
}
