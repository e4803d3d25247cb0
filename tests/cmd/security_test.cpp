// `zelk security`: the flag checks, when the gate runs, the overview and version views, the
// scan wait and the SBOM file.
#include <gtest/gtest.h>

#include <thread>

#include "api/errors.hpp"
#include "api/security/security.hpp"
#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"
#include "util/fileio.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

// The label v7, the number 7 and the ID v2 all mean one version. Flags use the label or number,
// while the request paths below carry the ID.
const char* kVersions = R"({"data":[{"id":"v1","number":6,"label":"v6"},{"id":"v2","number":7,"label":"v7"}]})";

// Builds the answer for v2. The extra text is pasted in right after the report object, so it has
// to begin with its own comma, as in `,"decision":{...}`. A test that passes its own report
// replaces the default one whole, counts and image reference included.
std::string versionReport(const std::string& extra = "", const std::string& report =
                                                              R"({"id":"r1","image_ref":"reg/shop:7","status":"completed","counts":{"critical":1,"high":2}})") {
    return R"({"data":{"version":{"id":"v2","number":7,"label":"v7","applicable":true},"report":)" + report + extra + "}}";
}

class SecurityTest : public test::LoggedInTest {
protected:
    // The two security answers differ on purpose: the deployment's has a report with 1 critical
    // and no decision, the version's has 1 critical, 2 high and a blocking decision. A policy gate
    // can therefore fail only on the version's answer. This also runs again from run(), so it must
    // stay repeatable.
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"shop"}]})"));
        api.On("GET", "/projects/p1/versions", Reply::json(200, kVersions));
        api.On("GET", "/projects/p1/deployments",
               Reply::json(200, R"({"data":[{"id":"d1","status":"active","version_id":"v2"}]})"));
        api.On("GET", "/projects/p1/deployments/d1/security",
               Reply::json(200, R"({"data":{"deployment_id":"d1","version":{"id":"v2","number":7,"label":"v7"},
                 "report":{"id":"r1","image_ref":"reg/shop:7","status":"completed","counts":{"critical":1}}}})"));
        api.On("GET", "/projects/p1/versions/v2/security",
               Reply::json(200, versionReport(R"(,"decision":{"applicable":true,"blocked":true})")));
        api.On("GET", "/projects/p1/versions/v2/sbom", Reply::text(200, "SBOM-BYTES", "application/spdx+json"));
        api.On("POST", "/projects/p1/versions/v2/security/scan",
               Reply::json(202, R"({"data":{"id":"r9","status":"pending"}})"));
    }
    // Starts each call from the default replies and an empty request log, so that calls() and the
    // request counts cover this run alone. Because SetUp() registers the defaults again, a test
    // that has put in replies of its own calls t.run() directly instead.
    int run(std::vector<std::string> args) {
        t.clear();
        api.Reset();
        SetUp();
        args.insert(args.begin(), {"security", "shop"});
        return t.run(args);
    }
    // Gives the requests in the order they arrived, as method and path. The project lookup is
    // dropped because it would head each list; the query string isn't part of the text, so a test
    // that cares about it reads RawQuery.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& r : api.Requests())
            if (r.Path != "/projects") out.push_back(r.Method + " " + r.Path);
        return out;
    }
};

}  // namespace

TEST_F(SecurityTest, FlagErrorsComeBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> flags;
        std::string error;
    };
    const Case cases[] = {
        {{"--fail-on", "POLICY"}, "--fail-on must be critical, high, medium, low or policy"},
        {{"--fail-on", "severe"}, "--fail-on must be critical, high, medium, low or policy"},
        {{"--sbom-format", "spdx"}, "--sbom-format must be spdx-json or cyclonedx-json"},
        {{"--wait"}, "--wait goes with --scan"},
        {{"--version", "v3", "--live"}, "give one of --version, --deployment and --live"},
        {{"--deployment", "d1", "--version", "v3"}, "give one of --version, --deployment and --live"},
        {{"--scan", "--fail-on", "high"}, "--fail-on with --scan needs --wait"},
        {{"--fail-on", "policy"}, "--fail-on policy needs one of --version, --deployment and --live"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.flags), 2) << c.error;
        EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
        // Zero requests includes the project lookup: a usage error, exit code 2, must not depend
        // on the server being reachable or on the project existing.
        EXPECT_EQ(api.Requests().size(), 0u) << c.error;
    }
}

// Exit code 6 is a gate that failed, 0 a run without a gate. The default replies trip each gate
// used here, so a 0 in a row with --fail-on would mean that the gate was skipped.
TEST_F(SecurityTest, WhenTheGateRuns) {
    api::SecurityReport r;
    const std::string v2 = "GET /projects/p1/versions/v2/security";
    const std::string dep = "GET /projects/p1/deployments/d1/security";
    const std::string sbom = "GET /projects/p1/versions/v2/sbom";
    struct Case {
        std::vector<std::string> flags;
        int code;
        std::vector<std::string> requests;  // after the project lookup
    };
    // The request lists show where a version comes from: --version reads the version list, --live
    // the deployment list and then the deployment, and --deployment goes straight to the
    // deployment. A severity gate is content with the report in the deployment's answer, so it
    // makes no further request.
    const Case cases[] = {
        {{"--version", "v7", "--fail-on", "critical"}, 6, {"GET /projects/p1/versions", v2}},
        {{"--version", "7", "--fail-on", "policy"}, 6, {"GET /projects/p1/versions", v2}},
        {{"--live", "--fail-on", "critical"}, 6, {"GET /projects/p1/deployments", dep}},
        // The deployment answer has no verdict: the version's own report is judged.
        {{"--live", "--fail-on", "policy"}, 6, {"GET /projects/p1/deployments", dep, v2}},
        {{"--deployment", "d1", "--fail-on", "policy"}, 6, {dep, v2}},
        {{"--deployment", "d1"}, 0, {dep}},
        {{"--sbom", "out.json"}, 0, {"GET /projects/p1/versions", sbom}},
        // With a gate, the file is not the end of it.
        {{"--sbom", "out.json", "--fail-on", "critical"}, 6, {"GET /projects/p1/versions", sbom, v2}},
        {{"--sbom", "-", "--live", "--fail-on", "critical"}, 6, {"GET /projects/p1/deployments", dep, sbom}},
        {{"--scan", "--version", "v7"}, 0, {"GET /projects/p1/versions", "POST /projects/p1/versions/v2/security/scan"}},
        {{"--scan", "--wait", "--version", "v7", "--fail-on", "high"},
         6,
         {"GET /projects/p1/versions", "POST /projects/p1/versions/v2/security/scan", v2}},
    };
    for (const auto& c : cases) {
        // The table can't know the test's temporary directory, so "out.json" is swapped for a path
        // inside it on a copy of the flags. The failure label is built from the original flags and
        // stays short.
        std::vector<std::string> flags = c.flags;
        for (auto& f : flags)
            if (f == "out.json") f = dir.file("out.json");
        std::string name;
        for (const auto& f : c.flags) name += f + " ";
        EXPECT_EQ(run(flags), c.code) << name << t.errText();
        // The whole list is compared, so an extra, missing or reordered request fails the row.
        EXPECT_EQ(calls(), c.requests) << name;
    }
}

// With "-" the document itself goes to standard output, which must hold those bytes and nothing
// else to be usable in a pipe. The gate still runs, and its verdict goes to standard error.
TEST_F(SecurityTest, SBOMToStandardOutputPrintsNoReport) {
    EXPECT_EQ(run({"--sbom", "-", "--live", "--fail-on", "critical"}), 6);
    EXPECT_EQ(t.outText(), "SBOM-BYTES");
    EXPECT_EQ(t.errText(), "Error: security check of reg/shop:7 failed: 1 critical (--fail-on critical)\n");
}

TEST_F(SecurityTest, SBOMFileAppearsWholeOrNotAtAll) {
    const std::string file = dir.file("shop.spdx.json");
    ASSERT_EQ(run({"--version", "v7", "--sbom", file, "--sbom-format", "cyclonedx-json"}), 0) << t.errText();
    EXPECT_EQ(util::readFile(file), "SBOM-BYTES");
    // The size is that of the body received: "SBOM-BYTES" is 10 bytes long.
    EXPECT_EQ(t.errText(), "SBOM of v7 (cyclonedx-json, 10 bytes) written to " + file + ".\n");
    EXPECT_EQ(api.Requests().back().RawQuery, "format=cyclonedx-json");

    // A body cut off half-way and an error answer both keep the earlier file.
    for (Reply bad : {Reply::pieces({{"PARTIAL-BODY"}}, "application/spdx+json").cut(), Reply::json(500, R"({"message":"boom"})")}) {
        // From here on t.run() is called directly: run() would put the good SBOM reply back in
        // place of the bad one.
        t.clear();
        api.On("GET", "/projects/p1/versions/v2/sbom", bad);
        EXPECT_NE(t.run({"security", "shop", "--version", "v7", "--sbom", file}), 0);
        EXPECT_EQ(util::readFile(file), "SBOM-BYTES");
        // Counts names that contain the target's name, which takes in a temporary file named after
        // it, with a prefix or suffix. One entry means that only the finished file is there.
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(test::fsPath(file).parent_path()))
            entries += e.path().filename().string().find("shop.spdx.json") != std::string::npos;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }
}

// The gate also works without a chosen version: here it judges the report of v7, the live version.
// That report has no image reference of its own, so the error names r2. The table has to tell v6,
// which merely lacks a report, from v5, to which reports don't apply, and the pipeline line leaves
// out signing because it is off.
TEST_F(SecurityTest, Overview) {
    api.On("GET", "/projects/p1/security", Reply::json(200, R"({"data":{
      "region":{"id":"r1","name":"eu-1","data_location":"Frankfurt"},
      "policy":{"mode":"enforce"},
      "pipeline":{"sbom":true,"scan":true,"signing":false,"admission":"warn"},
      "versions":[
        {"id":"v2","label":"v7","applicable":true,"image":"reg/shop:7",
         "report":{"id":"r2","status":"completed","signature_status":"signed","counts":{"critical":1,"high":2,"medium":3,"low":4}}},
        {"id":"v1","label":"v6","applicable":true},
        {"id":"v0","label":"v5","applicable":false}],
      "deployments":[{"id":"d1","status":"active","version_id":"v2"},{"id":"d0","status":"failed","version_id":"v1"}]}})"));
    t.clear();
    EXPECT_EQ(t.run({"security", "shop", "--fail-on", "high"}), 6);
    EXPECT_EQ(t.outText(),
              "Project:         shop\n"
              "Region:          eu-1 (data location Frankfurt)\n"
              "Deploy policy:   enforce\n"
              "Pipeline:        sbom, scan, admission warn\n"
              "\n"
              "VERSION   STATUS           CRITICAL   HIGH   MEDIUM   LOW   SIGNATURE   LIVE   IMAGE\n"
              "v7        completed        1          2      3        4     signed      yes    reg/shop:7\n"
              "v6        no report        -          -      -        -     -                  -\n"
              "v5        not applicable   -          -      -        -     -                  -\n"
              "Details of a version: zelk security --version VERSION\n");
    EXPECT_EQ(t.errText(), "Error: security check of r2 failed: 1 critical, 2 high (--fail-on high)\n");

    // A project without versions must fail the gate rather than pass it for want of findings. The
    // region, policy and pipeline lines go away with their data, and the label column narrows to
    // fit "Project:".
    api.On("GET", "/projects/p1/security", Reply::json(200, R"({"data":{"versions":[],"deployments":[]}})"));
    t.clear();
    EXPECT_EQ(t.run({"security", "shop", "--fail-on", "critical"}), 6);
    EXPECT_EQ(t.outText(),
              "Project:   shop\n"
              "No versions yet.\n");
    EXPECT_EQ(t.errText(), "Error: security check of the version failed: the version has no supply-chain report\n");
}

TEST_F(SecurityTest, VersionViewLimitsFindings) {
    std::string findings;
    // Makes CVE-1 to CVE-25, with a comma before each but the first. Twenty-five is enough to go
    // past the 20 rows that the view prints by default.
    for (int i = 1; i <= 25; i++)
        findings += std::string(i > 1 ? "," : "") + R"({"id":"CVE-)" + std::to_string(i) +
                    R"(","severity":"low","package":"libx","installed":"1.0"})";
    // The decision has two violations but no "blocked", which the view has to show as allowed with
    // 2 warnings. The report leaves out the SBOM, scan and signature states and the fixable
    // counts, so these must come out as dashes and zeros.
    api.On("GET", "/projects/p1/versions/v2/security",
           Reply::json(200, versionReport(R"(,"decision":{"applicable":true,"violations":[{},{}]})",
                                          R"({"id":"r1","status":"completed","image_digest":"sha256:ab","packages":40,
                                              "sbom_formats":["spdx-json","cyclonedx-json"],"counts":{"low":25},
                                              "findings":[)" + findings + "]}")));
    t.clear();
    ASSERT_EQ(t.run({"security", "shop", "--version", "latest"}), 0) << t.errText();
    const std::string out = t.outText();
    EXPECT_NE(out.find("Status:            completed (SBOM -, scan -, signature -)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Vulnerabilities:   0 critical, 0 high, 0 medium, 25 low (fixable: 0 critical, 0 high)\n"),
              std::string::npos);
    EXPECT_NE(out.find("SBOM formats:      spdx-json, cyclonedx-json\n"), std::string::npos);
    EXPECT_NE(out.find("Deploy policy:     allowed with 2 warning(s)\n"), std::string::npos);
    // Checks both sides of the limit: the twentieth finding is printed and the twenty-first is
    // not.
    EXPECT_NE(out.find("CVE-20 "), std::string::npos);
    EXPECT_EQ(out.find("CVE-21 "), std::string::npos);
    EXPECT_NE(out.find("20 of 25 findings; --all-findings lists all, -o json includes them.\n"), std::string::npos);

    t.clear();
    ASSERT_EQ(t.run({"security", "shop", "--version", "latest", "--all-findings"}), 0);
    EXPECT_NE(t.outText().find("CVE-25 "), std::string::npos);
    // With all rows printed, the line about the shortened list must be gone too.
    EXPECT_EQ(t.outText().find("findings;"), std::string::npos);

    // JSON output isn't cut to 20 findings, even without --all-findings.
    t.clear();
    ASSERT_EQ(t.run({"security", "shop", "--version", "v7", "-o", "json"}), 0);
    EXPECT_NE(t.outText().find("CVE-25"), std::string::npos);
}

// An empty deployment list leaves --live with nothing to show, and that is exit code 4, not a
// failed gate.
TEST_F(SecurityTest, LiveWithoutDeploymentIsNotFound) {
    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    t.clear();
    EXPECT_EQ(t.run({"security", "shop", "--live"}), 4);
    EXPECT_EQ(t.errText(), "Error: deployment of project \"shop\" not found\n");
}

TEST_F(SecurityTest, ScanWait) {
    // Each state carries the error text "no disk", including those that didn't fail. The exact
    // comparison of the progress lines below thus also shows that the text isn't printed while a
    // scan is pending or running.
    auto state = [](const std::string& s) {
        return Reply::json(200, versionReport("", R"({"id":"r9","status":")" + s + R"(","error":"no disk"})"));
    };
    // Three polls get three answers in turn. The "queued (pending)" line comes from the answer to
    // the POST; the polls add a line for pending and one for running, while completed ends the
    // wait without a line of its own.
    api.OnSeq("GET", "/projects/p1/versions/v2/security", {state("pending"), state("running"), state("completed")});
    t.clear();
    ASSERT_EQ(t.run({"security", "shop", "--scan", "--wait"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Scan of v7 queued (pending).\nScan of v7: pending\nScan of v7: running\n");

    // A failed run shows the report it read before the error.
    api.On("GET", "/projects/p1/versions/v2/security", state("failed"));
    t.clear();
    EXPECT_EQ(t.run({"security", "shop", "--scan", "--wait"}), 6);
    EXPECT_NE(t.outText().find("Error:             no disk"), std::string::npos) << t.outText();
    // Only a part is looked for, since standard error also holds the progress lines of the scan.
    EXPECT_NE(t.errText().find("Error: supply-chain run of v7 failed: no disk\n"), std::string::npos);

    // Ctrl+C during the wait is the cancellation, not a time-out.
    api.On("GET", "/projects/p1/versions/v2/security", state("running"));
    t.clear();
    std::stop_source stop;
    // The pause lets the command get as far as its wait before the stop comes. The thread uses the
    // stop source by reference; declared after it, the thread is joined before the source is
    // destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // A cancelled wait exits with 1, which keeps it apart from the 6 of a failed scan.
    EXPECT_EQ(test::runStoppable(t, {"security", "shop", "--scan", "--wait"}, stop.get_token()), 1);
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos) << t.errText();
}
