// The add-on waits end to end: each member's status sequences with their progress lines,
// outcome and exit code, the record printed after a failure or a time-out, and an interrupt.
#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"
#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {


// A status answer of one member.
struct Member {
    std::vector<std::string> args;  // the changing command with --wait
    std::string postPath;
    std::string postAnswer;
    std::string getPath;
    std::string (*answer)(const std::string& status, const std::string& message);
};

std::string q(const std::string& s) { return nlohmann::json(s).dump(); }

const Member kTracing{{"regions", "tracing", "install", "--wait"},
                      "/observability/regions/r1/tracing/install",
                      R"({"message":"Installing tracing"})",
                      "/observability/regions/r1/tracing",
                      [](const std::string& s, const std::string& m) {
                          return R"({"data":{"region_id":"r1","mode":"managed","status":)" + q(s) +
                                 R"(,"status_message":)" + q(m) + "}}";
                      }};
const Member kData{{"regions", "data-services", "install", "eu-1", "kv", "--wait"},
                   "/knative-regions/r1/data-services/kv",
                   R"({"data":{"service":"kv","status":"installing","message":"ignored"}})",
                   "/knative-regions/r1/data-services",
                   [](const std::string& s, const std::string& m) {
                       if (s == "(gone)") return std::string(R"({"data":{"region_id":"r1","services":{}}})");
                       return R"({"data":{"region_id":"r1","services":{"kv":{"status":)" + q(s) +
                              R"(,"status_message":)" + q(m) + "}}}}";
                   }};
const Member kOpenBao{{"regions", "openbao", "install", "eu-1", "--wait"},
                      "/knative-regions/r1/openbao",
                      R"({"message":"Installing OpenBao","data":{"status":"installing"}})",
                      "/knative-regions/r1/openbao",
                      [](const std::string& s, const std::string& m) {
                          return R"({"data":{"status":)" + q(s) + R"(,"message":)" + q(m) + "}}";
                      }};

class AddonWait : public test::RegionAddonTest {
protected:

    void script(const Member& m, const std::vector<std::pair<std::string, std::string>>& statuses) {
        api.On("POST", m.postPath, Reply::json(200, m.postAnswer));
        std::vector<Reply> replies;
        for (const auto& [s, msg] : statuses) replies.push_back(Reply::json(200, m.answer(s, msg)));
        api.OnSeq("GET", m.getPath, replies);
    }
};

}  // namespace

TEST_F(AddonWait, StatusSequencesPerMember) {
    struct Case {
        const char* name;
        const Member& member;
        std::vector<std::pair<std::string, std::string>> statuses;
        std::vector<std::string> extra;
        int code;
        std::string err;
        bool printed;  // the record read last is shown
        std::chrono::milliseconds pause{1};  // the poll interval
    };
    const Case cases[] = {
        {"tracing settled at the first read", kTracing, {{"", ""}}, {}, 0,
         "Installing tracing\nThe tracing backend of eu-1 is -.\n", true},
        {"tracing settles on uninstalling", kTracing, {{"installing", ""}, {"installing", ""}, {"uninstalling", ""}}, {},
         0, "Installing tracing\nTracing of eu-1: installing\nThe tracing backend of eu-1 is uninstalling.\n", true},
        {"tracing fails with the whole message", kTracing, {{"installing", ""}, {"error", "pull failed\nimage x"}}, {},
         6, "Installing tracing\nTracing of eu-1: installing\nError: tracing install of region eu-1 failed: pull failed\\nimage x\n",
         true},
        {"openbao reports a status each time it comes back", kOpenBao,
         {{"installing", ""}, {"installing", ""}, {"uninstalling", ""}, {"installing", ""}, {"ready", "done"}}, {}, 0,
         "Installing OpenBao\nOpenBao of eu-1: installing\nOpenBao of eu-1: uninstalling\n"
         "OpenBao of eu-1: installing\nOpenBao of eu-1: ready.\n",
         true},
        {"openbao fails with the message's last line", kOpenBao, {{"error", "step 1\nstep 2\n"}}, {}, 6,
         "Installing OpenBao\nError: OpenBao of region eu-1 failed: step 2\n", true},
        {"openbao fails without a message", kOpenBao, {{"error", " "}}, {}, 6,
         "Installing OpenBao\nError: OpenBao of region eu-1 failed: error\n", true},
        {"openbao runs out of time", kOpenBao, {{"installing", ""}}, {"--timeout", "300ms"}, 7,
         "Installing OpenBao\nOpenBao of eu-1: installing\n"
         "Error: timed out after 300ms waiting for OpenBao of eu-1 (last status: installing)\n",
         true, std::chrono::seconds(5)},  // the limit passes during a pause
        {"data service: an empty status is no progress", kData, {{"", ""}, {"ready", ""}}, {}, 0,
         "The kv data service of eu-1 is ready.\n", true},
        {"data service: unknown statuses and uninstalling keep polling", kData,
         {{"resizing", ""}, {"uninstalling", ""}, {"not_installed", ""}}, {}, 0,
         "kv in eu-1: resizing\nkv in eu-1: uninstalling\nThe kv data service of eu-1 is not_installed.\n", true},
        {"data service fails with the whole message", kData, {{"error", "disk\nfull"}}, {}, 6,
         "Error: data service kv of eu-1 failed: disk\\nfull\n", true},
        {"data service vanished", kData, {{"installing", ""}, {"(gone)", ""}}, {}, 4,
         "kv in eu-1: installing\nError: data service \"kv\" not found\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();  // a case that ran out of time can leave a status read on its way
        api.Reset();
        SetUp();
        script(c.member, c.statuses);
        t.clear();
        t.app->PollInterval = c.pause;
        auto args = c.member.args;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_EQ(t.outText().starts_with("Region:"), c.printed) << t.outText();
    }
}

TEST_F(AddonWait, PrintsTheSettledRecordAndMachineForms) {
    script(kOpenBao, {{"installing", ""}, {"ready", ""}});
    EXPECT_EQ(t.run({"regions", "bao", "install", "eu-1", "--wait", "-o", "json", "-q"}), 0);
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(t.outText(), "{\n  \"status\": \"ready\",\n  \"default_for_values\": false,\n  \"values\": 0,\n"
                           "  \"can_manage\": false\n}\n");

    // Without --wait the answer's record is printed and nothing polls.
    api.Reset();
    SetUp();
    script(kData, {{"ready", ""}});
    api.On("POST", kData.postPath,
           Reply::json(200, R"({"message":"Installing kv","data":{"service":"kv","status":"installing"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "data", "install", "eu-1", "redis"}), 0);
    EXPECT_EQ(t.errText(), "Installing kv\n");
    EXPECT_EQ(t.outText(), "Region:    eu-1\nService:   kv\nStatus:    installing\nMode:      -\n");
    EXPECT_EQ(api.Count("GET", kData.getPath), 0);
}

TEST_F(AddonWait, InterruptIsTheCancellationAfterTheLastRecord) {
    ZELK_NEEDS_INTERRUPT();
    auto old = std::signal(SIGINT, SIG_IGN);
    api.On("POST", kOpenBao.postPath, Reply::json(200, kOpenBao.postAnswer));
    std::atomic<int> reads = 0;
    // After the interrupt a read is answered only when the test ends: the wait can end only by
    // the interrupt, never by another record or its own time limit.
    api.OnFunc("GET", kOpenBao.getPath, [&](const test::Recorded&) {
        int n = ++reads;
        if (n == 3) platform::interruptSelf();
        auto r = Reply::json(200, kOpenBao.answer("installing", "pulling"));
        if (n > 3) r.delay(std::chrono::hours(24));
        return r;
    });
    t.app->PollInterval = std::chrono::milliseconds(20);
    int code = t.run({"regions", "openbao", "install", "eu-1", "--wait"});
    std::signal(SIGINT, old);
    EXPECT_EQ(code, 1);
    EXPECT_LE(reads, 4);
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos) << t.errText();
    EXPECT_TRUE(t.outText().starts_with("Region:                      eu-1\nStatus:                      installing (pulling)\n"))
        << t.outText();
}
