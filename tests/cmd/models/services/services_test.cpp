// Model service commands against the fake API: the settings flags, the model choice of deploy,
// the wait after a change, the service view, logs, invoke and removal.
#include <gtest/gtest.h>

#include <thread>

#include "support/command_test.hpp"
#include "support/run_stoppable.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace std::chrono_literals;
using test::Reply;

namespace {

// Drives the service commands from the command line to the request body and back to the printed
// text. SetUp() offers one region r1, two library models and one ready service s1, so minilm and
// eu-1 resolve without more setup. The tests add the routes they need, call run(), then look at
// the exit code, the two output streams and the requests received. run() clears the captured
// output but not the fake API: a reply stays in force until another is set for its route, and
// request counts go on growing, so several checks compare with a count taken before.
const char* kServicesRegions = R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})";

const char* kLibrary = R"({"data":[
  {"id":"m1","name":"minilm","hub_id":"sentence-transformers/all-MiniLM-L6-v2"},
  {"id":"m2","name":"qwen","hub_id":"Qwen/Qwen2.5"}]})";

// The extra text is pasted in raw after the status, so it must be empty or start with a comma and
// hold valid JSON members. For example, ,"status_message":"OOM" becomes one more member of the
// record.
std::string svc(const std::string& status, const std::string& extra = "") {
    return R"({"id":"s1","name":"minilm","engine":"tei","device":"cpu","mode":"online","status":")" + status +
           "\"" + extra + "}";
}

class ModelServicesTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, kServicesRegions));
        api.On("GET", "/models", Reply::json(200, kLibrary));
        // The services come as a bare array while regions and models sit under "data"; the
        // commands have to read both shapes.
        api.On("GET", "/model-services", Reply::json(200, "[" + svc("ready") + "]"));
    }
    int run(std::vector<std::string> args) {
        t.clear();
        return t.run(args);
    }
};

}  // namespace

// Each row is either a PATCH body or a refusal. A refusal must happen before any request for the
// service, so that a mistyped flag costs nothing and changes nothing.
TEST_F(ModelServicesTest, SettingsFlagsBecomeTheBodyOrAUsageError) {
    api.On("PATCH", "/model-services/s1", Reply::json(200, svc("ready")));
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // empty: refused with `error`
        std::string error;
    };
    // --gpu-memory alone implies device gpu and a count of 1. A flag given as 0, false or empty is
    // sent, while one not given stays out of the body. --arg keeps "a,b" whole. --env splits at
    // the first "=", so "C = x=y" gives the name C, trimmed, and the value " x=y" with its space.
    // Of the bad names 9A and 1A the first one given is reported, not the first in sorted order.
    // --timeout and --no-wait do not count as settings.
    const Case cases[] = {
        {{"--gpu-memory", "40000"}, R"({"device":"gpu","gpu":{"count":1,"memory_min":40000}})", ""},
        {{"--gpu", "2", "--gpu-type", "A100", "--device", "gpu"}, R"({"device":"gpu","gpu":{"count":2,"type":"A100"}})", ""},
        {{"--device", "cpu", "--gpu", "1"}, "", "--gpu needs --device gpu"},
        {{"--gpu", "0"}, "", "--gpu must be at least 1"},
        {{"--mode", "hybrid"}, "", "--mode must be online or offline"},
        {{"--device", "GPU"}, "", "--device must be cpu or gpu"},
        {{"--min-scale", "3"}, R"({"min_scale":3})", ""},
        {{"--min-scale", "3", "--max-scale", "1"}, "", "--min-scale must not be greater than --max-scale"},
        {{"--scale-to-zero=false", "--min-scale", "0", "--port", "0", "--image", ""},
         R"({"min_scale":0,"scale_to_zero":false,"image":"","port":0})", ""},
        {{"--arg", "--max-model-len", "--arg", "a,b", "-e", "A=1,B=2", "--env", "C = x=y"},
         R"({"args":["--max-model-len","a,b"],"env_vars":{"A":"1,B=2","C":" x=y"}})", ""},
        {{"--env", "NOEQ"}, "", R"(--env "NOEQ" is not KEY=VALUE)"},
        {{"--env", "Z1=1", "--env", "9A=2", "--env", "1A=3"}, "",
         R"(invalid variable name "9A": use letters, digits and _ and do not start with a digit)"},
        {{"--timeout", "5m", "--no-wait"}, "", "give at least one setting to change (see --help)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"models", "services", "update", "minilm"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // Both counts are taken before the run because they add up over all the rows.
        int patches = api.Count("PATCH", "/model-services/s1");
        int lookups = api.Count("GET", "/model-services");
        int code = run(args);
        if (c.body.empty()) {
            EXPECT_EQ(code, 2) << c.error;
            EXPECT_EQ(t.errText(), "Error: " + c.error + "\n");
            EXPECT_EQ(api.Count("PATCH", "/model-services/s1"), patches);
            EXPECT_EQ(api.Count("GET", "/model-services"), lookups) << "usage errors come before the lookup";
            continue;
        }
        ASSERT_EQ(code, 0) << t.errText();
        // The PATCH is the last request because its answer is already ready, so no status request
        // follows. Comparing parsed JSON ignores the order of members but still catches one too
        // many.
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body)) << c.body;
    }
}

TEST_F(ModelServicesTest, DeployChoosesTheModel) {
    api.On("POST", "/model-services", Reply::json(201, svc("ready")));
    struct Case {
        std::vector<std::string> args;
        std::string body;  // the members beside knative_region_id
        bool lookup;
    };
    // A hub id with --revision is sent as it is, without reading the library. Without a revision
    // the library is read: a known hub id becomes ai_model_id m1, an unknown one stays a hub_id. A
    // library name such as qwen resolves to m2, and --no-start becomes "deploy":false.
    const Case cases[] = {
        {{"sentence-transformers/all-MiniLM-L6-v2", "--revision", "v2"},
         R"({"hub_id":"sentence-transformers/all-MiniLM-L6-v2","revision":"v2"})", false},
        {{"sentence-transformers/all-MiniLM-L6-v2"}, R"({"ai_model_id":"m1"})", true},
        {{"org/not-in-library"}, R"({"hub_id":"org/not-in-library"})", true},
        {{"qwen", "--revision", "v1", "--no-start", "--name", "q"}, R"({"ai_model_id":"m2","name":"q","deploy":false})", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"models", "deploy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int lists = api.Count("GET", "/models");
        ASSERT_EQ(run(args), 0) << t.errText();
        nlohmann::json want = nlohmann::json::parse(c.body);
        // No row names a region, so the only one, r1, must be filled in by the command.
        want["knative_region_id"] = "r1";
        EXPECT_EQ(nlohmann::json::parse(api.Last().Body), want);
        // This asks only whether the library was read, not how many times.
        EXPECT_EQ(api.Count("GET", "/models") > lists, c.lookup) << c.body;
    }
    // A bare name that the library lacks is not passed on as a hub id, unlike org/not-in-library
    // above.
    EXPECT_EQ(run({"models", "deploy", "nothing"}), 4);
    EXPECT_EQ(t.errText(), "Error: model \"nothing\" not found\n");
}

TEST_F(ModelServicesTest, WaitFollowsTheServiceToAFinalStatus) {
    const std::string path = "/model-services/s1";
    api.On("POST", "/model-services", Reply::json(201, svc("pending")));

    // A first answer of pending is followed, not taken for success.
    api.OnSeq("GET", path, {Reply::json(200, svc("pending")), Reply::json(200, svc("deploying", R"(,"status_message":"pulling")")),
                            Reply::json(200, svc("ready"))});
    // The first line of progress comes from the answer to the POST, the other three from one
    // status request each. All of them go to standard error, which leaves standard output as a
    // single JSON document holding the final state.
    ASSERT_EQ(run({"models", "deploy", "minilm", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(),
              "Model service minilm (tei on cpu, online) in eu-1: pending\n"
              "Model service minilm: pending\n"
              "Model service minilm: deploying: pulling\n"
              "Model service minilm: ready\n");
    EXPECT_EQ(Json::parse(t.outText())["status"], "ready");
    EXPECT_EQ(api.Count("GET", path), 3);

    // start: ready at the first status request.
    api.Reset();
    // Reset drops the routes along with the counts, so the regions, models and service list must
    // be registered again before the next command can find minilm. Starting from zero also lets
    // the check below expect exactly one request.
    SetUp();
    api.On("POST", path + "/deploy", Reply::json(200, svc("deploying")));
    api.On("GET", path, Reply::json(200, svc("ready")));
    ASSERT_EQ(run({"models", "services", "start", "minilm", "-q"}), 0) << t.errText();
    EXPECT_EQ(api.Count("GET", path), 1);

    // Failed: the last state is printed, then the failure.
    api.OnSeq("GET", path, {Reply::json(200, svc("deploying")), Reply::json(200, svc("failed", R"(,"status_message":"OOM")"))});
    // A failed service ends the wait with code 6, as opposed to 7 for a timeout. The status
    // message becomes the reason in the error line.
    EXPECT_EQ(run({"models", "services", "start", "minilm", "-o", "json"}), 6);
    EXPECT_EQ(Json::parse(t.outText())["status_message"], "OOM");
    EXPECT_NE(t.errText().find("Error: model service minilm failed: OOM\n"), std::string::npos) << t.errText();

    // waiting_snapshot is not a final status, so the wait goes on until its limit. Even then the
    // last state is printed, and the error names the service by its id s1.
    api.On("GET", path, Reply::json(200, svc("waiting_snapshot")));
    EXPECT_EQ(run({"models", "services", "start", "minilm", "--timeout", "300ms", "-o", "json"}), 7);
    EXPECT_EQ(Json::parse(t.outText())["status"], "waiting_snapshot");
    EXPECT_NE(t.errText().find("Error: timed out after 300ms waiting for model service s1 (last status: waiting_snapshot)\n"),
              std::string::npos)
        << t.errText();

    // A status request that fails: the last state seen, then the request's error. The run above
    // ended at its limit, so a read it left on its way is answered before the sequence is set.
    settle();
    api.OnSeq("GET", path, {Reply::json(200, svc("deploying", R"(,"status_message":"pulling")")),
                            Reply::json(403, R"({"message":"denied"})")});
    // The code is that of the refused request, 3 for a 403, not the 6 of a failed service. The
    // record printed is the one from the poll before it.
    EXPECT_EQ(run({"models", "services", "start", "minilm", "-o", "json"}), 3);
    EXPECT_EQ(Json::parse(t.outText())["status_message"], "pulling");
    EXPECT_NE(t.errText().find("denied"), std::string::npos) << t.errText();

    // No wait: the answer is printed at once.
    int gets = api.Count("GET", path);
    ASSERT_EQ(run({"models", "services", "start", "minilm", "--wait=false", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("GET", path), gets);
    EXPECT_EQ(Json::parse(t.outText())["status"], "deploying");
}

TEST_F(ModelServicesTest, InterruptedWaitIsACancellation) {
    const std::string path = "/model-services/s1";
    api.On("POST", path + "/deploy", Reply::json(200, svc("deploying")));
    api.On("GET", path, Reply::json(200, svc("deploying")));
    std::stop_source stop;
    // Two status requests must have arrived before the stop, which places it inside the wait and
    // not in the lookup or the POST. The thread is declared after the stop source it uses, so it
    // is joined before that source is destroyed.
    std::jthread interrupt([&] {
        while (api.Count("GET", path) < 2) std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    t.clear();
    // With a limit of one hour only the stop can end the run, and it must give code 1 and not the
    // 7 of a timeout.
    EXPECT_EQ(
        test::runStoppable(t, {"models", "services", "start", "minilm", "--timeout", "1h", "-o", "json"}, stop.get_token()),
        1);
    EXPECT_NE(t.errText().find("Error: context canceled\n"), std::string::npos) << t.errText();
    EXPECT_EQ(t.errText().find("timed out"), std::string::npos);
    EXPECT_EQ(Json::parse(t.outText())["status"], "deploying");  // the last state comes first
}

TEST_F(ModelServicesTest, ViewListAndGet) {
    const std::string full = svc("ready", R"(,"status_message":"ok","model":{"id":"m1","name":"minilm","hub_id":"org/minilm"},
        "region_name":"eu-1","api":"openai","gpu":{"count":2,"type":"L4","memory_min":20000},"cpu":"2","memory_mb":4096,
        "timeout_seconds":60,"min_scale":1,"max_scale":3,"scale_to_zero":true,"image":"mirror/tei","url":"https://m.example",
        "openai_base":"https://m.example/v1","served_name":"mini","playground":{"kind":"embeddings","path":"/v1/embeddings"},
        "bindings_count":2)");
    api.On("GET", "/model-services/s1", Reply::json(200, full));
    ASSERT_EQ(run({"models", "services", "get", "minilm"}), 0) << t.errText();
    // The ready status carries its message in brackets, and the Invoke line is built from the
    // service name and the playground path. The value column starts three spaces after the longest
    // label, here "OpenAI base:".
    EXPECT_EQ(t.outText(),
              "Name:          minilm\n"
              "ID:            s1\n"
              "Model:         org/minilm\n"
              "Region:        eu-1\n"
              "Status:        ready (ok)\n"
              "Engine:        tei on cpu, online mode, openai API\n"
              "GPU:           2 × L4 (≥ 20000 MiB)\n"
              "Resources:     cpu 2, memory 4096 MiB, timeout 60s\n"
              "Scale:         1-3, scales to zero\n"
              "Image:         mirror/tei\n"
              "URL:           https://m.example\n"
              "OpenAI base:   https://m.example/v1\n"
              "Served name:   mini\n"
              "Invoke:        zelk models invoke minilm --path /v1/embeddings --data '…'\n"
              "Bindings:      2\n");

    // The summary-less list record stands when the get fails.
    api.On("GET", "/model-services/s1", Reply::json(500, "{}"));
    ASSERT_EQ(run({"models", "services", "get", "minilm"}), 0) << t.errText();
    // The list record has no OpenAI base, so "Resources:" is now the longest label and the column
    // moves two places to the left. A missing model is shown as "-".
    EXPECT_NE(t.outText().find("Model:       -\n"), std::string::npos) << t.outText();
    // URL directly after Scale shows that an empty image has no line at all, while missing numbers
    // are printed as 0.
    EXPECT_NE(t.outText().find("Resources:   cpu -, memory 0 MiB, timeout 0s\nScale:       0-0\nURL:"), std::string::npos);

    // The region is given by name but filtered by id, so eu-1 must be resolved to r1 first.
    ASSERT_EQ(run({"models", "services", "--region", "eu-1"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "knative_region_id=r1");
    EXPECT_EQ(t.outText(),
              "NAME     MODEL   REGION   ENGINE   DEVICE   MODE     STATUS   URL\n"
              "minilm   -       -        tei      cpu      online   ready    -\n");
    EXPECT_EQ(run({"models", "svc", "ls", "--region", "mars"}), 4);
    EXPECT_EQ(t.errText(), "Error: region \"mars\" not found\n");
    api.On("GET", "/model-services", Reply::json(200, "[]"));
    // An empty list must still be valid JSON, and without --region no filter is sent.
    ASSERT_EQ(run({"models", "services", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");
    EXPECT_EQ(api.Last().RawQuery, "");
}

TEST_F(ModelServicesTest, LogsBindingsStopAndRemove) {
    const std::string path = "/model-services/s1";
    api.On("GET", path + "/logs", Reply::json(200, R"({"pods":[{"name":"p1","phase":"Running","ready":true,"logs":"a\nb"}]})"));
    // A single pod gets no header, and the newline its log lacks at the end is added. The default
    // limit of 200 lines is sent as tail.
    ASSERT_EQ(run({"models", "services", "logs", "minilm"}), 0);
    EXPECT_EQ(t.outText(), "a\nb\n");
    EXPECT_EQ(api.Last().RawQuery, "tail=200");
    api.On("GET", path + "/logs", Reply::json(200, R"({"pods":[{"name":"p1","phase":"Running","ready":true,"logs":"a\n"},
        {"name":"p2","phase":"Pending","logs":""}]})"));
    // A tail of 0 leaves the parameter out of the query. With two pods each gets a header, also
    // the one whose log is empty, and a missing "ready" counts as false.
    ASSERT_EQ(run({"models", "services", "logs", "minilm", "--tail", "0"}), 0);
    EXPECT_EQ(t.outText(), "==> p1 (Running, ready: true) <==\na\n==> p2 (Pending, ready: false) <==\n");
    EXPECT_EQ(api.Last().RawQuery, "");
    api.On("GET", path + "/logs", Reply::json(200, R"({"pods":[]})"));
    // The note about missing pods goes to standard error and takes the status from the service
    // record; with JSON output the answer is printed instead.
    ASSERT_EQ(run({"models", "services", "logs", "minilm"}), 0);
    EXPECT_EQ(t.errText(), "minilm has no pods (status ready).\n");
    ASSERT_EQ(run({"models", "services", "logs", "minilm", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"pods":[]})"));

    api.On("GET", path + "/bindings", Reply::json(200, R"({"data":[{"project_id":"p1","project":{"id":"p1","name":"shop"},
        "alias":"EMBED","mount_weights":true},{"project_id":"p2","alias":"X"}]})"));
    // The second binding has no project record, so its id stands in for the name, and its missing
    // mount_weights is left blank instead of shown as no.
    ASSERT_EQ(run({"models", "services", "bindings", "minilm"}), 0);
    EXPECT_EQ(t.outText(), "PROJECT   ALIAS   MOUNT WEIGHTS\nshop      EMBED   yes\np2        X       \n");

    api.On("POST", path + "/stop", Reply::json(200, svc("stopped")));
    ASSERT_EQ(run({"models", "services", "stop", "minilm", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "Model service minilm: stopped\n");

    api.On("DELETE", path, Reply::json(204, ""));
    // The service is looked up before the confirmation: an unknown name gives 4, and only a known
    // one gets as far as the 2 for the missing --yes.
    EXPECT_EQ(run({"models", "services", "rm", "nothing"}), 4);
    EXPECT_EQ(run({"models", "services", "rm", "minilm"}), 2);
    EXPECT_EQ(t.errText(), "Error: Delete the model service minilm: pass --yes to confirm in a non-interactive session\n");
    // From here on the session counts as interactive, so the command asks instead of refusing, and
    // "n" ends it with code 1.
    t.terminal = true;
    t.setInput("n\n");
    EXPECT_EQ(run({"models", "services", "rm", "minilm"}), 1);
    EXPECT_NE(t.errText().find("Aborted."), std::string::npos);
    // Neither the unknown name, the refusal nor the "n" may have sent a DELETE.
    EXPECT_EQ(api.Count("DELETE", path), 0);
    ASSERT_EQ(run({"models", "services", "delete", "minilm", "-y"}), 0);
    EXPECT_EQ(t.errText(), "Deleted minilm.\n");
    EXPECT_EQ(api.Count("DELETE", path), 1);
}

TEST_F(ModelServicesTest, Invoke) {
    const std::string path = "/model-services/s1/invoke";
    // The service now carries a playground path, which is what invoke falls back to when --path is
    // not given.
    api.On("GET", "/model-services",
           Reply::json(200, "[" + svc("ready", R"(,"playground":{"kind":"chat","path":"/v1/chat/completions"})") + "]"));
    api.On("POST", path, Reply::json(200, R"({"status":200,"duration_ms":12,"content_type":"application/json",
        "body":{"data":[1]}})"));
    ASSERT_EQ(run({"models", "invoke", "minilm", "-d", R"({"input":"hi"})"}), 0) << t.errText();
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"path":"/v1/chat/completions","body":{"input":"hi"}})"));
    // The status line goes to standard error so that standard output holds nothing but the body,
    // which is indented JSON.
    EXPECT_EQ(t.errText(), "200 application/json (12 ms)\n");
    EXPECT_EQ(t.outText(), "{\n  \"data\": [\n    1\n  ]\n}\n");

    t.clear();
    t.setInput(R"(["x"])");
    // "--data -" reads the body from standard input. The input is set after t.clear() and the
    // command started with t.run(), so no second clear comes in between. The method is sent in
    // upper case, and --path takes the place of the playground path.
    ASSERT_EQ(t.run({"models", "invoke", "minilm", "-X", "get", "--path", "/v1/models", "--data", "-"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"path":"/v1/models","method":"GET","body":["x"]})"));

    // Both bad calls below must be refused before anything is posted.
    int posts = api.Count("POST", path);
    EXPECT_EQ(run({"models", "invoke", "minilm", "-X", "PUT"}), 2);
    EXPECT_EQ(t.errText(), "Error: --method must be GET or POST\n");
    EXPECT_EQ(run({"models", "invoke", "minilm", "-d", "{nope"}), 2);
    EXPECT_EQ(t.errText(), "Error: --data is not valid JSON\n");
    EXPECT_EQ(api.Count("POST", path), posts);

    api.On("POST", path, Reply::json(200, R"({"status":404,"duration_ms":3,"content_type":"","body":"no such path"})"));
    // The request to the API itself succeeds with 200; the 404 inside the answer is what the
    // service replied, and it alone makes the code 1. A body that is a string is printed bare,
    // without quotes, and an empty content type as "-".
    EXPECT_EQ(run({"models", "invoke", "minilm"}), 1);
    EXPECT_EQ(t.outText(), "no such path\n");
    EXPECT_EQ(t.errText(), "404 - (3 ms)\nError: the model service answered 404\n");
    // Without -d there is no body member at all, not a null or an empty one.
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"path":"/v1/chat/completions"})"));
}

TEST_F(ModelServicesTest, DebugTraceHidesTheServiceVariables) {
    // The answer repeats the variable, so its value could show in the trace of the request and of
    // the response.
    api.On("PATCH", "/model-services/s1", Reply::json(200, svc("ready", R"(,"env_vars":{"API_KEY":"s3cr3t"})")));
    ASSERT_EQ(run({"models", "services", "update", "minilm", "-e", "API_KEY=s3cr3t", "--debug"}), 0) << t.errText();
    EXPECT_EQ(t.errText().find("s3cr3t"), std::string::npos) << t.errText();
    // Finding the redacted member proves that a trace was printed; without this the check above
    // would also pass on empty output.
    EXPECT_NE(t.errText().find("\"env_vars\":\"[redacted]\""), std::string::npos) << t.errText();
}
