// zelk regions registry end to end against the fake API: the registry flag reader, the
// commands' requests and outputs, and the waits with their outcomes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionServicesCmd;

// Runs the registry commands in process against a fake API and compares exit code, both output
// streams and request bodies. A test first sets the reply for each route, then runs a command
// line, then looks at what was printed and sent. The output is cleared between runs because the
// texts are compared whole, while routes and recorded requests carry over within a test. Exit code
// 2 stands for a refused command line, and 6 for an operation that was started or checked and
// failed.
TEST_F(RegionServicesCmd, RegistrySetFlagTable) {
    api.On("GET", "/knative-regions/r1/kubeconfig", Reply::text(200, "apiVersion: v1\n", "application/x-yaml"));
    // The default class is listed second, so a lookup that simply took the first entry would send
    // "slow" and fail the test.
    api.On("POST", "/knative-regions/preview-storage-classes",
           Reply::json(200, R"({"storageClasses":[{"name":"slow"},{"name":"fast","is_default":true}]})"));
    // The missing path is used with --registry internal, where the expected error is about the
    // flags. This shows that the flags are checked against each other before the credentials file
    // is opened.
    const std::string cred = dir.file("cred.env"), s3 = dir.file("s3.env"), missing = dir.file("nope.env");
    struct Case {
        std::vector<std::string> flags;
        int code;
        std::string err;   // whole standard error
        const char* body;  // of the configure request; null when none is sent
    };
    // A flag given with an empty value still counts as given, as the first case shows. Mode names
    // must match in case, so "Internal" is refused. Left-out settings are filled in: storage type
    // pvc, size 10Gi and the cluster's default class.
    const Case cases[] = {
        {{"--registry", "external", "--registry-address", "r.example/t", "--storage-class", ""}, 2,
         "Error: --storage-class applies to --registry internal\n", nullptr},
        {{"--registry", "external"}, 2, "Error: --registry external needs --registry-address\n", nullptr},
        {{"--registry", "external", "--registry-address", "r.example/t", "--registry-credentials", cred}, 0,
         "registry setup started\n",
         R"({"registry_mode":"external","external_address":"r.example/t","external_username":"bob","external_password":"s3cret"})"},
        {{"--registry", "internal", "--registry-credentials", missing}, 2,
         "Error: --registry-address and --registry-credentials apply to --registry external\n", nullptr},
        {{"--registry", "Internal"}, 2, "Error: --registry must be internal or external\n", nullptr},
        {{"--registry", "internal", "--registry-size", "10G", "--storage-class", "x"}, 2,
         "Error: --registry-size is a size such as 10Gi or 1Ti\n", nullptr},
        {{"--registry", "internal", "--registry-size", "512Mi", "--storage-class", "gp3"}, 0,
         "registry setup started\n",
         R"({"registry_mode":"internal","storage_type":"pvc","pvc_config":{"storageClass":"gp3","size":"512Mi"}})"},
        {{"--registry", "internal", "-q"}, 0, "",
         R"({"registry_mode":"internal","storage_type":"pvc","pvc_config":{"storageClass":"fast","size":"10Gi"}})"},
        {{"--registry", "internal", "--registry-storage", "pvc", "--registry-s3", s3}, 2,
         "Error: --registry-s3 applies to --registry-storage s3\n", nullptr},
        {{"--registry", "internal", "--registry-storage", "s3", "--registry-s3", s3}, 0, "registry setup started\n",
         R"({"registry_mode":"internal","storage_type":"s3","s3_config":{"endpoint":"https://s3.example","bucket":"b","region":"eu","access_key":"ak","secret_key":"sk"}})"},
        {{"--registry", "internal", "--registry-storage", "s3", "--registry-s3", dir.file("s3-short.env")}, 2,
         "Error: --registry-s3 has no SECRET_KEY\n", nullptr},
        {{"--registry", "internal", "--registry-storage", "s3", "--registry-size", "1Gi"}, 2,
         "Error: --storage-class and --registry-size apply to --registry-storage pvc\n", nullptr},
        {{"--registry", "internal", "--registry-storage", "s3"}, 2,
         "Error: --registry-storage s3 needs --registry-s3 FILE\n", nullptr},
        {{"--registry", "internal", "--registry-storage", "disk"}, 2,
         "Error: --registry-storage must be pvc or s3\n", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"regions", "registry", "set", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // Requests of earlier cases stay recorded, so a refused case is checked by an unchanged
        // count and not by a count of zero.
        int before = changes();
        t.clear();
        EXPECT_EQ(t.run(args), c.code) << c.err;
        EXPECT_EQ(t.errText(), c.err);
        if (c.body) {
            // Both sides are parsed, so the order of members and the spacing do not matter.
            EXPECT_EQ(J(api.Last().Body), J(c.body)) << c.err;
        } else {
            EXPECT_EQ(changes(), before) << c.err;
        }
    }
    // The default class is looked up on the region's own cluster: its kubeconfig, then the preview.
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1/kubeconfig"), 1);
    EXPECT_EQ(J(api.Requests("POST", "/knative-regions/preview-storage-classes")[0].Body)["kubeconfig"],
              "apiVersion: v1\n");

    t.clear();
    // This is the -q case again without -q. The chosen class and the start message go to standard
    // error, the region and the hint to standard output.
    EXPECT_EQ(t.run({"regions", "registry", "set", "eu-1", "--registry", "internal"}), 0);
    EXPECT_EQ(t.errText(), "Registry volume: StorageClass fast (the cluster's default).\nregistry setup started\n");
    EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions registry eu-1 shows the progress.\n");

    // A single class that is not marked as default is not chosen for the user. The command ends as
    // a usage error that names the flag to add.
    api.On("POST", "/knative-regions/preview-storage-classes", Reply::json(200, R"({"storageClasses":[{"name":"slow"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "registry", "set", "eu-1", "--registry", "internal"}), 2);
    EXPECT_EQ(t.errText(), "Error: the cluster has no default StorageClass: choose one with --storage-class\n");
}

TEST_F(RegionServicesCmd, RegistryStatusRmAndSetWait) {
    // The message has two lines, and the view shows the last one.
    api.On("GET", "/knative-regions/r1/registry-status",
           Reply::json(200, R"({"registry_mode":"internal","registry_status":"error","registry_status_message":"a\nzot crashed"})"));
    // No region is named here, and the view is that of eu-1. An error status in the reply is still
    // a successful read, so the exit code is 0.
    EXPECT_EQ(t.run({"regions", "registry"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:    eu-1\nMode:      internal\nStatus:    error (zot crashed)\nAddress:   -\n"
              "Region eu-1 has no registry ready: builds in the region (runtime plugins with a build step, "
              "WebAssembly functions) need one.\n");

    t.clear();
    // The test session is not a terminal, so the question cannot be asked and the command is
    // refused until --yes is given.
    EXPECT_EQ(t.run({"regions", "registry", "rm", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: Remove the registry of eu-1 (Zelk's registry is deleted with its images): pass --yes "
                           "to confirm in a non-interactive session\n");
    // The reply carries the region after the removal, and the command prints that record as its
    // result.
    api.On("DELETE", "/knative-regions/r1/registry",
           Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,"is_synced":true}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "registry", "uninstall", "eu-1", "-y"}), 0);
    EXPECT_EQ(t.errText(), "Removed the registry of eu-1.\n");
    EXPECT_EQ(t.outText(), shortDetail());

    // --wait: installing, then error: progress, the region, then exit code 6.
    api.OnSeq("GET", "/knative-regions/r1",
              {Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,"is_synced":true,"registry_status":"installing"}})"),
               Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,"is_synced":true,"registry_status":"error","registry_status_message":"pvc pending"}})")});
    t.clear();
    EXPECT_EQ(t.run({"regions", "registry", "set", "eu-1", "--registry", "external", "--registry-address", "r", "--wait"}), 6);
    EXPECT_EQ(t.outText(), shortDetail());
    EXPECT_EQ(t.errText(), "registry setup started\nRegistry of eu-1: installing\n"
                           "Error: Registry of region eu-1 failed: pvc pending\n");
}

TEST_F(RegionServicesCmd, RegistrySetupStatus) {
    // An empty phase and an absent region_id both show as "-". Without --wait the command only
    // reports, so a failed setup still exits with 0.
    api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"error","phase":"","message":"bucket gone"})"));
    EXPECT_EQ(t.run({"regions", "registry", "setup-status", "tk"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Status:    error\nPhase:     -\nMessage:   bucket gone\nRegion:    -\n");

    t.clear();
    // With --wait the same status becomes a failure. The record is still printed as JSON, and -q
    // hides neither the warning with the retry command nor the error.
    EXPECT_EQ(t.run({"regions", "registry", "setup-status", "tk", "--wait", "-q", "-o", "json"}), 6);
    EXPECT_EQ(J(t.outText())["message"], "bucket gone");
    EXPECT_EQ(t.errText(), "Warning: start the setup again with: zelk regions create NAME --retry tk and the same flags\n"
                           "Error: registry setup tk failed: bucket gone\n");

    // While the setup runs, the progress line shows the phase. At the end the message is printed,
    // and region_id leads to the region, whose view replaces the setup table.
    api.OnSeq("GET", "/registry-setup/tk/status",
              {Reply::json(200, R"({"status":"running","phase":"zot"})"),
               Reply::json(200, R"({"status":"ready","phase":"done","message":"region eu-1 is ready","region_id":"r1"})")});
    api.On("GET", "/knative-regions/r1", Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,"is_synced":true}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "registry", "setup-status", "tk", "--wait"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Registry setup tk: zot\nregion eu-1 is ready\n");
    EXPECT_EQ(t.outText(), shortDetail());
}

TEST_F(RegionServicesCmd, RegistryTests) {
    dir.write("kc", "apiVersion: v1\n");
    const std::string kc = dir.file("kc");
    api.On("POST", "/registry-setup/test-pvc", Reply::json(200, R"({"success":true,"message":""})"));
    // The kind is accepted in any case and printed in lower case. The size is not given, so the
    // body carries the default 10Gi.
    EXPECT_EQ(t.run({"regions", "registry", "test", "PVC", "--kubeconfig", kc, "--storage-class", "fast"}), 0)
        << t.errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"kubeconfig":"apiVersion: v1\n","storageClass":"fast","size":"10Gi"})"));
    EXPECT_EQ(t.outText(), "Test:      pvc\nResult:    passed\nMessage:   -\n");

    // Some cases break two rules, which fixes the order of the checks. An external test with
    // --size and no address is refused for --size, and a pvc test with neither kubeconfig nor
    // class is refused for the kubeconfig. The empty --size again counts as given.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"disk", "--kubeconfig", kc}, "test pvc, s3 or external, not \"disk\""},
        {{"s3", "--kubeconfig", "-", "--s3", "-"}, "only one of --kubeconfig, --s3 can read stdin (-)"},
        {{"external", "--kubeconfig", kc, "--size", ""}, "--size does not apply to a external test"},
        {{"pvc"}, "--kubeconfig FILE (or - for stdin) is required"},
        {{"pvc", "--kubeconfig", kc}, "--storage-class is required"},
        {{"s3", "--kubeconfig", kc}, "--s3 FILE is required"},
        {{"external", "--kubeconfig", kc}, "--address is required"},
    };
    for (const auto& [rest, message] : refused) {
        std::vector<std::string> args = {"regions", "registry", "test"};
        args.insert(args.end(), rest.begin(), rest.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }

    // A failed check prints its result, then exits with 6.
    api.On("POST", "/registry-setup/test-external", Reply::json(200, R"({"success":false,"message":"401 Unauthorized"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "registry", "test", "external", "--kubeconfig", kc, "--address", "r.example",
                     "--credentials", dir.file("cred.env")}),
              6);
    // The name comes from the credentials file, which shows that its content was read and sent.
    EXPECT_EQ(J(api.Last().Body)["username"], "bob");
    EXPECT_EQ(t.outText(), "Test:      external\nResult:    failed\nMessage:   401 Unauthorized\n");
    EXPECT_EQ(t.errText(), "Error: registry external test failed: 401 Unauthorized\n");
}
