// zelk regions set, rm, kubeconfig and nodes end to end against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "cmd/regions/regions_replies.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegionLifecycleCmd : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true,"project_count":1}]})"));
        api.On("GET", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1/settings", Reply::json(200, R"({"message":"ok","settings":{}})"));
        api.On("PUT", "/knative-regions/r1/monitoring", Reply::json(200, R"({"message":"ok"})"));
    }
    std::vector<test::Recorded> changes() {
        std::vector<test::Recorded> out;
        for (auto& r : api.Requests())
            if (r.Method == "PUT") out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(RegionLifecycleCmd, SetKeyTable) {
    struct Case {
        std::vector<std::string> sets;
        std::string err;              // the usage error, or "" when accepted
        const char* path = nullptr;  // the one change request expected
        const char* body = nullptr;
    };
    const std::string keys =
        "status, request_timeout, agent_ws_url, cert_manager_cluster_issuer, cert_manager_issuer_mode, "
        "cert_manager_acme_email, ingress_trusted_ips, internal_auth, prometheus_url, loki_url, loki_org_id";
    const Case cases[] = {
        {{"Request-Timeout=+900"}, "", "/knative-regions/r1/settings", R"({"request_timeout":900})"},
        {{"request_timeout=0"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"request_timeout=3601"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"request_timeout=15m"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"status=Active"}, "--set status must be active, inactive or maintenance"},
        {{"region_status= inactive "}, "", "/knative-regions/r1", R"({"region_status":"inactive"})"},
        {{"internal_auth=audit"}, "", "/knative-regions/r1/settings", R"({"internal_auth":"audit"})"},
        {{"internal_auth=off"}, "--set internal_auth must be enforce or audit"},
        {{"cert_manager_issuer_mode=ACME"}, "--set cert_manager_issuer_mode must be auto, acme or ca"},
        {{"ingress_trusted_ips= 10.0.0.0/8 ,, 192.0.2.7"}, "", "/knative-regions/r1/settings",
         R"({"ingress_trusted_ips":["10.0.0.0/8","192.0.2.7"]})"},
        {{"ingress_trusted_ips="}, "", "/knative-regions/r1/settings", R"({"ingress_trusted_ips":[]})"},
        {{"agent_ws_url="}, "", "/knative-regions/r1/settings", R"({"agent_ws_url":null})"},
        {{"loki_url="}, "", "/knative-regions/r1/monitoring", R"({"loki_url":null})"},
        {{"foo=1"}, "--set takes KEY=VALUE with one of: " + keys},
        {{"novalue"}, "--set \"novalue\" is not KEY=VALUE"},
        {{}, "give at least one --set KEY=VALUE or --kubeconfig FILE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"regions", "set", "eu-1"};
        for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
        api.Reset();
        SetUp();
        t.clear();
        if (!c.err.empty()) {
            EXPECT_EQ(t.run(args), 2) << c.err;
            EXPECT_EQ(t.errText(), "Error: " + c.err + "\n");
            EXPECT_TRUE(api.Requests().empty()) << c.err;
            continue;
        }
        EXPECT_EQ(t.run(args), 0) << t.errText();
        auto puts = changes();
        ASSERT_EQ(puts.size(), 1u) << c.body;
        EXPECT_EQ(puts[0].Path, c.path);
        EXPECT_EQ(J(puts[0].Body), J(c.body));
        EXPECT_EQ(t.errText(), "Updated region eu-1.\n");
        EXPECT_EQ(t.outText(), shortDetail());
    }
}

TEST_F(RegionLifecycleCmd, SetRequestsInOrder) {
    // status and a setting: region update, then settings; the settings answer carries no region,
    // so the region is read once more.
    dir.write("kc", "apiVersion: v1\n");
    EXPECT_EQ(t.run({"regions", "set", "eu-1", "--set", "status=maintenance", "--set", "request_timeout=60",
                     "--set", "prometheus_url=http://prom:9090", "--kubeconfig", dir.file("kc")}),
              0)
        << t.errText();
    auto puts = changes();
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(J(puts[0].Body), J(R"({"kubeconfig":"apiVersion: v1\n","region_status":"maintenance"})"));
    EXPECT_EQ(puts[1].Path, "/knative-regions/r1/settings");
    EXPECT_EQ(puts[2].Path, "/knative-regions/r1/monitoring");
    EXPECT_EQ(J(puts[2].Body), J(R"({"prometheus_url":"http://prom:9090"})"));
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), 1);

    // A settings answer that carries the region is printed as it is.
    api.On("PUT", "/knative-regions/r1/settings",
           Reply::json(200, R"({"message":"ok","settings":{},"region":{"id":"r1","name":"eu-1","is_synced":true,"region_status":"maintenance"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "set", "eu-1", "--set", "internal_auth=enforce", "-o", "json"}), 0);
    EXPECT_EQ(J(t.outText())["region_status"], "maintenance");
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), 1);
}

TEST_F(RegionLifecycleCmd, Rm) {
    t.terminal = true;
    t.setInput("n\n");
    EXPECT_EQ(t.run({"regions", "rm", "eu-1"}), 1);
    EXPECT_EQ(t.errText(), "Remove region eu-1 from Zelk (it runs 1 project) [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("DELETE", "/knative-regions/r1"), 0);

    api.On("DELETE", "/knative-regions/r1", Reply::json(204, ""));
    t.clear();
    EXPECT_EQ(t.run({"regions", "delete", "eu-1", "--yes", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Removed region eu-1.\n");
    EXPECT_EQ(t.outText(), "{\n  \"region\": \"eu-1\",\n  \"id\": \"r1\",\n  \"deleted\": true\n}\n");
}

TEST_F(RegionLifecycleCmd, Kubeconfig) {
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    struct Back {
        fs::path p;
        ~Back() { fs::current_path(p); }
    } back{old};
    api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "apiVersion: v1\nkind: Config\n", "application/x-yaml"));

    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Header("Accept"), "application/x-yaml, application/json");
    EXPECT_EQ(readAll("eu-1-kubeconfig.yaml"), "apiVersion: v1\nkind: Config\n");
    EXPECT_EQ(t.errText(), "Wrote the kubeconfig of eu-1 to eu-1-kubeconfig.yaml (mode 0600).\n");
    EXPECT_EQ(J(t.outText()), J(R"({"region":"eu-1","file":"eu-1-kubeconfig.yaml","bytes":28})"));

    // It exists now: refused before the download, then replaced with --force, still private.
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: eu-1-kubeconfig.yaml exists: --force overwrites it\n");
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1/kubeconfig"), 1);
    fs::permissions("eu-1-kubeconfig.yaml", fs::perms::owner_all | fs::perms::others_read);
    api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "new\n", "application/x-yaml"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--force", "-q"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(readAll("eu-1-kubeconfig.yaml"), "new\n");
    if (auto mode = platform::posixMode("eu-1-kubeconfig.yaml")) {
        EXPECT_EQ(*mode, 0600u);
    }

    // --stdout: the bytes alone; not with -o, not with -f.
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout"}), 0);
    EXPECT_EQ(t.outText(), "new\n");
    EXPECT_EQ(t.errText(), "");
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout", "-o", "yaml"}), 2);
    EXPECT_EQ(t.errText(), "Error: --stdout prints the kubeconfig itself: leave out -o\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "kubeconfig", "eu-1", "--stdout", "-f", "x"}), 2);
    EXPECT_EQ(t.errText(), "Error: give -f FILE or --stdout, not both\n");

    // A region name the server gives that would leave this folder is refused, not followed.
    for (const char* name : {"../evil", "a\\\\b", "c:d", ".."}) {
        api.On("GET", "/knative-regions",
               Reply::json(200, std::string(R"({"data":[{"id":"r9","name":")") + name + R"(","is_active":true}]})"));
        int downloads = static_cast<int>(api.Requests("GET", "/knative-regions/r9/kubeconfig").size());
        t.clear();
        EXPECT_EQ(t.run({"regions", "kubeconfig", "r9"}), 2) << name;
        EXPECT_NE(t.errText().find("cannot name a file here: give -f FILE"), std::string::npos) << t.errText();
        EXPECT_EQ(static_cast<int>(api.Requests("GET", "/knative-regions/r9/kubeconfig").size()), downloads);
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/../evil-kubeconfig.yaml"));
}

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
