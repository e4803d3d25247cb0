// zelk regions sandbox: the status and shims views, the install and removal checks with their
// questions and bodies, the mapping, and the wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;
using nlohmann::json;

namespace {

// Runs the sandbox commands in process against a fake API and checks exit code, output and the
// requests sent. The constants are the routes of region r1: a test sets replies on them, runs a
// command line and then reads back the recorded requests. Install and removal are checked with
// their questions, the mapping change with its read before and after, and the wait with a sequence
// of status replies. The table tests reset the API and repeat the fixture's setup for each case,
// so no request or route is left from the case before.
const char* kStatus = "/knative-regions/r1/sandbox-status";
const char* kShims = "/knative-regions/r1/kata-shims";
const char* kInstall = "/knative-regions/r1/install-sandbox";
const char* kUninstall = "/knative-regions/r1/uninstall-sandbox";
const char* kMapping = "/knative-regions/r1/sandbox-mapping";

// Holds the awkward values a view must cope with: a message of several lines with trailing blanks,
// a status of one space, and mapping entries that are blank or empty.
const char* kOddStatus = R"({
    "kata":{"status":"installing","message":"pulling images\n  step 2 of 3  \n","hypervisor":["clh","fc"]},
    "gvisor":{"status":" ","message":"left over"},
    "mapping":{"faas":"kata-clh","xaas":" ","caas":"","build":"gvisor"}})";

// Only the Kata part varies. gVisor is always ready, so a wait that looked at the wrong runtime
// would end at once instead of following the Kata status.
std::string sandboxStatus(const std::string& kataStatus, const std::string& kataMessage) {
    return json{{"kata", {{"status", kataStatus}, {"message", kataMessage}}},
                {"gvisor", {{"status", "ready"}}},
                {"mapping", {{"faas", "runc"}}}}
        .dump();
}

// Everything comes from the shared fixture. Tests that reset the API in a loop must call SetUp
// again to get its routes back.
class SandboxCmd : public test::RegionAddonTest {};

}  // namespace

TEST_F(SandboxCmd, StatusView) {
    api.On("GET", kStatus, Reply::json(200, kOddStatus));
    // Blank and empty values show as "-", while the message is kept beside a blank status. Of the
    // Kata message only the last line that is not blank is shown, trimmed.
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
    // gVisor has no hypervisors in the reply, so the key is left out and not written as an empty
    // list.
    EXPECT_FALSE(j["gvisor"].contains("hypervisor"));
    // The blank value stays as received; turning it into "-" is left to the table view.
    EXPECT_EQ(j["mapping"]["xaas"], " ");
}

TEST_F(SandboxCmd, ShimsView) {
    // The rows come out as clh, qemu, fc whatever their order in the reply, and qemu-snp gets no
    // row. Nodes are sorted as text, which puts w10 before w2, and null means not checked. A known
    // reason code becomes a sentence, an unknown one is printed as it is, and the warning stays
    // out of the table.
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
    // --recheck reaches the server as refresh=1.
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

TEST_F(SandboxCmd, InstallChecksAndBody) {
    struct Case {
        std::vector<std::string> args;  // after "regions sandbox install eu-1"
        int code;
        std::string err;
        const char* body;  // the install body; nullptr: nothing is sent
    };
    // Hypervisor names are lowercased and lose one "kata-" prefix, so KATA-FC becomes fc while
    // kata-kata-fc leaves the unknown kata-fc. Repeated names are sent as given, and neither
    // commas nor spaces are handled. The pool size may be 10 to 1024, both included, and 0 counts
    // as not given, which is why gVisor accepts it. The gVisor cases need no -y because only Kata
    // asks.
    const Case cases[] = {
        {{"KATA", "-y"}, 0, "Installing\n", R"({"runtime":"kata"})"},
        {{"kata", "-y", "--hypervisor", "KATA-FC", "--hypervisor", "clh", "--hypervisor", "clh"}, 0, "Installing\n",
         R"({"runtime":"kata","hypervisors":["fc","clh","clh"]})"},
        {{"kata", "-y", "--hypervisor", "kata-kata-fc"}, 2,
         "Error: unknown Kata hypervisor \"kata-fc\" (clh, qemu, dragonball, fc)\n", nullptr},
        {{"kata", "-y", "--hypervisor", "clh,fc"}, 2,
         "Error: unknown Kata hypervisor \"clh,fc\" (clh, qemu, dragonball, fc)\n", nullptr},
        {{"kata", "-y", "--hypervisor", " clh"}, 2,
         "Error: unknown Kata hypervisor \" clh\" (clh, qemu, dragonball, fc)\n", nullptr},
        {{"GVisor"}, 0, "Installing\n", R"({"runtime":"gvisor"})"},
        {{"gvisor", "--devmapper-pool-gb", "0"}, 0, "Installing\n", R"({"runtime":"gvisor"})"},
        {{"gvisor", "--devmapper-pool-gb", "20"}, 2, "Error: --hypervisor and --devmapper-pool-gb are Kata settings\n",
         nullptr},
        {{"gvisor", "--hypervisor", "clh"}, 2, "Error: --hypervisor and --devmapper-pool-gb are Kata settings\n", nullptr},
        {{"kata", "-y", "--devmapper-pool-gb", "9"}, 2, "Error: --devmapper-pool-gb must be between 10 and 1024\n",
         nullptr},
        {{"kata", "-y", "--devmapper-pool-gb", "1025"}, 2, "Error: --devmapper-pool-gb must be between 10 and 1024\n",
         nullptr},
        {{"kata", "-y", "--devmapper-pool-gb", "-20"}, 2, "Error: --devmapper-pool-gb must be between 10 and 1024\n",
         nullptr},
        {{"kata", "-y", "--devmapper-pool-gb", "10"}, 0, "Installing\n", R"({"runtime":"kata","devmapper_pool_gb":10})"},
        {{"kata", "-y", "--devmapper-pool-gb", "1024", "--hypervisor", "qemu"}, 0, "Installing\n",
         R"({"runtime":"kata","hypervisors":["qemu"],"devmapper_pool_gb":1024})"},
        {{"runc"}, 2, "Error: the sandbox runtime is kata or gvisor, not \"runc\"\n", nullptr},
        {{"Kata "}, 2, "Error: the sandbox runtime is kata or gvisor, not \"Kata \"\n", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "sandbox", "install", "eu-1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The reset comes first, since it clears the recorded requests and the routes. SetUp then
        // restores the shared routes, and the install route is added last.
        api.Reset();
        SetUp();
        api.On("POST", kInstall, Reply::json(200, R"({"message":"Installing"})"));
        t.clear();
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        if (!c.body) {
            EXPECT_EQ(api.Requests().size(), 0u);  // refused before the region is looked up
            continue;
        }
        // The assertion ends the test if no install was sent, so the body of some other request is
        // not compared by mistake.
        ASSERT_EQ(api.Count("POST", kInstall), 1);
        EXPECT_EQ(json::parse(api.Last().Body), json::parse(c.body));
        EXPECT_EQ(t.outText(), "zelk regions sandbox eu-1 shows the progress.\n");
    }
}

TEST_F(SandboxCmd, QuestionsAndLines) {
    // The two replies differ on purpose: the install has a warning and an empty message, the
    // removal a message and a warning that must not be printed.
    api.On("POST", kInstall, Reply::json(200, R"({"message":"","warning":"fc needs devmapper"})"));
    api.On("POST", kUninstall, Reply::json(200, R"({"message":"Removing gVisor","warning":"not shown"})"));

    // Kata asks, naming clh when no hypervisor was given; without a terminal that is a usage error.
    EXPECT_EQ(t.run({"regions", "sandbox", "install", "eu-1", "kata"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Install Kata Containers (clh) on eu-1: this restarts the container runtime on every target "
              "node: pass --yes to confirm in a non-interactive session\n");
    t.terminal = true;
    t.setInput("n\n");
    t.clear();
    // The question lists the hypervisors in lower case and in the order given. Declining exits
    // with 1, unlike the usage error 2 when nobody can be asked.
    EXPECT_EQ(t.run({"regions", "sandbox", "install", "eu-1", "kata", "--hypervisor", "fc", "--hypervisor", "Qemu"}), 1);
    EXPECT_EQ(t.errText(),
              "Install Kata Containers (fc, qemu) on eu-1: this restarts the container runtime on every target node "
              "[y/N] Aborted.\n");
    EXPECT_EQ(api.Count("POST", kInstall), 0);

    // A removal always asks, gVisor included.
    t.setInput("n\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "sandbox", "rm", "eu-1", "gvisor"}), 1);
    EXPECT_EQ(t.errText(), "Remove gVisor from the nodes of eu-1 [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("POST", kUninstall), 0);
    // From here on no question can be answered, so the gVisor installs below also prove that they
    // do not ask.
    t.terminal = false;

    // An empty message still prints its line; the warning shows also under --quiet.
    t.clear();
    // The blank first line is the empty message with its line end.
    EXPECT_EQ(t.run({"regions", "sandbox", "install", "eu-1", "gvisor"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "\nWarning: fc needs devmapper\n");
    t.clear();
    // Under -q the message line disappears, but the warning stays, and the JSON holds both members
    // as received.
    EXPECT_EQ(t.run({"regions", "sandbox", "install", "eu-1", "gvisor", "-q", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Warning: fc needs devmapper\n");
    EXPECT_EQ(json::parse(t.outText()), json::parse(R"({"message":"","warning":"fc needs devmapper"})"));

    // A removal prints no warning line; its body names the runtime alone.
    t.clear();
    EXPECT_EQ(t.run({"regions", "sandbox", "remove", "eu-1", "GVISOR", "--yes"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Removing gVisor\n");
    EXPECT_EQ(t.outText(), "zelk regions sandbox eu-1 shows the progress.\n");
    EXPECT_EQ(json::parse(api.Last().Body), json({{"runtime", "gvisor"}}));
}

TEST_F(SandboxCmd, MapStartsFromTheFetchedMapping) {
    // With no flag there is nothing to change, so the command stops before it even looks up the
    // region.
    EXPECT_EQ(t.run({"regions", "sandbox", "map", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: give at least one of --faas, --xaas, --caas and --build\n");
    EXPECT_EQ(api.Requests().size(), 0u);

    // The command reads the status twice. The first reply supplies the values for the flags not
    // given, the second is what the view shows after the change. Its faas value differs, so a view
    // printed from the first read would fail.
    api.OnSeq("GET", kStatus,
              {Reply::json(200, R"({"mapping":{"faas":"runc","xaas":"kata-clh","caas":"","build":"gvisor"}})"),
               Reply::json(200, R"({"kata":{"status":"ready"},"gvisor":{"status":"ready"},
                                    "mapping":{"faas":"gvisor","xaas":"kata-clh","build":"gvisor"}})")});
    // The reply to the change carries nothing of use, which shows that the view does not depend on
    // it.
    api.On("PUT", kMapping, Reply::json(200, R"({"ignored":true})"));
    t.clear();
    // The value is trimmed and lowercased before it is sent.
    EXPECT_EQ(t.run({"regions", "sandbox", "mapping", "eu-1", "--faas", "  GVisor "}), 0) << t.errText();
    // The request carries all four entries, not just the changed one. xaas and build keep their
    // fetched values, and the empty caas goes back as an empty string.
    EXPECT_EQ(json::parse(api.Requests("PUT", kMapping).at(0).Body),
              json({{"sandbox_xaas_runtime", "kata-clh"},
                    {"sandbox_faas_runtime", "gvisor"},
                    {"sandbox_caas_runtime", ""},
                    {"sandbox_build_runtime", "gvisor"}}));
    EXPECT_EQ(t.errText(), "Updated the sandbox mapping of eu-1.\n");
    EXPECT_EQ(t.outText(),
              "Region:                    eu-1\n"
              "Kata Containers:           ready\n"
              "gVisor:                    ready\n"
              "faas projects run under:   gvisor\n"
              "xaas projects run under:   kata-clh\n"
              "caas projects run under:   -\n"
              "image builds run under:    gvisor\n");

    // A flag given empty counts as given, and is refused after the fetch, before any change.
    t.clear();
    // --build is blank after trimming. The valid --xaas beside it is not sent either: the count
    // below stays at the one change made before.
    EXPECT_EQ(t.run({"regions", "sandbox", "map", "eu-1", "--xaas", "runc", "--build", " "}), 2);
    EXPECT_EQ(t.errText(), "Error: --build needs a runtime class (runc, gvisor or kata-<hypervisor>)\n");
    EXPECT_EQ(api.Count("PUT", kMapping), 1);
}

TEST_F(SandboxCmd, Wait) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> statuses;  // kata status and message per read
        std::vector<std::string> extra;
        int code;
        std::string err;
        // The pause between status reads. The time-out cases raise it to 5 seconds, far beyond
        // their 300 ms limit, so time runs out in the first pause and not after a varying number
        // of reads.
        std::chrono::milliseconds pause{1};
    };
    // A progress line is printed when the status changes, not when the message does: "a" and "b"
    // both come with installing and give one line. A failure exits with 6 and a time-out with 7.
    // The time-out text keeps its parentheses even when the message is empty, and otherwise shows
    // the last trimmed line.
    const Case cases[] = {
        {"settled", {{"installing", "a"}, {"installing", "b"}, {"ready", "done"}}, {}, 0,
         "Installing\nKata Containers on eu-1: installing\nKata Containers on eu-1: ready.\n"},
        {"failed with the last line", {{"installing", ""}, {"error", "pull\nno space left\n"}}, {}, 6,
         "Installing\nKata Containers on eu-1: installing\n"
         "Error: sandbox runtime kata of region eu-1 failed: no space left\n"},
        {"out of time with an empty message", {{"installing", ""}}, {"--timeout", "300ms"}, 7,
         "Installing\nKata Containers on eu-1: installing\n"
         "Error: timed out after 300ms waiting for kata on eu-1 (last status: installing ())\n",
         std::chrono::seconds(5)},
        {"out of time with a message", {{"installing", "step 1\n step 2 \n"}}, {"--timeout", "300ms"}, 7,
         "Installing\nKata Containers on eu-1: installing\n"
         "Error: timed out after 300ms waiting for kata on eu-1 (last status: installing (step 2))\n",
         std::chrono::seconds(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This must come before the reset. A late read that arrived after the new routes were set
        // could use up the first reply of the next case.
        settle();  // a case that ran out of time can leave a status read on its way
        api.Reset();
        SetUp();
        api.On("POST", kInstall, Reply::json(200, R"({"message":"Installing"})"));
        std::vector<Reply> replies;
        // One reply is queued for each expected read, in the order of the case's statuses.
        for (const auto& [s, m] : c.statuses) replies.push_back(Reply::json(200, sandboxStatus(s, m)));
        api.OnSeq("GET", kStatus, replies);
        t.clear();
        // Set anew for each case, so that the long pause of a time-out case does not carry over.
        t.app->PollInterval = c.pause;
        std::vector<std::string> args{"regions", "sandbox", "install", "eu-1", "kata", "-y", "--wait"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        // The status read last is shown, also after a failure or a time-out.
        EXPECT_TRUE(t.outText().starts_with("Region:                    eu-1\nKata Containers:           " +
                                            c.statuses.back().first))
            << t.outText();
    }
}
