// zelk regions wasm: the tolerant record decoder, the view with its node table, the shim
// and node flags with the question, and the wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/regions/wasm.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "cmd/regions/regions.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Replies on this path hold the record at the top level, without the "data" wrapper that the
// tracing replies use.
const char* kWasmPath = "/knative-regions/r1/wasm";

// Adds no replies of its own, so each test registers the GET, POST or DELETE it needs on top of
// the base fixture.
class WasmCmd : public test::RegionAddonTest {};

}  // namespace

// The nodes member may have any shape: whatever is not a list of strings becomes null. An empty
// list stays an empty list, so "no list given" and "a list with nothing in it" remain distinct
// after a round trip.
TEST(RegionWasmDecode, NodesAndShims) {
    struct Case {
        // nullptr leaves the member out of the body, while the text "null" writes a JSON null.
        // Both must decode to the same result.
        const char* nodes;  // the raw member, or nullptr when absent
        const char* want;   // nodes and shims as written back
    };
    const Case cases[] = {
        {nullptr, R"({"nodes":null,"shims":[]})"},
        {"null", R"({"nodes":null,"shims":[]})"},
        {R"({"a":1})", R"({"nodes":null,"shims":[]})"},
        {R"("n1")", R"({"nodes":null,"shims":[]})"},
        {"7", R"({"nodes":null,"shims":[]})"},
        {"true", R"({"nodes":null,"shims":[]})"},
        {"[1,2]", R"({"nodes":null,"shims":[]})"},  // a list of the wrong kind is ignored too
        {"[]", R"({"nodes":[],"shims":[]})"},
        {R"(["n1","n2"])", R"({"nodes":["n1","n2"],"shims":[]})"},
    };
    for (const auto& c : cases) {
        // shims is null in every body and must come back as an empty list, unlike nodes, where
        // null is kept.
        std::string body = R"({"status":"ready","shims":null)";
        if (c.nodes) body += std::string(R"(,"nodes":)") + c.nodes;
        body += "}";
        api::RegionWasm w = nlohmann::ordered_json::parse(body).get<api::RegionWasm>();
        Json out = w;
        // Writing the record back also emits defaults for the other fields, so only the two
        // members under test are compared.
        Json picked = {{"nodes", out["nodes"]}, {"shims", out["shims"]}};
        EXPECT_EQ(picked, nlohmann::ordered_json::parse(c.want)) << body;
    }
    // Any other field of the wrong shape still fails the answer.
    EXPECT_ANY_THROW(nlohmann::ordered_json::parse(R"({"shims":"spin"})").get<api::RegionWasm>());
    // The tolerance covers the nodes member, not the record: a list in place of the whole object
    // is refused.
    EXPECT_ANY_THROW(nlohmann::ordered_json::parse(R"([])").get<api::RegionWasm>());
}

TEST_F(WasmCmd, ViewWithClusterAndOddValues) {
    // Longer than the view allows: the 120 characters are cut to 99 plus an ellipsis, 100 in
    // total.
    std::string longError(120, 'x');
    // Each node row tests one fallback. The blank arch of n2 prints as "-", its reason "tainted"
    // is spelled out as a sentence, the unknown reason of n3 is printed as it came, and the empty
    // one of n4 leaves a plain "no". The message "old\nfine " must not appear, since the status is
    // ready. With nodes absent and that status, the Nodes row reads "every eligible node".
    api.On("GET", kWasmPath, Reply::json(200, R"({"status":"ready","message":"old\nfine ","shims":["spin","wasmtime"],
        "available_shims":[{"id":"spin","name":"Spin","version":"0.15","runtime_class":"wasmtime-spin","handler":"spin"},
                           {"id":"wasmtime","version":"","runtime_class":""}],
        "cluster_error":")" + longError + R"(",
        "cluster":{"nodes":[
            {"name":"n1","arch":"amd64","flavor":"containerd","runtime_version":"1.7","eligible":true,"target":true,"shims":["spin"]},
            {"name":"n2","arch":" ","flavor":"","runtime_version":"2.0","eligible":false,"reason":"tainted"},
            {"name":"n3","eligible":false,"reason":"gpu_only"},
            {"name":"n4","eligible":false,"reason":""}],
          "runtime_classes":{"items":[1]},"knative_features_to_enable":["runtimeClassName"],
          "installer":{"desired":3,"ready":1,"shims":[]}}})"));
    ASSERT_EQ(t.run({"regions", "webassembly", "eu-1"}), 0) << t.errText();
    // The cluster error does not suppress the rest: the installer row and the node table are still
    // printed from the cluster data that came with it.
    EXPECT_EQ(t.outText(),
              "Region:                       eu-1\n"
              "Status:                       ready\n"
              "Shims:                        spin, wasmtime\n"
              "Nodes:                        every eligible node\n"
              "Available shims:              spin 0.15 (wasmtime-spin), wasmtime  ()\n"
              "Cluster:                      unreachable: " + std::string(99, 'x') + "…\n"
              "Knative features to enable:   runtimeClassName\n"
              "Installer:                    1 of 3 nodes ready (-)\n"
              "\n"
              "NODE   ARCH    RUNTIME          ELIGIBLE                                             TARGET   SHIMS\n"
              "n1     amd64   containerd 1.7   yes                                                  yes      spin\n"
              "n2     -       2.0              no: tainted or cordoned: projects cannot run there            -\n"
              "n3     -       -                no: gpu_only                                                  -\n"
              "n4     -       -                no                                                            -\n");
    // Cluster details are the server's default, so the plain view sends no query. Only
    // --no-cluster adds cluster=0, as the rows below check.
    EXPECT_EQ(api.Last().RawQuery, "");

    // Without cluster, a status other than ready or installing shows no nodes, and a cluster
    // without nodes shows no header.
    struct Case {
        std::vector<std::string> args;
        const char* record;
        std::string want;
    };
    // The first row has a message of two lines, "a\nb", of which only the last is shown, and its
    // stored node n1 is hidden because the status is error. The second has an empty node list
    // while installing, which prints "-" and not "every eligible node".
    const Case cases[] = {
        {{"regions", "wasm", "--no-cluster"}, R"({"status":"error","message":"a\nb","nodes":["n1"]})",
         "Region:            eu-1\nStatus:            error (b)\nShims:             -\nNodes:             -\n"
         "Available shims:   -\n"},
        {{"regions", "wasm", "status", "eu-1", "--no-cluster"}, R"({"status":"installing","nodes":[],"cluster":{"nodes":[]}})",
         "Region:            eu-1\nStatus:            installing\nShims:             -\nNodes:             -\n"
         "Available shims:   -\n"},
    };
    for (const auto& c : cases) {
        // Replaces the reply of the previous row on the same path.
        api.On("GET", kWasmPath, Reply::json(200, c.record));
        t.clear();
        ASSERT_EQ(t.run(c.args), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want) << c.record;
        EXPECT_EQ(api.Last().RawQuery, "cluster=0");
    }

    // The machine forms print the record as decoded, the raw runtime classes unchanged.
    api.On("GET", kWasmPath, Reply::json(200, R"({"status":"ready","nodes":{},"cluster":{"nodes":[],"runtime_classes":{"b":[1],"a":null}}})"));
    t.clear();
    ASSERT_EQ(t.run({"regions", "wasm", "-o", "json"}), 0) << t.errText();
    // The object given for nodes comes out as null, and missing lists are written as empty ones.
    // Inside runtime_classes the null member survives, because that part is passed through without
    // being interpreted.
    EXPECT_EQ(nlohmann::json::parse(t.outText()),
              nlohmann::json::parse(R"({"status":"ready","shims":[],"nodes":null,"available_shims":[],"can_manage":false,
                 "cluster":{"nodes":[],"runtime_classes":{"b":[1],"a":null},"knative_features_to_enable":[]}})"));
}

TEST_F(WasmCmd, InstallShimsNodesAndQuestion) {
    // The reply carries a warning as well. The exact comparison of the error stream below means
    // that only the message may be printed.
    api.On("POST", kWasmPath, Reply::json(200, R"({"message":"Installing WebAssembly support","warning":"w"})"));
    struct Case {
        std::vector<std::string> flags;
        // A text starting with "{" is the body expected on success, anything else the error
        // expected with exit 2.
        std::string bodyOrErr;
    };
    // Shim names are trimmed, lowercased and freed of repeats, so SPIN, spin and " wasmtime " give
    // two entries, and with no --shim the list is just spin. Node names are sent exactly as typed,
    // with the repeated n1 and the comma in "N2,x" kept. A comma does not split a shim either, so
    // "spin,wasmtime" is one unknown name.
    const Case cases[] = {
        {{}, R"({"shims":["spin"]})"},
        {{"--shim", "SPIN", "--shim", "spin", "--shim", " wasmtime "}, R"({"shims":["spin","wasmtime"]})"},
        {{"--shim", "wasmtime", "--node", "n1", "--node", "n1", "--node", "N2,x"},
         R"({"shims":["wasmtime"],"nodes":["n1","n1","N2,x"]})"},
        {{"--shim", "spin", "--shim", " Wasmer "}, R"(unknown WebAssembly shim "wasmer" (spin, wasmtime))"},
        {{"--shim", "spin,wasmtime"}, R"(unknown WebAssembly shim "spin,wasmtime" (spin, wasmtime))"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "wasm", "install", "eu-1", "--yes"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // Taken before the run because requests of earlier rows are still in the log.
        size_t before = api.Requests().size();
        t.clear();
        if (c.bodyOrErr.starts_with("{")) {
            ASSERT_EQ(t.run(args), 0) << t.errText();
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(c.bodyOrErr));
            EXPECT_EQ(t.errText(), "Installing WebAssembly support\n");
            EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions wasm eu-1 shows the progress.\n");
        } else {
            EXPECT_EQ(t.run(args), 2);
            EXPECT_EQ(t.errText(), "Error: " + c.bodyOrErr + "\n");
            EXPECT_EQ(api.Requests().size(), before);  // not even the region lookup
        }
    }

    // The question names the shims, the nodes and the region; declined, nothing is sent.
    t.terminal = true;
    // Answers the question with no. Declining ends with exit 1, which differs from the 2 given
    // when there is no terminal to ask on.
    t.setInput("n\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "wasm", "install", "eu-1", "--node", "n1", "--node", "n2"}), 1);
    EXPECT_EQ(t.errText(),
              "Install WebAssembly support (spin) on n1, n2 of eu-1: this restarts the container runtime once on "
              "every selected node [y/N] Aborted.\n");
    // Set again because the first command has already read its answer.
    t.setInput("n\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "wasm", "rm", "eu-1"}), 1);
    EXPECT_EQ(t.errText(), "Remove WebAssembly support from the nodes of eu-1 [y/N] Aborted.\n");
    // Adding both counts covers the two declined commands at once: a POST from the install or a
    // DELETE from the removal would raise the sum above 3.
    EXPECT_EQ(api.Count("POST", kWasmPath) + api.Count("DELETE", kWasmPath), 3);  // the three accepted above
    t.terminal = false;
    t.clear();
    // Back without a terminal and without --yes, the removal is refused as a usage error and no
    // DELETE is sent.
    EXPECT_EQ(t.run({"regions", "wasm", "uninstall", "eu-1"}), 2);
    EXPECT_EQ(api.Count("DELETE", kWasmPath), 0);
}

// With --wait the removal polls the record until the status settles, reports progress on the error
// stream and then prints the view.
TEST_F(WasmCmd, Wait) {
    struct Case {
        const char* name;
        // Served one per poll, so the length of the list fixes how many polls the command may
        // need.
        std::vector<const char*> statuses;  // the answers polled, in order
        int code;
        std::string err;
        // Only the beginning of the view is compared, as its later rows do not depend on waiting.
        std::string outStart;
    };
    // In the first row "uninstalling" is polled twice but printed once, so progress is reported
    // per change of status, not per poll. In the second the message ends with a line break, and
    // the text shown is still its last non-empty line, "projects still run". A failed removal
    // exits with 6.
    const Case cases[] = {
        {"settles", {R"({"status":"uninstalling"})", R"({"status":"uninstalling"})", R"({"status":"not_installed"})"}, 0,
         "\nWebAssembly support of eu-1: uninstalling\nWebAssembly support of eu-1: not_installed.\n",
         "Region:            eu-1\nStatus:            not_installed\n"},
        {"fails with the message's last line", {R"({"status":"uninstalling"})", R"({"status":"error","message":"x\nprojects still run\n"})"}, 6,
         "\nWebAssembly support of eu-1: uninstalling\n"
         "Error: WebAssembly support of region eu-1 failed: projects still run\n",
         "Region:            eu-1\nStatus:            error (projects still run)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        // gtest runs SetUp once per test, not per row. After the reset it is called by hand to put
        // the region replies back, and the emptied log lets the query check below see this row's
        // polls alone.
        SetUp();
        api.On("DELETE", kWasmPath, Reply::json(200, R"({"message":""})"));
        std::vector<Reply> replies;
        for (const char* s : c.statuses) replies.push_back(Reply::json(200, s));
        api.OnSeq("GET", kWasmPath, replies);
        t.clear();
        // Shortens the pause between polls so that the test does not wait in real time.
        t.app->PollInterval = std::chrono::milliseconds(1);
        EXPECT_EQ(t.run({"regions", "wasm", "remove", "eu-1", "-y", "--wait"}), c.code);
        EXPECT_EQ(t.errText(), c.err);  // the empty message still prints its line
        // The view is expected in the failing row too, so an error status does not stop it from
        // being printed.
        EXPECT_TRUE(t.outText().starts_with(c.outStart)) << t.outText();
        // Polling needs only the status, so each poll leaves out the cluster details.
        for (const auto& r : api.Requests("GET", kWasmPath)) EXPECT_EQ(r.RawQuery, "cluster=0");
    }
}
