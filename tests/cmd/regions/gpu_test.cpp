// zelk regions gpu: the common flags into request fields, install's mode, operator flags and
// question, the view, and the wait step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Drives the regions gpu subcommands through the test runner against canned API answers, and
// checks exit codes, request bodies, queries and both output streams. Set and install share one
// helper, which tells from the expected text whether a request should leave. The tables run in
// order on one runner and one fake server, so captured output is cleared before a run while the
// server's request log keeps growing. The view test replaces the GET answer for every record. The
// wait test counts polls and therefore resets the server before a case.
const char* kGpuPath = "/knative-regions/r1/gpu";

// Adds the body-or-error check to the region fixture, from which t (the command runner) and api
// (the fake server) are inherited.
class GPUCmd : public test::RegionAddonTest {
protected:
    // Runs a command expecting either the body it sends or its usage error (nothing sent).
    void expectBodyOrError(const std::vector<std::string>& args, const std::string& bodyOrErr) {
        // The log still holds the requests of earlier cases, so a refused run is measured against
        // this count and not against zero.
        size_t before = api.Requests().size();
        t.clear();
        // A leading brace marks the expected text as a JSON body; other text is the message that
        // follows "Error: " on standard error.
        if (bodyOrErr.starts_with("{")) {
            // A fatal failure returns from this helper alone: the body check below is skipped, so
            // it does not compare an earlier request, and the caller's loop goes on with its next
            // row.
            ASSERT_EQ(t.run(args), 0) << t.errText();
            // Both sides are parsed, so key order and spacing do not matter, but a null field
            // still differs from an absent one.
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(bodyOrErr));
        } else {
            // Exit code 2 is the usage error; a declined question or a bad answer gives 1 further
            // down.
            EXPECT_EQ(t.run(args), 2);
            EXPECT_EQ(t.errText(), "Error: " + bodyOrErr + "\n");
            // The count is not filtered by path, so even a lookup of the region before the flags
            // are checked would fail here.
            EXPECT_EQ(api.Requests().size(), before);
        }
    }
};

}  // namespace

TEST_F(GPUCmd, CommonFlagsAndSetFields) {
    api.On("PUT", std::string(kGpuPath) + "/settings", Reply::json(200, R"({"message":""})"));
    struct Case {
        std::vector<std::string> flags;
        // Read by expectBodyOrError: a JSON object, or a message without its "Error: " prefix and
        // newline.
        std::string bodyOrErr;
    };
    // Clearing a setting sends an explicit null, while a flag left out adds no key.
    // --no-time-slicing=false counts as not given and leaves nothing to change, whereas
    // --restrict-to-gpu-nodes=false is a change to false. Repeated --gpu-node values keep their
    // order and are not split at commas: b, then "a,c", gives two entries.
    const Case cases[] = {
        {{"--time-slicing", "1"}, R"({"time_slicing_replicas":1})"},
        {{"--time-slicing", "16", "--runtime-class", "none"}, R"({"time_slicing_replicas":16,"runtime_class":"none"})"},
        {{"--time-slicing", "0"}, "--time-slicing must be between 1 and 16 pods per GPU (1: off)"},
        {{"--time-slicing", "17"}, "--time-slicing must be between 1 and 16 pods per GPU (1: off)"},
        {{"--no-time-slicing"}, R"({"time_slicing_replicas":null})"},
        {{"--no-time-slicing", "--time-slicing", "2"}, "give --time-slicing or --no-time-slicing, not both"},
        // The clash is found before the range.
        {{"--no-time-slicing", "--time-slicing", "0"}, "give --time-slicing or --no-time-slicing, not both"},
        {{"--no-time-slicing=false"}, "give at least one setting to change"},
        {{"--runtime-class", "NVIDIA"}, "--runtime-class must be auto, nvidia or none"},
        {{"--runtime-class", ""}, "--runtime-class must be auto, nvidia or none"},
        {{"--gpu-node", "b", "--gpu-node", "a,c"}, R"({"gpu_nodes":["b","a,c"]})"},
        {{"--restrict-to-gpu-nodes"}, R"({"restrict_to_gpu_nodes":true})"},
        {{"--restrict-to-gpu-nodes=false"}, R"({"restrict_to_gpu_nodes":false})"},
        {{"--auto-gpu-nodes"}, R"({"gpu_nodes":null})"},
        {{"--auto-gpu-nodes", "--gpu-node", "a"}, "give --gpu-node or --auto-gpu-nodes, not both"},
        {{"--gvisor-nvproxy=false"}, R"({"gvisor_nvproxy":false})"},
        {{}, "give at least one setting to change"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "gpu", "set", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The expected text doubles as the label of the row in a failure report.
        SCOPED_TRACE(c.bodyOrErr);
        expectBodyOrError(args, c.bodyOrErr);
    }
}

// The table runs first, without a terminal, so a row that led to a question would not get through;
// the questions follow with a terminal and typed answers.
TEST_F(GPUCmd, InstallModeOperatorFlagsAndQuestion) {
    api.On("POST", std::string(kGpuPath) + "/install", Reply::json(200, R"({"message":"Installing"})"));
    struct Case {
        std::vector<std::string> flags;
        std::string bodyOrErr;
    };
    // The mode is required and case-sensitive. The operator row with both parts turned off goes
    // through without --yes, because nothing is left to ask about, and it sends both operator
    // fields as false.
    const Case cases[] = {
        {{}, "--mode must be device-plugin or operator"},
        {{"--mode", "Operator"}, "--mode must be device-plugin or operator"},
        {{"--mode", "device-plugin"}, R"({"mode":"device-plugin"})"},  // asks nothing
        {{"--mode", "device-plugin", "--driver=false"}, "--driver goes with --mode operator"},
        {{"--mode", "device-plugin", "--toolkit"}, "--toolkit goes with --mode operator"},
        // Common-flag errors come before the operator flags.
        {{"--mode", "device-plugin", "--driver=false", "--time-slicing", "99"},
         "--time-slicing must be between 1 and 16 pods per GPU (1: off)"},
        {{"--mode", "operator", "--driver=false", "--toolkit=false", "--time-slicing", "4"},
         R"({"mode":"operator","time_slicing_replicas":4,"operator_driver":false,"operator_toolkit":false})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "gpu", "install", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(c.bodyOrErr);
        expectBodyOrError(args, c.bodyOrErr);
    }

    // The operator asks while it installs the driver or the toolkit; declined, nothing is sent.
    t.terminal = true;
    // Turning off the driver alone still leaves the toolkit to install, so both passes expect the
    // question, unlike the table row that turns off both parts.
    for (auto flags : {std::vector<std::string>{}, std::vector<std::string>{"--driver=false"}}) {
        // The input is supplied again for each pass, as a run reads its own answer.
        t.setInput("n\n");
        t.clear();
        std::vector<std::string> args{"regions", "gpu", "install", "eu-1", "--mode", "operator"};
        args.insert(args.end(), flags.begin(), flags.end());
        // Declining ends with 1, which keeps it apart from the usage errors that end with 2.
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(),
                  "Install the NVIDIA GPU operator on eu-1: it installs the driver and the container toolkit on the "
                  "GPU nodes and restarts their container runtime [y/N] Aborted.\n");
    }
    t.setInput("y\n");
    t.clear();
    ASSERT_EQ(t.run({"regions", "gpu", "install", "eu-1", "--mode", "operator"}), 0) << t.errText();
    // Without --driver or --toolkit the body carries the mode alone; no defaults are written into
    // it.
    EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(R"({"mode":"operator"})"));
    // The three posts are the device-plugin row, the operator row with both parts off, and the
    // confirmed run. Refused rows and the two declined runs add none.
    EXPECT_EQ(api.Count("POST", std::string(kGpuPath) + "/install"), 3);
}

TEST_F(GPUCmd, ViewWithBlankAndOddValues) {
    struct Case {
        // The server's answer as raw JSON, so that absent, blank and wrongly shaped fields can be
        // written as they arrive.
        const char* record;
        std::string want;
    };
    // The first record shows the fallbacks in a full view: a status message of several lines is
    // cut to its last non-blank one, the absent operator_toolkit reads as off, and node g2 without
    // ready or driver fields gets "no" and "-". Sandbox lines appear for xaas and caas, in that
    // order, though the record lists caas first; the ok entry of faas and the unfamiliar key
    // "other" print nothing. In the second record a blank status message drops its parentheses,
    // and an empty runtime class reads "none" while a blank choice reads "-".
    const Case cases[] = {
        {R"({"mode":"operator","status":"error","status_message":"step 1\r\nno driver for kernel 6.9\r\n",
             "settings":{"time_slicing_replicas":4,"runtime_class":"nvidia","runtime_class_choice":"auto",
                         "gvisor_nvproxy":true,"operator_driver":true,"restrict_to_gpu_nodes":true,"gpu_nodes":["g1","g2"]},
             "summary":{"gpu_nodes":1,"total":8,"allocatable":8,"allocated":3,"available":5,"hardware_without_plugin":["g3"]},
             "nodes":[{"name":"g1","ready":true,"product":"A100","count":8,"allocatable":8,"allocated":3,
                       "driver_version":"550.1","cuda_version":null,"has_device_plugin":true,"taints":[{"key":"k"}]},
                      {"name":"g2","product":"","count":0}],
             "allocation":{"total":3,"by_node":{"g1":3}},
             "sandbox":{"faas":{"gpu":"ok"},"caas":{"runtime_class":"kata","gpu":"unsupported","message":"kata has no GPUs"},
                        "xaas":{"gpu":"limited"},"other":{"gpu":"no"}}})",
         "Region:                            eu-1\n"
         "GPU support:                       operator, error (no driver for kernel 6.9)\n"
         "GPUs:                              8 in total, 8 allocatable, 3 allocated, 5 available\n"
         "GPU hardware without the plugin:   g3\n"
         "Time-slicing:                      4 pods per GPU\n"
         "RuntimeClass:                      nvidia (chosen: auto)\n"
         "gVisor nvproxy:                    on\n"
         "GPU nodes:                         g1, g2 (plugin only on them: yes)\n"
         "Operator:                          driver on, container toolkit off\n"
         "GPUs of xaas projects:             limited: -\n"
         "GPUs of caas projects:             unsupported: kata has no GPUs\n"
         "\n"
         "NODE   READY   PRODUCT   GPUS   ALLOCATABLE   ALLOCATED   DRIVER   CUDA   PLUGIN\n"
         "g1     yes     A100      8      8             3           550.1    -      yes\n"
         "g2     no      -         0      0             0           -        -      no\n"},
        // An older server's summary [] and null maps decode as empty.
        {R"({"mode":"device-plugin","status":"installing","status_message":" ","summary":[],
             "settings":{"runtime_class":"","runtime_class_choice":" "},"allocation":{"by_node":[]},"sandbox":null})",
         "Region:           eu-1\n"
         "GPU support:      device-plugin, installing\n"
         "GPUs:             0 in total, 0 allocatable, 0 allocated, 0 available\n"
         "Time-slicing:     off\n"
         "RuntimeClass:     none (chosen: -)\n"
         "gVisor nvproxy:   off\n"
         "GPU nodes:        detected automatically (plugin only on them: no)\n"
         "No GPU nodes found (--refresh reads the nodes now).\n"},
    };
    for (const auto& c : cases) {
        api.On("GET", kGpuPath, Reply::json(200, c.record));
        t.clear();
        // No region is named here, and the expected view is still that of eu-1.
        ASSERT_EQ(t.run({"regions", "gpu", "--refresh"}), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want) << c.record;
        // The flag becomes a query parameter; the status run below, without it, must send an empty
        // query.
        EXPECT_EQ(api.Last().RawQuery, "refresh=1");
    }
    // A summary of another shape than an object or [] fails nowhere either; a bad map does.
    api.On("GET", kGpuPath, Reply::json(200, R"({"status":"ready","summary":"n/a"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "gpu", "status", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "");
    api.On("GET", kGpuPath, Reply::json(200, R"({"status":"ready","sandbox":"x"})"));
    t.clear();
    // A sandbox that is a string cannot be decoded as a map, which ends with 1 as a failed run and
    // not as a usage error.
    EXPECT_EQ(t.run({"regions", "gpu"}), 1);
}

TEST_F(GPUCmd, WaitStep) {
    // Builds a status record. The message goes through dump(), which adds the quotes and escapes
    // it, so a value such as " \n" still gives valid JSON.
    auto gpu = [](const std::string& status, const std::string& message = "") {
        return R"({"mode":"device-plugin","status":")" + status + R"(","status_message":)" +
               nlohmann::json(message).dump() + "}";
    };
    struct Case {
        const char* name;
        std::string answer;                   // of the uninstall
        std::vector<std::string> statuses;    // polled
        // Flags added after --yes and --wait.
        std::vector<std::string> extra;
        int code;
        std::string err;
        // A prefix of standard output, as the rest of the view is not compared. Empty means that
        // nothing may be printed.
        std::string outStart;
        // Expected number of status reads; -1 leaves them uncounted and also selects the long
        // pause between polls.
        int polls;
    };
    // Exit code 6 is a failed end state and 7 a passed limit. In the first row a poll would find
    // "installing", so printing not_installed shows that the uninstall's own answer was used. In
    // the second row "uninstalling" is seen twice, in the answer and in the first poll, but
    // reported once. A blank error message falls back to the status word. In the timeout row
    // "(pulling)" stands in the polled record alone, so a read took place before the limit.
    const Case cases[] = {
        {"already settled: printed without polling", R"({"message":"Nothing to do","gpu":)" + gpu("not_installed") + "}",
         {gpu("installing")}, {}, 0, "Nothing to do\n", "Region:           eu-1\nGPU support:      device-plugin, not_installed\n", 0},
        {"followed until it settles, no line after it", R"({"message":"","gpu":)" + gpu("uninstalling") + "}",
         {gpu("uninstalling"), gpu("not_installed")}, {}, 0, "GPU support of eu-1: uninstalling\n",
         "Region:           eu-1\nGPU support:      device-plugin, not_installed\n", 2},
        {"fails with an empty message", R"({"message":"Removing","gpu":)" + gpu("uninstalling") + "}",
         {gpu("error", " \n")}, {}, 6, "Removing\nError: GPU support of region eu-1 failed: error\n",
         "Region:           eu-1\nGPU support:      device-plugin, error\n", 1},
        {"runs out of time", R"({"gpu":)" + gpu("installing") + "}", {gpu("installing", "pulling")},
         {"--timeout", "300ms"}, 7,
         "GPU support of eu-1: installing\n"
         "Error: timed out after 300ms waiting for GPU support of eu-1 (last status: installing)\n",
         "Region:           eu-1\nGPU support:      device-plugin, installing (pulling)\n", -1},
        {"no record: nothing in the table form", R"({"message":"Queued"})", {}, {}, 0, "Queued\n", "", 0},
        {"no record: the answer under -o json", R"({"message":"Queued"})", {}, {"-o", "json", "-q"}, 0, "",
         "{\n  \"message\": \"Queued\"\n}\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();  // a case that ran out of time can leave a status read on its way
        api.Reset();
        // gtest calls SetUp once per test, so after Reset it is called by hand to bring back the
        // fixture's own set-up for the next row.
        SetUp();
        api.On("POST", std::string(kGpuPath) + "/uninstall", Reply::json(200, c.answer));
        std::vector<Reply> replies;
        for (const auto& s : c.statuses) replies.push_back(Reply::json(200, s));
        // Rows without statuses register no sequence, since there would be no answer to give.
        if (!replies.empty()) api.OnSeq("GET", kGpuPath, replies);
        t.clear();
        // The timeout row pauses 1000 ms against a limit of 300 ms, so the limit passes during the
        // pause; the other rows poll after 1 ms to stay quick.
        t.app->PollInterval = std::chrono::milliseconds(c.polls < 0 ? 1000 : 1);
        // --yes answers the confirmation beforehand, so no input is prepared. The rm spelling must
        // reach the uninstall path registered above.
        std::vector<std::string> args{"regions", "gpu", "rm", "eu-1", "--yes", "--wait"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        if (c.outStart.empty()) {
            EXPECT_EQ(t.outText(), "");
        } else {
            EXPECT_TRUE(t.outText().starts_with(c.outStart)) << t.outText();
        }
        if (c.polls >= 0) {
            EXPECT_EQ(api.Count("GET", kGpuPath), c.polls);
        }
        // Polls read the status without refresh=1. The loop checks nothing for rows that expect no
        // poll.
        for (const auto& r : api.Requests("GET", kGpuPath)) EXPECT_EQ(r.RawQuery, "");
    }
}
