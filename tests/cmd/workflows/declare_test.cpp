// zelk workflows declare against the fake API: definition files in JSON and YAML and the
// archive question.
#include <gtest/gtest.h>

#include "cmd/workflows/workflows.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kDeclareProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

// Every test starts with the project set to shop and with definition files kept in a temporary
// directory of its own.
class DeclareTest : public test::LoggedInTest {
protected:
    test::TempDir files;

    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kDeclareProjects));
        // A declaration listing only a leaves out both b and gone, but the question names b alone,
        // because gone is already archived.
        api.On("GET", "/projects/p1/workflows", Reply::json(200, R"({"data":[
            {"name":"a","is_active":true},{"name":"b"},{"name":"gone","archived":true}]})"));
        // The answer lists one workflow whatever was sent. Runs that declare two or none still
        // report "2 workflows" and "0 workflows", so that count has to come from the file.
        api.On("PUT", "/projects/p1/workflows",
               Reply::json(200, R"({"message":"declared","source":"api","data":[{"name":"a","is_active":true}]})"));
    }
};

}  // namespace

// Calls the parser directly, with no command or API involved.
TEST(ParseWorkflowDefinitions, ShapesAndErrors) {
    const std::string json = R"([{"name":"a","retries":3,"triggers":[{"event":"x"}]},{"name":"b"}])";
    const std::string yaml = "workflows:\n  - name: a\n    retries: 3\n    triggers:\n      - event: x\n  - name: b\n";
    auto fromJSON = cmd::parseWorkflowDefinitions(json);
    auto wrapped = cmd::parseWorkflowDefinitions(R"({"other":1,"workflows":)" + json + "}");
    auto fromYAML = cmd::parseWorkflowDefinitions(yaml);
    ASSERT_EQ(fromJSON.size(), 2u);
    // A bare list and one under "workflows" mean the same, and other keys beside it, here "other",
    // are ignored.
    EXPECT_EQ(Json(fromJSON).dump(), Json(wrapped).dump());
    // YAML gives the same JSON, with 3 as a number and the keys in the order written.
    EXPECT_EQ(Json(fromYAML).dump(), R"([{"name":"a","retries":3,"triggers":[{"event":"x"}]},{"name":"b"}])");
    EXPECT_TRUE(cmd::parseWorkflowDefinitions("[]").empty());
    // A name of blanks is kept as it is; the parser refuses a name that is missing, empty or not a
    // string.
    EXPECT_EQ(cmd::parseWorkflowDefinitions(R"([{"name":"  "}])").at(0)["name"], "  ");

    const std::string expected = "expected a list of workflow definitions or {\"workflows\": [...]}";
    // Positions in the messages count from 1. Each text is only the start of what is expected,
    // since the YAML parser adds details of its own after "yaml: ".
    const std::pair<std::string, std::string> bad[] = {
        {"", expected},
        {"{\"name\":\"a\"}", expected},
        {"null", expected},
        {"text", expected},
        {"[\"a\",{\"name\":\"b\"}]", "definition #1 is not an object"},
        {"[{\"name\":\"a\"},{\"title\":\"b\"}]", "definition #2 has no name"},
        {"[{\"name\":\"a\"},{\"name\":7}]", "definition #2 has no name"},
        {"[{\"name\":\"\"}]", "definition #1 has no name"},
        {"- name: a\n- x: [1\n", "neither JSON nor YAML: yaml: "},
        {"- name: a\n  n: .inf\n", "the YAML holds values JSON cannot represent: json: unsupported value: +Inf"},
    };
    for (const auto& [in, want] : bad) {
        // ADD_FAILURE records a row that was wrongly accepted and lets the loop go on to the
        // remaining ones.
        try {
            cmd::parseWorkflowDefinitions(in);
            ADD_FAILURE() << in;
        } catch (const std::exception& e) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u) << in << ": " << e.what();
        }
    }
}

TEST_F(DeclareTest, AsksBeforeArchivingAndReports) {
    files.write("wf.yaml", "- name: a\n  retries: 2\n");
    const std::string path = files.file("wf.yaml");
    // Without a terminal there is nobody to ask, so the command fails with 2 and the PUT is never
    // sent.
    EXPECT_EQ(t.run({"workflows", "declare", "-f", path}), 2);
    EXPECT_EQ(t.errText(), "Error: Archive b of shop: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("PUT", "/projects/p1/workflows"), 0);

    // The constructor's text is standard input, so this run answers the question with n. Declining
    // exits with 1 and also sends nothing.
    test::TestApp no("n\n");
    no.terminal = true;
    EXPECT_EQ(no.run({"workflows", "declare", "-f", path}), 1);
    EXPECT_EQ(no.errText(), "Archive b of shop [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("PUT", "/projects/p1/workflows"), 0);

    test::TestApp yes;
    EXPECT_EQ(yes.run({"workflows", "declare", "--file", path, "--yes", "--env", "staging"}), 0) << yes.errText();
    EXPECT_EQ(api.Last().Body, R"({"workflows":[{"name":"a","retries":2}],"environment":"staging"})");
    EXPECT_EQ(yes.errText(), "Declared 1 workflow for shop.\n");
    // The table is drawn from the API's answer, not the file: fields the answer lacks show as "-".
    EXPECT_EQ(yes.outText(),
              "NAME   STATE    TRIGGERS   RUNS   LAST RUN   SOURCE\n"
              "a      active   -          -      -          -\n");

    // Every current workflow listed: nothing to ask.
    test::TestApp all(R"({"workflows":[{"name":"a"},{"name":"b"}]})");
    // This run has neither a terminal nor --yes and still succeeds, because the file names both a
    // and b and nothing would be archived.
    EXPECT_EQ(all.run({"workflows", "declare", "-f", "-", "-o", "json"}), 0) << all.errText();
    EXPECT_EQ(all.errText(), "Declared 2 workflows for shop.\n");
    EXPECT_NE(all.outText().find("\"message\": \"declared\""), std::string::npos) << all.outText();
    EXPECT_NE(all.outText().find("\"source\": \"api\""), std::string::npos);

    test::TestApp empty("[]");
    // An empty list is a valid declaration and is sent as such. It leaves out every current
    // workflow, so it needs -y.
    EXPECT_EQ(empty.run({"workflows", "declare", "-f", "-", "-y"}), 0);
    EXPECT_EQ(empty.errText(), "Declared 0 workflows for shop.\n");
    EXPECT_EQ(api.Last().Body, R"({"workflows":[]})");

    // Numbers go as written, those no double holds exactly too.
    test::TestApp exact(R"({"workflows":[{"name":"a","j":1e-400,"k":123456789012345678901,"f":0.5},{"name":"b"}]})");
    // As a double, 1e-400 would become 0 and 123456789012345678901 would lose its last digits. Any
    // step that converts numbers on the way to the request body breaks this check.
    EXPECT_EQ(exact.run({"workflows", "declare", "-f", "-"}), 0) << exact.errText();
    EXPECT_EQ(api.Last().Body,
              R"({"workflows":[{"name":"a","j":1e-400,"k":123456789012345678901,"f":0.5},{"name":"b"}]})");
    // A file that is JSON is read as JSON: a number past the doubles goes as written too, never
    // read as YAML with its numbers sent as texts.
    test::TestApp big(R"([{"name":"w1","x":1e400,"j":1e-400}])");
    // A bare list goes out wrapped in "workflows". The file leaves out a and b, hence -y.
    EXPECT_EQ(big.run({"workflows", "declare", "-f", "-", "-y"}), 0) << big.errText();
    EXPECT_EQ(api.Last().Body, R"({"workflows":[{"name":"w1","x":1e400,"j":1e-400}]})");
}

TEST_F(DeclareTest, FileErrors) {
    test::TestApp e("{}");
    EXPECT_EQ(e.run({"workflows", "declare", "-f", "-"}), 2);
    // The message starts with the file's name as it was given, here "-" for standard input.
    EXPECT_EQ(e.errText(), "Error: -: expected a list of workflow definitions or {\"workflows\": [...]}\n");
    test::TestApp m;
    EXPECT_EQ(m.run({"workflows", "declare"}), 2);
    test::TestApp r;
    // A file that cannot be read exits with 1, while a missing -f or wrong content exits with 2.
    EXPECT_EQ(r.run({"workflows", "declare", "-f", files.file("missing.json")}), 1);
    // The file is read and checked before the project is looked up, so none of the three runs
    // reached the API's project list.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);
}
