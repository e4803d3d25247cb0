// zelk models: the library and Hub commands against the fake API, the size text and the rules
// of adding a model.
#include <gtest/gtest.h>

#include "cmd/models/models.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Exercises the model library, the Hub search and the Hub token through the command line, with
// scripted answers in place of the API. SetUp serves one region and two models, and a test
// overrides a route when it needs other data. One app is reused within a test, so its output is
// cleared between runs, while recorded requests add up and are compared by count. Much of the
// checking is about order: wrong flags and missing confirmations must stop a command before it
// sends anything.
const char* kModelRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";

// The two models cover different shapes of the same record: the size comes as a string or as a
// number, the second snapshot has no region name, and the second model has a source_ref in place
// of a Hub id.
const char* kModels = R"({"data":[
  {"id":"m1","name":"minilm","source":"hub","hub_id":"sentence-transformers/all-MiniLM-L6-v2",
   "revision":"main","revision_sha":"abc123","task":"feature-extraction","size_bytes":"90868376",
   "snapshots":[{"id":"s1","knative_region_id":"r1","region_name":"eu-1","status":"ready"},
                {"id":"s2","knative_region_id":"r2","status":"failed"}],"services_count":2},
  {"id":"m2","name":"mine","source":"pvc","source_ref":"pvc://imports/mine","size_bytes":0}]})";

class ModelsTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, kModelRegions));
        api.On("GET", "/models", Reply::json(200, kModels));
    }
};

}  // namespace

TEST(ModelSize, Text) {
    // Zero and negative sizes count as unknown. The unit is chosen before rounding, by steps of
    // 1024, so 1048575 bytes stay in KiB and print as 1024.0 KiB; one byte more gives 1.0 MiB. The
    // last case shows that the units reach far enough for values near the top of 64 bits.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "-"},           {-5, "-"},          {512, "512 B"},         {1023, "1023 B"},
        {1024, "1.0 KiB"},  {1536, "1.5 KiB"},  {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"},
        {5LL << 30, "5.0 GiB"}, {3LL << 60, "3.0 EiB"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(cmd::modelSize(n), want) << n;
}

TEST_F(ModelsTest, ListIsTheDefaultAndGetShowsTheDetail) {
    ASSERT_EQ(t.run({"models"}), 0) << t.errText();
    const std::string table = t.outText();
    // 90868376 / 1048576 is 86.66, printed as 86.7 MiB. The snapshot without a region name shows
    // its region id r2 instead, and a size of 0 becomes a dash.
    EXPECT_EQ(table,
              "NAME     SOURCE   MODEL                                    TASK                 SIZE       OFFLINE COPIES          SERVICES\n"
              "minilm   hub      sentence-transformers/all-MiniLM-L6-v2   feature-extraction   86.7 MiB   eu-1:ready, r2:failed   2\n"
              "mine     pvc      pvc://imports/mine                       -                    -          -                       0\n");
    // Output adds up over runs of one app, so the comparison with the first table needs a clean
    // start.
    t.clear();
    ASSERT_EQ(t.run({"models", "ls"}), 0);
    EXPECT_EQ(t.outText(), table);

    t.clear();
    // A model is found by its Hub id as well as by its name.
    ASSERT_EQ(t.run({"models", "get", "sentence-transformers/all-MiniLM-L6-v2"}), 0) << t.errText();
    // Unlike the list, the region table does not fall back to the id: the second snapshot has a
    // dash for its region.
    EXPECT_EQ(t.outText(),
              "Name:        minilm\n"
              "ID:          m1\n"
              "Source:      hub\n"
              "Hub model:   sentence-transformers/all-MiniLM-L6-v2\n"
              "Revision:    main (abc123)\n"
              "Task:        feature-extraction\n"
              "Library:     -\n"
              "Size:        86.7 MiB\n"
              "Services:    2\n"
              "\n"
              "REGION   STATUS   REVISION   SIZE   MESSAGE\n"
              "eu-1     ready               -      -\n"
              "-        failed              -      -\n");

    t.clear();
    // A bare array is accepted just like an object with a data member.
    api.On("GET", "/models", Reply::json(200, "[]"));
    ASSERT_EQ(t.run({"models", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");
    t.clear();
    EXPECT_EQ(t.run({"models", "get", "nothing"}), 4);
    EXPECT_EQ(t.errText(), "Error: model \"nothing\" not found\n");
}

TEST_F(ModelsTest, AddFollowsTheSourceRules) {
    api.On("POST", "/models", Reply::json(201, R"({"id":"m9","name":"new","source":"upload"})"));
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: added
        std::string body;   // the request body when added
    };
    // The first five rows break a rule of their source. Of the others, hub and upload send no
    // region: hub does not even object to the unknown name nowhere, so the flag is not looked up
    // there. A pvc model belongs to one region, so it gets knative_region_id r1 without --region,
    // as that is the single region known.
    const Case cases[] = {
        {{}, "give the Hub id of the model (organization/name)", ""},
        {{"a/b", "c/d"}, "accepts at most 1 arg(s), received 2", ""},
        {{"org/m", "--source", "upload", "--task", "t"}, "a Hub id applies to --source hub only", ""},
        {{"--source", "pvc"}, "--source pvc needs --task (the pipeline tag, e.g. feature-extraction)", ""},
        {{"--source", "hf"}, "--source must be hub, upload, pvc or oci", ""},
        {{"org/m", "--revision", "v1", "--region", "nowhere"}, "", R"({"source":"hub","hub_id":"org/m","revision":"v1"})"},
        {{"--source", "upload", "--task", "feature-extraction", "--region", "eu-1"}, "",
         R"({"source":"upload","task":"feature-extraction"})"},
        {{"--source", "pvc", "--task", "t", "--path", "bge"}, "",
         R"({"source":"pvc","task":"t","path":"bge","knative_region_id":"r1"})"},
    };
    for (const auto& c : cases) {
        t.clear();
        std::vector<std::string> args = {"models", "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Requests pile up over the rows, so a refused row is checked against the count taken just
        // before it.
        int posts = api.Count("POST", "/models");
        int code = t.run(args);
        if (!c.error.empty()) {
            EXPECT_EQ(code, 2) << c.error;
            // Compares the start of the message, so the row need not repeat what may follow.
            EXPECT_EQ(t.errText().rfind("Error: " + c.error, 0), 0u) << t.errText();
            EXPECT_EQ(api.Count("POST", "/models"), posts);
            continue;
        }
        ASSERT_EQ(code, 0) << t.errText();
        // Parsing both sides makes the order of the members irrelevant.
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body));
        EXPECT_EQ(t.errText(), "Added new to the library.\n");
    }
}

TEST_F(ModelsTest, SearchChecksItsFlagsFirst) {
    api.On("GET", "/models/hub/search", Reply::json(200, R"({"data":null,"next_cursor":null})"));
    // Sort names are matched with their case, so Likes is refused. When --sort and --limit are
    // both wrong, the sort is reported, which fixes the order of the checks.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--sort", "Likes"}, "--sort must be downloads, likes, trending or updated"},
        {{"--sort", "x", "--limit", "51"}, "--sort must be downloads, likes, trending or updated"},
        {{"--limit", "-1"}, "--limit must be between 1 and 50"},
        {{"--limit", "51"}, "--limit must be between 1 and 50"},
    };
    for (const auto& [flags, error] : bad) {
        t.clear();
        std::vector<std::string> args = {"models", "search"};
        args.insert(args.end(), flags.begin(), flags.end());
        EXPECT_EQ(t.run(args), 2);
        EXPECT_EQ(t.errText(), "Error: " + error + "\n");
    }
    EXPECT_EQ(api.Count("GET", "/models/hub/search"), 0);

    t.clear();
    // A limit of 0 passes although the message speaks of 1 to 50: it stands for no limit given,
    // and the parameter is left out of the query. Null data becomes an empty list and a null
    // cursor an empty string, so scripts meet the same types each time.
    ASSERT_EQ(t.run({"models", "search", "bert", "--limit", "0", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "search=bert");
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"data":[],"next_cursor":""})"));

    api.On("GET", "/models/hub/search",
           Reply::json(200, R"({"data":[{"id":"org/a","task":"fill-mask","downloads":10,"likes":2,"gated":true}],
                                "next_cursor":"c2"})"));
    t.clear();
    ASSERT_EQ(t.run({"models", "search"}), 0);
    // The hint with the cursor is printed because the answer has a further page.
    EXPECT_EQ(t.outText(),
              "MODEL   TASK        LIBRARY   DOWNLOADS   LIKES   GATED\n"
              "org/a   fill-mask   -         10          2       yes\n"
              "More results: --cursor c2\n");
}

TEST_F(ModelsTest, InfoAndEngines) {
    api.On("GET", "/models/hub/info", Reply::json(200, R"({"id":"org/a","sha":"deadbeef","gated":true,
        "size_bytes":2048,"suggested":{"engine":"tei","device":"cpu","cpu":0.5,"memory_mb":2048},
        "warnings":["gated_needs_token","odd"],
        "engines":[{"engine":"tei","devices":["cpu","gpu"],"api":"embeddings","recommended":true}]})"));
    ASSERT_EQ(t.run({"models", "info", "org/a", "--region", "eu-1"}), 0) << t.errText();
    // The region is given by name and sent as its id.
    EXPECT_EQ(api.Last().Params("knative_region_id"), std::vector<std::string>{"r1"});
    // A known warning code is turned into advice, while an unknown one such as odd is printed as
    // it came, so new codes still reach the user.
    EXPECT_EQ(t.outText(),
              "Model:       org/a\n"
              "Commit:      deadbeef\n"
              "Task:        -\n"
              "Library:     -\n"
              "License:     -\n"
              "Gated:       yes\n"
              "Size:        2.0 KiB\n"
              "Suggested:   engine tei on cpu, cpu 0.5, memory 2048 MiB\n"
              "Warning:     gated: accept the terms on the Hub and set a token (zelk models hub-token set)\n"
              "Warning:     odd\n"
              "\n"
              "ENGINE   DEVICES    API          RECOMMENDED\n"
              "tei      cpu, gpu   embeddings   yes\n");
    t.clear();
    // An unknown region ends the command before the Hub is asked; the count of one comes from the
    // run above.
    EXPECT_EQ(t.run({"models", "info", "org/a", "--region", "mars"}), 4);
    EXPECT_EQ(api.Count("GET", "/models/hub/info"), 1);

    // The engines arrive as an object keyed by name and are printed in the order of those names,
    // so llama comes before vllm although the answer has it second.
    api.On("GET", "/models/engines", Reply::json(200, R"({"engines":{
        "vllm":{"label":"vLLM","devices":["gpu"],"api":"openai","tasks":["text-generation"]},
        "llama":{"label":"llama.cpp","devices":["cpu"],"api":"openai","tasks":["text-generation","image-text-to-text","feature-extraction"]}},
        "tasks":[]})"));
    t.clear();
    ASSERT_EQ(t.run({"models", "engines"}), 0);
    EXPECT_EQ(t.outText(),
              "ENGINE   LABEL       DEVICES   API      TASKS\n"
              "llama    llama.cpp   cpu       openai   text-generation, image-text-to-text, feature-extraction\n"
              "vllm     vLLM        gpu       openai   text-generation\n");
}

TEST_F(ModelsTest, RemoveAsksAndPrintsNothingOnStdout) {
    api.On("DELETE", "/models/m1", Reply::json(204, ""));
    // Without a terminal the question cannot be asked, so its text becomes part of the error along
    // with the flag that answers it.
    EXPECT_EQ(t.run({"models", "rm", "minilm"}), 2);
    EXPECT_EQ(t.errText(), "Error: Remove the model minilm and its offline copies: pass --yes to confirm in a "
                           "non-interactive session\n");
    // From here the question can be answered: n ends with code 1 and sends nothing, unlike the
    // usage error with code 2 above.
    t.terminal = true;
    t.clear();
    t.setInput("n\n");
    EXPECT_EQ(t.run({"models", "rm", "minilm"}), 1);
    EXPECT_EQ(api.Count("DELETE", "/models/m1"), 0);
    t.clear();
    // The alias delete and the short -y behave like rm and --yes. The API answers without a body,
    // so -o json has nothing to print.
    ASSERT_EQ(t.run({"models", "delete", "minilm", "-y", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("DELETE", "/models/m1"), 1);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Removed minilm.\n");
}

TEST_F(ModelsTest, HubToken) {
    api.On("GET", "/models/hub-token", Reply::json(200, R"({"configured":true,"hint":"hf_…x9","updated_at":"2026-01-02"})"));
    api.On("PUT", "/models/hub-token", Reply::json(200, R"({"configured":true,"hint":"hf_…ab"})"));
    api.On("DELETE", "/models/hub-token", Reply::json(200, R"({"configured":false})"));

    ASSERT_EQ(t.run({"models", "hub-token"}), 0);
    EXPECT_EQ(t.outText(), "Configured:   yes\nToken:        hf_…x9\nUpdated:      2026-01-02\n");

    // From standard input: trimmed, sent once, never shown.
    t.clear();
    t.setInput("  hf_secretvalue  \n");
    ASSERT_EQ(t.run({"models", "hub-token", "set", "--token-stdin", "--validate"}), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"token":"hf_secretvalue","validate":true})"));
    EXPECT_EQ(t.outText().find("hf_secretvalue"), std::string::npos);
    EXPECT_EQ(t.errText(), "Stored the Hugging Face token; the regions get it in the background.\n");

    // From the prompt on a terminal, without the validate key.
    t.clear();
    t.terminal = true;
    // The trailing newline in the scripted secret checks that a typed token is trimmed like a
    // piped one.
    t.secrets = {"hf_typed\n"};
    ASSERT_EQ(t.run({"models", "hub-token", "set"}), 0) << t.errText();
    EXPECT_EQ(t.prompts.back(), "Hugging Face token: ");
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"token":"hf_typed"})"));
    // Switched back because the last runs of this test expect a session that cannot be asked.
    t.terminal = false;

    // A line of blanks is read but leaves nothing after trimming, while no input at all is a read
    // error, so the two get different messages.
    const std::pair<std::string, std::string> refused[] = {
        {"   \n", "Error: no token given\n"},
        {"", "Error: read the token from stdin: EOF\n"},
    };
    for (const auto& [input, error] : refused) {
        t.clear();
        t.setInput(input);
        // The check asks for a failure of some kind and leaves the exact code open; the message
        // tells the cases apart.
        EXPECT_NE(t.run({"models", "hub-token", "set", "--token-stdin"}), 0);
        EXPECT_EQ(t.errText(), error);
    }
    t.clear();
    EXPECT_EQ(t.run({"models", "hub-token", "set"}), 2);
    EXPECT_EQ(t.errText(), "Error: pipe the token with --token-stdin\n");
    // The two stored tokens account for both PUTs, so none of the refused runs sent one.
    EXPECT_EQ(api.Count("PUT", "/models/hub-token"), 2);

    // The question comes before any request.
    t.clear();
    EXPECT_EQ(t.run({"models", "hub-token", "rm"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/models/hub-token"), 0);
    t.clear();
    // The word remove works as an alias of rm.
    ASSERT_EQ(t.run({"models", "hub-token", "remove", "--yes"}), 0);
    EXPECT_EQ(api.Count("DELETE", "/models/hub-token"), 1);
    EXPECT_EQ(t.errText(), "Removed the Hugging Face token.\n");
}
