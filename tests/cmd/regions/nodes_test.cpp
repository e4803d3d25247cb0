// zelk regions nodes end to end against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
namespace fs = std::filesystem;
using test::RegionLifecycleCmd;

TEST_F(RegionLifecycleCmd, Nodes) {
    api.On("GET", "/knative-regions/r1/nodes", Reply::json(200, R"({"nodes":[
        {"name":"w1","status":"Ready","cpu_m":4000,"memory_mb":8192,"available_cpu_m":3000,"available_memory_mb":4096},
        {"name":"w2","status":"Ready","cpu_m":2000,"memory_mb":1536,"available_cpu_m":2000,"available_memory_mb":1536}]})"));
    EXPECT_EQ(t.run({"regions", "workers"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "NODE   STATUS   CPU     MEMORY     AVAILABLE CPU   AVAILABLE MEMORY   PROJECTS\n"
              "w1     Ready    4000m   8 GiB      3000m           4 GiB              \n"
              "w2     Ready    2000m   1536 MiB   2000m           1536 MiB           \n"
              "No node is reserved for projects: they run on every schedulable node.\n");

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"eu-1"}, "give the nodes, or --all for every schedulable node"},
        {{"eu-1", "w1", "--all"}, "give the nodes, or --all for every schedulable node"},
        {{"eu-1", "w1", "w9"}, "region eu-1 has no worker node w9 (zelk regions nodes eu-1 lists them)"},
    };
    for (const auto& [rest, message] : refused) {
        std::vector<std::string> args = {"regions", "nodes", "set"};
        args.insert(args.end(), rest.begin(), rest.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    EXPECT_EQ(api.Count("POST", "/knative-regions/r1/workers"), 0);

    api.On("POST", "/knative-regions/r1/workers",
           Reply::json(200, R"({"message":"workers set","total_cpu_m":6000,"total_memory_mb":9728})"));
    // Nothing selected yet: nothing is released, nothing asked.
    t.clear();
    EXPECT_EQ(t.run({"regions", "nodes", "set", "eu-1", "w2", "w1"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"nodes":["w2","w1"]})");
    EXPECT_EQ(t.errText(), "workers set\n");
    EXPECT_EQ(t.outText(), "Region:         eu-1\nWorker nodes:   w2, w1\nCapacity:       6000m CPU, 9728 MiB memory\n");

    // w1 selected: --all releases it and asks first.
    api.On("GET", "/knative-regions/r1/nodes", Reply::json(200, R"({"nodes":[{"name":"w1","is_selected":true},{"name":"w2"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "nodes", "set", "eu-1", "--all"}), 2);
    EXPECT_EQ(t.errText(), "Error: Release w1 from the projects of eu-1: pass --yes to confirm in a non-interactive session\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "nodes", "set", "eu-1", "--all", "-y"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"nodes":[]})");
    EXPECT_NE(t.outText().find("Worker nodes:   every schedulable node\n"), std::string::npos);
    t.clear();
    EXPECT_EQ(t.run({"regions", "nodes", "set", "eu-1", "w1"}), 0) << t.errText();
}
