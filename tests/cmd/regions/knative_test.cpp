// zelk regions knative end to end against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;
using test::J;
using test::RegionsCmd;

// Runs the regions knative commands against the fake server and compares output, exit codes,
// request paths and bodies. The bare group shows the component status; install and upgrade post a
// request and, with --wait, poll the region's record until the component settles; uninstall asks
// first. Within a test, a later answer for a path replaces the earlier one and the request log
// keeps growing, so the order of the blocks matters. Exit codes separate a declined or impossible
// run (1), a usage error (2), a failed component (6) and a passed limit (7).
TEST_F(RegionsCmd, KnativeStatusIsTheGroupDefault) {
    api.On("GET", "/knative-regions/r1/component-status", Reply::json(200, R"({
        "operator":{"status":"ready","message":"x","namespace":"knative-operator"},
        "serving":{"status":"installing","message":"rolling\nwebhook","version":"1.18","ingress_class":""}})"));
    // The serving message is cut to its last line, "webhook", and the message of the ready
    // operator is left out. The absent serving namespace and the empty ingress class both print as
    // "-".
    const std::string want =
        "Region:     eu-1\n"
        "Operator:   ready in knative-operator\n"
        "Serving:    installing (webhook) in -, version 1.18\n"
        "Ingress:    -\n";
    EXPECT_EQ(t.run({"regions", "knative"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), want);
    t.clear();
    // The explicit form, with get and a region name, must print the same text as the bare group.
    EXPECT_EQ(t.run({"regions", "knative", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(), want);

    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[]})"));
    t.clear();
    // The command line is fine but no region can be chosen, hence 1 and not the usage code 2.
    EXPECT_EQ(t.run({"regions", "knative"}), 1);
    EXPECT_EQ(t.errText(), "Error: no active region is available\n");
}

TEST_F(RegionsCmd, KnativeInstallRequestsAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* path;
        // Compared as exact text, not parsed: an empty string means that no body is sent, which
        // differs from an empty object.
        const char* body;
    };
    // The component picks the path: none gives install-knative, and its name is matched without
    // regard to case, as SERVING shows. Upgrade takes no component and goes to serving.
    const Case cases[] = {
        {{"install", "eu-1"}, "/knative-regions/r1/install-knative", ""},
        {{"install", "eu-1", "SERVING", "--version", "1.18"}, "/knative-regions/r1/install-serving", R"({"version":"1.18"})"},
        {{"install", "eu-1", "serving"}, "/knative-regions/r1/install-serving", ""},
        {{"install", "eu-1", "operator", "--namespace", "ops"}, "/knative-regions/r1/install-operator", R"({"namespace":"ops"})"},
        {{"upgrade", "eu-1", "--version", "1.21"}, "/knative-regions/r1/upgrade-serving", R"({"version":"1.21"})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"regions", "knative"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        t.clear();
        EXPECT_EQ(t.run(args), 0) << t.errText();
        // Last() must be the post itself, so without --wait no request may follow it.
        EXPECT_EQ(api.Last().Path, c.path);
        EXPECT_EQ(api.Last().Body, c.body) << c.path;
        EXPECT_EQ(t.errText(), "Knative install started\n");
        // The install answer used here leads to this short form with a hint, in place of the
        // region's fields that --wait prints.
        EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions knative eu-1 shows the progress.\n");
    }

    // Options are checked against the component they belong to: a namespace or version needs a
    // named component, and the operator takes no version.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"install", "eu-1", "--namespace", "ops"}, "--namespace and --version apply to the operator or serving component"},
        {{"install", "eu-1", "operator", "--version", "1.18"}, "--version applies to serving"},
        {{"install", "eu-1", "Kourier"}, "the Knative component is all, operator or serving, not \"Kourier\""},
        {{"upgrade", "eu-1"}, "--version is required (the next minor version, zelk regions knative versions)"},
        {{"uninstall", "eu-1", "operator", "--remove-traefik"}, "--remove-traefik applies to all or serving"},
    };
    // The installs above have already looked up regions, so the refusals are compared with this
    // count and not with zero.
    int before = lookups();
    for (const auto& [rest, message] : refused) {
        std::vector<std::string> args = {"regions", "knative"};
        args.insert(args.end(), rest.begin(), rest.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    // Usage errors have to be found before the region is looked up, so a mistyped command costs no
    // request.
    EXPECT_EQ(lookups(), before);
    t.clear();
    // Install needs a region name, unlike the status view, which picks one by itself.
    EXPECT_EQ(t.run({"regions", "knative", "install"}), 2);
}

// The component decides which field is awaited: knative_status for the whole,
// knative_operator_status or knative_serving_status for one part. Progress and outcome go to
// standard error and the region to standard output.
TEST_F(RegionsCmd, KnativeWaitSequences) {
    // installing, then ready: one progress line, the outcome line, the region on standard output.
    api.OnSeq("GET", "/knative-regions/r1",
              {detail(R"("knative_status":"installing","is_synced":true)"),
               detail(R"("knative_status":"installing","is_synced":true)"),
               detail(R"("knative_status":"ready","is_synced":true)")});
    EXPECT_EQ(t.run({"regions", "knative", "install", "eu-1", "--wait"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Knative install started\nKnative on eu-1: installing\nKnative on eu-1: ready.\n");
    EXPECT_EQ(t.outText(), "Name:        eu-1\nID:          r1\nStatus:      active\nMode:        -\nNamespace:   -\n");

    // ready at once, for one component, in JSON.
    api.On("GET", "/knative-regions/r1", detail(R"("knative_operator_status":"ready")"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "install", "eu-1", "operator", "--wait", "-o", "json"}), 0);
    // The outcome line stays on standard error under -o json too, so standard output can be parsed
    // on the next line.
    EXPECT_EQ(t.errText(), "Knative install started\nThe Knative operator on eu-1: ready.\n");
    EXPECT_EQ(J(t.outText())["knative_operator_status"], "ready");

    // error with a two-line message: the region is printed, no outcome line, exit code 6.
    api.On("GET", "/knative-regions/r1",
           detail(R"("knative_status":"error","knative_status_message":"helm upgrade failed\n  timed out on CRDs  ","is_synced":true)"));
    t.clear();
    // The error text is the last line of the status message with its surrounding spaces removed: "
    // timed out on CRDs  " becomes "timed out on CRDs".
    EXPECT_EQ(t.run({"regions", "knative", "install", "eu-1", "--wait"}), 6);
    EXPECT_EQ(t.outText(), "Name:        eu-1\nID:          r1\nStatus:      active\nMode:        -\nNamespace:   -\n");
    EXPECT_EQ(t.errText(),
              "Knative install started\nError: Knative of region eu-1 failed: timed out on CRDs\n");

    // the limit, passing during the pause: the last region is printed, exit code 7.
    api.On("GET", "/knative-regions/r1", detail(R"("knative_serving_status":"installing","is_synced":true)"));
    t.clear();
    // With a pause of one hour, the run can end after its 1s limit only if the limit cuts the
    // pause short.
    t.app->PollInterval = std::chrono::hours(1);
    EXPECT_EQ(t.run({"regions", "knative", "upgrade", "eu-1", "--version", "1.21", "--wait", "--timeout", "1s"}), 7);
    EXPECT_NE(t.outText().find("Name:"), std::string::npos);
    EXPECT_EQ(t.errText(),
              "Knative install started\nKnative Serving on eu-1: installing\n"
              "Error: timed out after 1s waiting for Knative Serving of eu-1 (last status: installing)\n");
    // A read the run left on its way would count as a poll of the next one.
    t.renewApp();
    // The interval belongs to the app object, which was just renewed, so it has to be set again.
    t.app->PollInterval = std::chrono::milliseconds(1);
    api.Settle();

    // an adoption is never awaited; --quiet keeps standard error empty.
    api.OnFunc("POST", "/knative-regions/r1/*", [](const test::Recorded&) {
        return Reply::json(200, R"({"message":"adopted","adopted":true})");
    });
    // Earlier waits have left reads in the log; the adoption must add none to this count.
    int polls = api.Count("GET", "/knative-regions/r1");
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "install", "eu-1", "serving", "--wait", "-q"}), 0);
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), polls);
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions knative eu-1 shows the progress.\n");
}

TEST_F(RegionsCmd, KnativeUninstallConfirmation) {
    // Without a terminal there is nobody to ask, so a missing --yes is a usage error and not a
    // silent refusal.
    EXPECT_EQ(t.run({"regions", "knative", "uninstall", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Remove Knative from eu-1 (its projects stop serving): pass --yes to confirm in a "
              "non-interactive session\n");
    // The refusal has to come before the request: exit code and message alone would not show that
    // nothing was removed.
    EXPECT_EQ(api.Requests("POST", "/knative-regions/r1/uninstall-knative").size(), 0u);

    // With a terminal the question is asked and the answer read from the input. Naming serving
    // changes the subject of the question to Knative Serving.
    t.terminal = true;
    t.setInput("n\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "rm", "eu-1", "serving"}), 1);
    EXPECT_EQ(t.errText(), "Remove Knative Serving from eu-1 (its projects stop serving) [y/N] Aborted.\n");
    EXPECT_EQ(api.Requests("POST", "/knative-regions/r1/uninstall-serving").size(), 0u);

    // Back to a session without a terminal, so that --yes is what lets the next run through.
    t.terminal = false;
    t.clear();
    api.OnFunc("POST", "/knative-regions/r1/*", [](const test::Recorded&) {
        return Reply::json(200, R"({"message":"removing","region":{"id":"r1","name":"eu-1","is_synced":true}})");
    });
    EXPECT_EQ(t.run({"regions", "knative", "remove", "eu-1", "--yes", "--remove-traefik"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Path, "/knative-regions/r1/uninstall-knative");
    // The flag is allowed here because no component is named, which stands for all of them; with
    // operator it is refused.
    EXPECT_EQ(api.Last().Body, R"({"remove_traefik":true})");
    EXPECT_EQ(t.errText(), "removing\n");
    // The region comes from the uninstall answer, which has no is_active field, so its status
    // reads inactive.
    EXPECT_EQ(t.outText(),
              "Name:        eu-1\nID:          r1\nStatus:      inactive\nMode:        -\nNamespace:   -\n"
              "zelk regions knative eu-1 shows the progress.\n");
}

TEST_F(RegionsCmd, KnativeDetectVersionsNamespace) {
    api.On("POST", "/knative-regions/r1/detect-components", Reply::json(200, R"({
        "operator":{"adopted":true,"namespace":"knative-operator"},"serving":{"adopted":false},
        "region":{"id":"r1","knative_status":"ready"}})"));
    EXPECT_EQ(t.run({"regions", "knative", "adopt", "eu-1"}), 0) << t.errText();
    // A component that was not adopted prints "not found", and the last line takes its status from
    // the region inside the same answer.
    EXPECT_EQ(t.outText(),
              "Region:     eu-1\nOperator:   adopted in knative-operator\nServing:    not found\nKnative:    ready\n");

    api.On("GET", "/knative-regions/r1/compatible-versions", Reply::json(200, R"({"versions":[]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "versions"}), 0);
    // An empty list keeps the table header and adds an explanation; the JSON form below prints the
    // bare array without either the note or the versions wrapper.
    EXPECT_EQ(t.outText(), "VERSION\nZelk could not read the cluster's Kubernetes version.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "versions", "eu-1", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "[]\n");

    api.On("GET", "/knative-regions/r1/check-namespace", Reply::json(200, R"({"exists":false})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "namespace", "eu-1", "knative-serving", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "name=knative-serving");
    // The answer holds exists alone; the command adds the namespace asked for and the region's
    // name, so the JSON can be read by itself.
    EXPECT_EQ(t.outText(), "{\n  \"exists\": false,\n  \"namespace\": \"knative-serving\",\n  \"region\": \"eu-1\"\n}\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "knative", "namespace", "eu-1", "kn"}), 0);
    EXPECT_EQ(t.outText(), "Region:         eu-1\nNamespace kn:   does not exist\n");
}
