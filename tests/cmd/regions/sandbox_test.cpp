// zelk regions sandbox: the status and shims views, the install and removal checks with their
// questions and bodies, the mapping, and the wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/addon_test.hpp"

using namespace zelk;
using test::Reply;
using nlohmann::json;

namespace {

const char* kStatus = "/knative-regions/r1/sandbox-status";
const char* kShims = "/knative-regions/r1/kata-shims";
const char* kInstall = "/knative-regions/r1/install-sandbox";
const char* kUninstall = "/knative-regions/r1/uninstall-sandbox";
const char* kMapping = "/knative-regions/r1/sandbox-mapping";

const char* kOddStatus = R"({
    "kata":{"status":"installing","message":"pulling images\n  step 2 of 3  \n","hypervisor":["clh","fc"]},
    "gvisor":{"status":" ","message":"left over"},
    "mapping":{"faas":"kata-clh","xaas":" ","caas":"","build":"gvisor"}})";

std::string sandboxStatus(const std::string& kataStatus, const std::string& kataMessage) {
    return json{{"kata", {{"status", kataStatus}, {"message", kataMessage}}},
                {"gvisor", {{"status", "ready"}}},
                {"mapping", {{"faas", "runc"}}}}
        .dump();
}

class SandboxCmd : public test::RegionAddonTest {};

}  // namespace

TEST_F(SandboxCmd, StatusView) {
    api.On("GET", kStatus, Reply::json(200, kOddStatus));
    EXPECT_EQ(t.run({"regions", "sandbox"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:                    eu-1\n"
              "Kata Containers:           installing: clh, fc (step 2 of 3)\n"
              "gVisor:                    - (left over)\n"
              "faas projects run under:   kata-clh\n"
              "xaas projects run under:   -\n"
              "caas projects run under:   -\n"
              "image builds run under:    gvisor\n");

    // The machine forms hold the record as decoded, the hypervisors under their singular key.
    t.clear();
    EXPECT_EQ(t.run({"regions", "sandbox", "get", "eu-1", "-o", "json"}), 0) << t.errText();
    auto j = json::parse(t.outText());
    EXPECT_EQ(j["kata"]["hypervisor"], json({"clh", "fc"}));
    EXPECT_FALSE(j["gvisor"].contains("hypervisor"));
    EXPECT_EQ(j["mapping"]["xaas"], " ");
}

TEST_F(SandboxCmd, ShimsView) {
    api.On("GET", kShims, Reply::json(200, R"({
        "shims":{"fc":{"runtime":"kata-fc","available":false,"reason":"no_devmapper"},
                 "qemu":{"runtime":"kata-qemu","available":false,"reason":"weird_code"},
                 "clh":{"runtime":"kata-clh","available":true,"recommended":true,"reason":" "},
                 "qemu-snp":{"runtime":"kata-qemu-snp","available":false,"reason":"no_snp"}},
        "kvm":{"state":"partial","nodes":{"w2":false,"w10":null,"w1":true},"probing":true},
        "warning":"hidden","devmapper":{"default_pool_gb":20}})"));
    EXPECT_EQ(t.run({"regions", "sandbox", "shims", "--recheck"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:     eu-1\n"
              "/dev/kvm:   partial (w1 yes, w10 not checked, w2 no)\n"
              "\n"
              "HYPERVISOR   RUNTIME CLASS   AVAILABLE   RECOMMENDED   REASON\n"
              "clh          kata-clh        yes         yes           -\n"
              "qemu         kata-qemu       no                        weird_code\n"
              "fc           kata-fc         no                        needs containerd's devmapper snapshotter (containerd, k3s or RKE2 nodes)\n"
              "Zelk is checking /dev/kvm on the nodes in the background; run this again in a minute.\n");
    EXPECT_EQ(api.Last().Params("refresh"), std::vector<std::string>{"1"});

    // No nodes and no shims; without --recheck no query is sent.
    api.On("GET", kShims, Reply::json(200, R"({"shims":[],"kvm":{"state":"","nodes":null}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "sandbox", "kvm", "eu-1"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:     eu-1\n/dev/kvm:   - (-)\n");
    EXPECT_EQ(api.Last().RawQuery, "");

    // The machine forms keep what the table leaves out.
    api.On("GET", kShims, Reply::json(200, R"({"shims":{"x":{"runtime":"kata-x"}},"fc_warning":"careful"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "sandbox", "shims", "-o", "json"}), 0) << t.errText();
    auto j = json::parse(t.outText());
    EXPECT_EQ(j["shims"]["x"]["runtime"], "kata-x");
    EXPECT_EQ(j["fc_warning"], "careful");
    EXPECT_TRUE(j["kvm"]["nodes"].is_null());
}
