// zelk org import: where the package comes from, the upload progress, the choices that shape
// the plan, the plan view and its stop when blocked, the confirmation, apply and report.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/upload_chunk.hpp"
#include "cmd/org/org.hpp"
#include "support/command_test.hpp"
#include "support/error_text.hpp"
#include "support/fake_org_receiver.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// A planned import with one region, one project and one binding.
constexpr const char* kPlanned = R"({"data":{"id":"i1","kind":"import","status":"planned","plan":{
    "source":{"organization":"Acme","zelk_version":"2.1","schema_version":3,"exported_at":"2026-10-01"},
    "contents":{"projects":2,"size":"1 GB"},
    "regions":[{"source_id":"r-src","source_name":"eu-old","target_name":""}],
    "projects":[{"source_id":"p1","name":"shop","target_name":"shop","service_type":"faas","runtime":"node",
      "runtime_version":"20","target_region":"eu-1","versions":3,"status":"create",
      "issues":[{"level":"warning","message":"domain DNS"},{"level":"manual","message":"x"}]},
      {"source_id":"p2","name":"old","target_name":"old","service_type":"caas","versions":1,"status":"skip","issues":[]}],
    "bindings":[{"source_id":"b1","name":"kv","type":"redis","target_name":"kv","status":"create",
      "issues":[{"level":"error","message":"redis too old"}]}],
    "manual_steps":[{"message":"enter secrets","items":["A","B"]}],
    "history":{"import":true,"projects":[{"deployments":2,"workflow_runs":1,"trigger_events":4,
      "dropped_by_retention":{"a":1,"b":2}}],"usage_records":5,"bills":1},
    "blocking":BLOCK,"warnings":1,"can_apply":CAN}}})";

// Copies the template and fills its two placeholders, so kPlanned itself stays unchanged between
// calls. With no arguments it describes a plan that can be applied; planned(2, false) gives
// "blocking":2 and "can_apply":false. Each replace covers the exact length of its placeholder, 5
// for BLOCK and 3 for CAN, so a renamed placeholder needs a new length too.
std::string planned(int blocking = 0, bool canApply = true) {
    std::string s = kPlanned;
    s.replace(s.find("BLOCK"), 5, std::to_string(blocking));
    s.replace(s.find("CAN"), 3, canApply ? "true" : "false");
    return s;
}

// The text expected for kPlanned, which must change together with it. The history line adds up
// dropped_by_retention over its keys, 1 + 2 = 3 past the retention. Issues of level warning and
// error get a line of their own below the table, while the manual issue "x" shows up just in the
// count of the ISSUES column.
const std::string kPlanView =
    "Import:            i1\n"
    "Source:            Acme (Zelk 2.1, schema 3, exported 2026-10-01)\n"
    "Contents:          projects 2, size 1 GB\n"
    "Region eu-old:     → -\n"
    "Blocking issues:   BLOCK\n"
    "Warnings:          1\n"
    "\n"
    "PROJECT      TARGET NAME   TYPE    RUNTIME   REGION   VERSIONS   STATUS   ISSUES\n"
    "shop         shop          faas    node 20   eu-1     3          create   1 warning, 1 manual\n"
    "old          old           caas    -         -        1          skip     -\n"
    "binding kv   kv            redis   -         -        -          create   1 error\n"
    "WARNING shop: domain DNS\n"
    "ERROR binding kv: redis too old\n"
    "History (imported): 2 deployment(s), 1 workflow run(s), 4 trigger event(s), 5 usage record(s), 1 bill(s); 3 "
    "past the retention here\n"
    "TO DO: enter secrets (A, B)\n";

// Takes no canApply flag because the view has no line for it; planned(n, …) is printed as
// planView(n).
std::string planView(int blocking) {
    std::string s = kPlanView;
    s.replace(s.find("BLOCK"), 5, std::to_string(blocking));
    return s;
}

// Serves the import i1 to the tests that resume it. The uploads in this file go to a
// FakeOrgReceiver instead and get the ID imp-1.
class OrgImportTest : public test::LoggedInTest {
protected:
    // The GET answers with a finished plan at once, so a resumed run need not wait for the
    // planning. A test that needs another state registers the same path again, and the newer reply
    // is the one served.
    void SetUp() override {
        api.On("POST", "/org-transfers/i1/fetch", Reply::json(202, R"({"data":{"id":"i1","status":"fetching"}})"));
        api.On("GET", "/org-transfers/i1", Reply::json(200, planned()));
    }
    // Counts the apply requests for i1, which lets a test prove that a run stopped before it
    // changed anything. An apply of another import, such as imp-1, is not counted.
    int applies() { return api.Count("POST", "/org-transfers/i1/apply"); }
};

}  // namespace

// These mistakes are found from the arguments and the local file system alone: each run ends with
// exit code 2 before a request goes out.
TEST_F(OrgImportTest, PackageSourceIsExactlyOneAndChecked) {
    // Writing a file below sub creates the directory that the third case passes in place of a
    // package file.
    dir.write("sub/x", "");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"org", "import"}, "give the package: a FILE to upload, --from binding:<name> | s3://bucket/key, or --resume ID"},
        {{"org", "import", "f", "--resume", "i1"},
         "give the package: a FILE to upload, --from binding:<name> | s3://bucket/key, or --resume ID"},
        {{"org", "import", dir.file("sub")}, dir.file("sub") + " is a directory, not a package file"},
        {{"org", "import", dir.file("none")}, "stat " + dir.file("none") + ": no such file or directory"},
    };
    for (const auto& [args, err] : cases) {
        // A fresh app for each case keeps the error text of one run out of the next comparison.
        test::TestApp a;
        EXPECT_EQ(a.run(args), 2);
        EXPECT_EQ(a.errText(), "Error: " + err + "\n");
    }
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(OrgImportTest, ImportSources) {
    // One object binding and one redis binding, so that a name can be found and still be refused
    // for its type.
    api.On("GET", "/bindings", Reply::json(200, R"({"data":[{"id":"b1","name":"backups","type":"object"},
        {"id":"b2","name":"kv","type":"redis"}]})"));
    auto c = t.app->Client();
    // The guards fix the credentials and clear both region variables. Otherwise the settings of
    // the machine running the test would replace the us-east-1 that the table expects as the
    // default.
    test::EnvGuard key("AWS_ACCESS_KEY_ID", "AK"), secret("AWS_SECRET_ACCESS_KEY", "SK");
    test::EnvGuard region("AWS_REGION", nullptr), fallback("AWS_DEFAULT_REGION", nullptr);
    // One call of orgImportSource; want holds either the JSON of the resulting source or the text
    // of the error.
    struct Case {
        std::string from, key, endpoint;
        std::optional<bool> pathStyle;
        std::string region, want;
    };
    const std::string creds = R"("access_key_id":"AK","secret_access_key":"SK")";
    const Case cases[] = {
        {" binding:backups ", "//exports/a.pkg", "", std::nullopt, "",
         R"({"type":"binding","binding_id":"b1","key":"exports/a.pkg"})"},
        {"binding:", "k", "", std::nullopt, "", "--from binding:<name> needs the name of an object binding"},
        {"binding:backups", " ", "", std::nullopt, "", "--from binding:… needs --key (the package's object key)"},
        {"binding:kv", "k", "", std::nullopt, "", "binding kv is a redis binding; the package is read from an object binding"},
        {"binding:gone", "k", "", std::nullopt, "", "binding \"gone\" not found"},
        {"s3://bkt/dir/", "pkg", "e", std::nullopt, "",
         R"({"type":"s3","endpoint":"e","bucket":"bkt","region":"us-east-1","key":"dir/pkg",)" + creds + "}"},
        {"s3://bkt", "/pkg", "e", true, "r9",
         R"({"type":"s3","endpoint":"e","bucket":"bkt","region":"r9","path_style":true,"key":"pkg",)" + creds + "}"},
        {"s3://bkt/dir/", "", "e", std::nullopt, "", "--from s3://bucket/key needs the package's key (in the URL or --key)"},
        {"s3:///k", "", "e", std::nullopt, "", "--from s3://bucket/key needs a bucket"},
        {"s3://bkt/k", "", "", std::nullopt, "", "--from s3://… needs --s3-endpoint"},
        {"S3://bkt/k", "", "e", std::nullopt, "", "unknown --from \"S3://bkt/k\" (binding:<name> or s3://bucket/key)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.from);
        // A successful result is thrown as an Error carrying its JSON, so that errorText returns a
        // string in both outcomes and one comparison serves the whole table.
        EXPECT_EQ(test::errorText([&] {
                      throw Error(Json(cmd::orgImportSource({}, *c, k.from, k.key, k.endpoint, k.pathStyle, k.region)).dump());
                  }),
                  k.want);
    }
    // AWS_REGION is still cleared and no region is passed, so AWS_DEFAULT_REGION decides before
    // the built-in default does.
    fallback.set("eu-3");
    EXPECT_EQ(cmd::orgImportSource({}, *c, "s3://b/k", "", "e", std::nullopt, "").Region, "eu-3");
    // The secret key is still set from above, so this shows that one half of the credentials is
    // not enough.
    key.set("");
    EXPECT_EQ(test::errorText([&] { cmd::orgImportSource({}, *c, "s3://b/k", "", "e", std::nullopt, ""); }),
              "--from s3://… needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment");
}

TEST_F(OrgImportTest, ChoicesAreCheckedAgainstThePlan) {
    // The server offers a single target region, k1; the choices below resolve to it or fail.
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"k1","name":"fra-1","is_active":true}]})"));
    auto c = t.app->Client();
    api::OrgTransfer tr = Json::parse(planned())["data"].get<api::OrgTransfer>();
    // A reference to the plan held by tr, so tr has to outlive its uses below.
    const auto& plan = *tr.Plan;
    // Both options accept names but send IDs: eu-old becomes r-src, and FRA-1 matches fra-1
    // regardless of case and becomes k1. The rename finds p1 through its name shop and trims the
    // spaces around shop-2.
    api::OrgImportChoices ch = cmd::importChoices({}, *c, plan, {"eu-old=FRA-1"}, {"shop= shop-2 "});
    EXPECT_EQ(Json(ch).dump(), R"({"region_map":{"r-src":"k1"},"renames":{"p1":"shop-2"}})");
    // The source region can also be given by its ID. With nothing after the equals sign, the one
    // region on offer is taken.
    EXPECT_EQ(cmd::importChoices({}, *c, plan, {"r-src="}, {}).RegionMap.at("r-src"), "k1");

    // Three separate checks: the source region must be in the package, the pair must contain an
    // equals sign, and the target must be a region the server lists.
    const std::pair<std::vector<std::string>, std::string> regionErrors[] = {
        {{"nowhere=x"}, "--region-map: the package has no region \"nowhere\" (it has: eu-old)"},
        {{"eu-old"}, "--region-map \"eu-old\" is not KEY=VALUE"},
        {{"eu-old=mars"}, "region \"mars\" not found"},
    };
    for (const auto& [pairs, err] : regionErrors)
        EXPECT_EQ(test::errorText([&] { cmd::importChoices({}, *c, plan, pairs, {}); }), err);
    EXPECT_EQ(test::errorText([&] { cmd::importChoices({}, *c, plan, {}, {"nope=x"}); }),
              "--rename: the package has no project \"nope\"");
    // The new name is trimmed before it is checked, so two spaces count as no name. The project is
    // given by its ID here.
    EXPECT_EQ(test::errorText([&] { cmd::importChoices({}, *c, plan, {}, {"p1=  "}); }),
              "--rename p1= needs a new name");

    // A name and an ID lead to the same binding, and the repeated result is kept: kv and b1 give
    // b1 twice.
    EXPECT_EQ(cmd::planBindingRefs(plan, {"kv", "b1"}), (std::vector<std::string>{"b1", "b1"}));
    EXPECT_EQ(test::errorText([&] { cmd::planBindingRefs(plan, {"db"}); }),
              "--skip-data: the package has no binding \"db\"");
}

TEST_F(OrgImportTest, PlanViewAndBlockedPlans) {
    // The server's own plan stands when no choice is given.
    test::TestApp only;
    EXPECT_EQ(only.run({"org", "import", "--resume", "i1", "--plan-only"}), 0) << only.errText();
    EXPECT_EQ(only.outText(), planView(0));
    // Without a choice the plan is read with GET and no new planning is requested.
    EXPECT_EQ(api.Count("POST", "/org-transfers/i1/plan"), 0);

    api.On("GET", "/org-transfers/i1", Reply::json(200, planned(2, false)));
    test::TestApp table;
    // Exit code 5 stands for a blocked plan, and --yes does not get past it. The plan is still
    // printed on stdout, so that the user sees what to fix, while the error goes to stderr.
    EXPECT_EQ(table.run({"org", "import", "--resume", "i1", "--yes"}), 5);
    EXPECT_EQ(table.outText(), planView(2));
    EXPECT_NE(table.errText().find("Error: the import plan has 2 blocking issue(s); fix them"), std::string::npos);

    test::TestApp json;
    EXPECT_EQ(json.run({"org", "import", "--resume", "i1", "--yes", "-o", "json"}), 5);
    // In JSON format a blocked run leaves stdout empty; the plan itself is available through
    // --plan-only, as the next run shows.
    EXPECT_EQ(json.outText(), "");

    test::TestApp planOnly;
    // Showing a blocked plan is a success, because --plan-only does not ask for an apply.
    EXPECT_EQ(planOnly.run({"org", "import", "--resume", "i1", "--plan-only", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(planOnly.outText())["plan"]["blocking"], 2);
    EXPECT_EQ(applies(), 0);

    // Any choice sends a planning request; --no-history alone sends history false.
    api.On("POST", "/org-transfers/i1/plan", Reply::json(200, planned()));
    test::TestApp nh;
    EXPECT_EQ(nh.run({"org", "import", "--resume", "i1", "--plan-only", "--no-history", "--skip-data", "kv"}), 0);
    // The binding name kv is sent as its ID b1. Choices that were not made, such as region_map and
    // renames, are absent from the body.
    EXPECT_EQ(api.Last().Body, R"({"skip_binding_data":["b1"],"history":false})");
}

TEST_F(OrgImportTest, ConfirmApplyAndReport) {
    test::TestApp refused;
    // Without a terminal there is nobody to ask, so a run without --yes is refused with exit code
    // 2. The question counts 1 project although the plan lists two, since p2 has the status skip.
    EXPECT_EQ(refused.run({"org", "import", "--resume", "i1"}), 2);
    EXPECT_NE(refused.errText().find(
                  "Error: Import 1 project from Acme into this organization: pass --yes to confirm in a "
                  "non-interactive session\n"),
              std::string::npos);
    EXPECT_EQ(applies(), 0);

    api.On("POST", "/org-transfers/i1/apply", Reply::json(202, R"({"data":{"id":"i1","status":"applying"}})"));
    // The replies are served in order: the plan first, then one for each poll after the apply. 41
    // and 48 lie in the same step of ten, which the progress check below relies on.
    api.OnSeq("GET", "/org-transfers/i1",
              {Reply::json(200, planned()),
               Reply::json(200, R"({"data":{"id":"i1","kind":"import","status":"applying","phase":"code","progress":41}})"),
               Reply::json(200, R"({"data":{"id":"i1","kind":"import","status":"applying","phase":"code","progress":48}})"),
               Reply::json(200, R"({"data":{"id":"i1","kind":"import","status":"completed","progress":100,"report":{
                   "counts":{"created":3,"failed":0,"other":9},
                   "items":[{"section":"project","name":"shop","status":"manual"},
                            {"section":"binding","name":" ","status":"failed","message":"no room"}],
                   "warnings":["slow"]}}})")});
    test::TestApp a;
    // A poll interval of one millisecond keeps the waiting between the replies short.
    a.app->PollInterval = std::chrono::milliseconds(1);
    // Marks the session as interactive, so the question is asked and the line set as input answers
    // it.
    a.terminal = true;
    a.setInput("yes\n");
    EXPECT_EQ(a.run({"org", "import", "--resume", "i1", "--deploy", "--no-images"}), 0) << a.errText();
    EXPECT_EQ(api.Last().Method, "GET");
    auto applied = api.Requests("POST", "/org-transfers/i1/apply");
    ASSERT_EQ(applied.size(), 1u);
    // --no-images and --deploy set their own fields. The other two show what is sent without a
    // flag: data is restored, members are not invited.
    EXPECT_EQ(applied[0].Body, R"({"restore_data":true,"images":false,"invite_members":false,"deploy":true})");
    // The report view leaves out the count named other, and a name made of a space is shown as a
    // dash.
    EXPECT_EQ(a.outText(), planView(0) +
                               "Import:   i1\nStatus:   completed\nResult: 3 created, 0 failed\n"
                               "MANUAL project shop\nFAILED binding -: no room\nWarning: slow\n");
    // The percentage is rounded down to a step of ten and a repeated step is not printed again: 41
    // gives 40%, and 48 adds no line.
    EXPECT_NE(a.errText().find("Import 1 project from Acme into this organization [y/N] Importing (i1)…\n"
                               "Import: applying (code) 40%\nImport: completed 100%\n"),
              std::string::npos)
        << a.errText();

    // A failed import shows its failed items and the advice, under the table format only.
    api.OnSeq("GET", "/org-transfers/i1",
              {Reply::json(200, planned()), Reply::json(200, R"({"data":{"id":"i1","kind":"import","status":"failed",
        "message":"broke","report":{"items":[{"section":"project","name":"shop","status":"failed","message":"quota"}]}}})")});
    test::TestApp failed;
    failed.app->PollInterval = std::chrono::milliseconds(1);
    // Exit code 6 stands for an import that failed on the server, as opposed to 5 for one that was
    // blocked before it started.
    EXPECT_EQ(failed.run({"org", "import", "--resume", "i1", "--yes"}), 6);
    // The whole stderr is compared, so the order counts: progress, failed items, advice, and the
    // error last. The reply has no progress field, which reads as 0%.
    EXPECT_EQ(failed.errText(),
              "Importing (i1)…\nImport: failed 0% — broke\nWarning: project shop: quota\n"
              "Warning: run the same `zelk org import` again to continue where the import stopped\n"
              "Error: organization import i1 failed: broke\n");
}

TEST_F(OrgImportTest, UploadProgressLines) {
    // Two and a half chunks of the smallest size the client sends.
    test::FakeOrgReceiver rx(api, {.ChunkSize = api::MinChunkSize});
    // Multiplied before it is divided, so the integer arithmetic loses nothing: 64 KiB * 5 / 2 =
    // 160 KiB, sent as 64, 64 and 32 KiB.
    std::string content(static_cast<size_t>(api::MinChunkSize * 5 / 2), '\0');
    // The pattern repeats after 23 bytes, which does not divide the chunk size. Chunks therefore
    // differ from each other, and one stored twice or in the wrong place would break the
    // comparison of the content.
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>('a' + i % 23);
    dir.write("acme.zelkpkg", content);
    const std::string file = dir.file("acme.zelkpkg");
    test::TestApp a;
    a.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(a.run({"org", "import", file, "--plan-only"}), 0) << a.errText();
    // Every tenth percent and the end: 40% and 80% are such steps here, 100% is both.
    EXPECT_EQ(a.errText(), "Uploading " + file + ": 0% (0 B / 160.0 KiB)\nUploading " + file +
                               ": 40% (64.0 KiB / 160.0 KiB)\nUploading " + file +
                               ": 80% (128.0 KiB / 160.0 KiB)\nUploading " + file +
                               ": 100% (160.0 KiB / 160.0 KiB)\nVerifying the package…\n");
    EXPECT_EQ(rx.Import("imp-1").Data, content);

    // Drives the callback directly with phases that the upload above does not produce. A repeated
    // report prints one line, a total of 0 gives a line without a percentage, and planned prints
    // nothing.
    auto progress = cmd::uploadProgress(*t.app, "f");
    progress("resume", 2048, 4096);
    progress("fetching", 0, 0);
    progress("fetching", 0, 0);
    progress("fetching", 50, 100);
    progress("verifying", 100, 100);
    progress("verifying", 100, 100);
    progress("planned", 100, 100);
    EXPECT_EQ(t.errText(), "Resuming an earlier upload of f at 2.0 KiB\nReading the package…\n"
                           "Reading the package: 50% (50 B / 100 B)\nVerifying the package…\n");
}

// A package file named with letters outside ASCII and outside any one ANSI code page.
TEST_F(OrgImportTest, PackageNamedOutsideASCII) {
    test::FakeOrgReceiver rx(api, {});
    dir.write("Ärger 日本.zelkpkg", "0123456789");
    test::TestApp a;
    a.app->PollInterval = std::chrono::milliseconds(1);
    EXPECT_EQ(a.run({"org", "import", dir.file("Ärger 日本.zelkpkg"), "--plan-only", "-q"}), 0) << a.errText();
    EXPECT_EQ(rx.Import("imp-1").Data, "0123456789");
    // The server receives the bare file name without its directory, with the letters unchanged.
    EXPECT_EQ(rx.Import("imp-1").Filename, "Ärger 日本.zelkpkg");
}

// A package uploaded and planned stays on the server when the run stops before the apply (a
// choice the plan refuses, a blocked plan, no confirmation): the import is named, with what
// shows its plan and what removes it, since a new upload of the file would not find it.
TEST_F(OrgImportTest, APlannedImportLeftBeforeTheApplyIsNamed) {
    // The text ID is a placeholder that occurs three times; named() fills in all of them.
    const std::string left = "Warning: the import ID is left on the server with its plan: `zelk org transfer ID` shows "
                             "it, `zelk org transfer cancel ID --yes` removes it\n";
    auto named = [&](const std::string& id) {
        std::string s = left;
        // Searches from the start after each replacement, so it ends only because the IDs used
        // here do not contain the text ID themselves.
        for (size_t at; (at = s.find("ID")) != std::string::npos;) s.replace(at, 2, id);
        return s;
    };
    {
        test::FakeOrgReceiver rx(api, {});
        dir.write("acme.zelkpkg", "0123456789");
        test::TestApp a;
        a.app->PollInterval = std::chrono::milliseconds(1);
        // The region map can be checked only against a plan, so the package is already uploaded
        // and planned when the choice is refused.
        EXPECT_EQ(a.run({"org", "import", dir.file("acme.zelkpkg"), "--region-map", "nope=eu-1", "-q"}), 2);
        EXPECT_EQ(rx.Import("imp-1").Status, "planned");
        // The warning must stand directly before the error, and -q does not silence it.
        EXPECT_NE(a.errText().find(named("imp-1") + "Error: --region-map: the package has no region \"nope\""),
                  std::string::npos)
            << a.errText();
    }
    api.On("GET", "/org-transfers/i1", Reply::json(200, planned(1, false)));
    test::TestApp blocked;
    // A resumed import is named as well, and on stderr, so the JSON format does not hide it.
    EXPECT_EQ(blocked.run({"org", "import", "--resume", "i1", "--yes", "-o", "json"}), 5);
    EXPECT_NE(blocked.errText().find(named("i1")), std::string::npos) << blocked.errText();
    // Planned and shown, or applied: nothing more is said.
    api.On("GET", "/org-transfers/i1", Reply::json(200, planned()));
    test::TestApp shown;
    EXPECT_EQ(shown.run({"org", "import", "--resume", "i1", "--plan-only"}), 0);
    // The plan view does contain a WARNING line, but in capitals and on stdout, so it cannot match
    // here.
    EXPECT_EQ(shown.errText().find("Warning"), std::string::npos) << shown.errText();
    EXPECT_EQ(applies(), 0);
}
