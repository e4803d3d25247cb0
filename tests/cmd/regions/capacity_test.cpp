// zelk regions capacity end to end against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionExtrasCmd;

TEST_F(RegionExtrasCmd, Capacity) {
    const std::string state = R"("region_id":"r1","faas_cpu_overcommit":4,"faas_memory_overcommit":1.25,
        "cpu_m":{"capacity":8000,"always_on_used":1000,"always_on_available":7000,"faas_overcommit":4,
                 "faas_budget":31000,"faas_used":500,"faas_available":30500,"utilization":42},
        "memory_mb":{"capacity":16384,"always_on_used":0,"always_on_available":16384,"faas_overcommit":1.25,
                     "faas_budget":20480,"faas_used":0,"faas_available":20480,"utilization":null})";
    api.On("GET", "/knative-regions/r1/capacity", Reply::json(200, "{\"data\":{" + state + "}}"));
    EXPECT_EQ(t.run({"regions", "capacity"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:            eu-1\n"
              "FaaS overcommit:   CPU \u00D74, memory \u00D71.25\n"
              "\n"
              "RESOURCE       CAPACITY   ALWAYS-ON USED   ALWAYS-ON FREE   FAAS BUDGET   FAAS USED   FAAS FREE   UTILIZATION\n"
              "cpu (m)        8000       1000             7000             31000         500         30500       42.0%\n"
              "memory (MiB)   16384      0                16384            20480         0           20480       -\n");

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"faas_cpu_overcommit=10.01"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=0.5"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=abc"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=NaN"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=Inf"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"disk=2"}, "--set takes faas_cpu_overcommit or faas_memory_overcommit"},
        {{"disk=20"}, "--set disk must be a factor between 1 and 10"},
        {{}, "give at least one --set KEY=VALUE"},
    };
    for (const auto& [sets, message] : refused) {
        std::vector<std::string> args = {"regions", "capacity", "set", "eu-1"};
        for (const auto& s : sets) args.insert(args.end(), {"--set", s});
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    EXPECT_EQ(api.Count("PUT", "/knative-regions/r1/capacity"), 0);

    api.On("PUT", "/knative-regions/r1/capacity", Reply::json(200, "{\"data\":{" + state + ",\"message\":\"inner\"}}"));
    for (auto [item, body] : {std::pair{"cpu=2", R"({"faas_cpu_overcommit":2.0})"},
                              {"FAAS-MEMORY-OVERCOMMIT= 1.5", R"({"faas_memory_overcommit":1.5})"},
                              {"faas_cpu_overcommit=10", R"({"faas_cpu_overcommit":10.0})"}}) {
        t.clear();
        EXPECT_EQ(t.run({"regions", "capacity", "set", "eu-1", "--set", item, "-o", "json"}), 0) << t.errText();
        EXPECT_EQ(J(api.Last().Body), J(body)) << item;
        // The top-level message replaces the record's own; absent, it is "-" and left out.
        EXPECT_EQ(t.errText(), "-\n");
        EXPECT_FALSE(J(t.outText()).contains("message"));
    }
}
