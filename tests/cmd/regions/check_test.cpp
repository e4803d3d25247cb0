// zelk regions check end to end against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionCreateCmd;

TEST_F(RegionCreateCmd, Check) {
    api.On("POST", "/knative-regions/validate-kubeconfig", Reply::json(200, R"({"valid":true,"version":"v1.31.2"})"));
    api.On("POST", "/knative-regions/preview-nodes", Reply::json(200, R"({"nodes":[]})"));
    api.On("POST", "/knative-regions/check-namespace-preview", Reply::json(200, R"({"exists":false})"));

    EXPECT_EQ(t.run({"regions", "check", "--kubeconfig", kc}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Kubernetes:       v1.31.2\nStorageClasses:   fast (default), slow\n"
                           "The cluster has no worker nodes.\n");
    EXPECT_EQ(api.Count("POST", "/knative-regions/check-namespace-preview"), 0);

    t.clear();
    EXPECT_EQ(t.run({"regions", "preview", "eu-1", "--kubeconfig", kc}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"kubeconfig":"  apiVersion: v1\n","name":"eu-1"})"));
    EXPECT_NE(t.outText().find("Namespace eu-1:   free\n"), std::string::npos);

    // The namespace exists: the result first, then the 422 made here, exit code 5.
    api.On("POST", "/knative-regions/check-namespace-preview", Reply::json(200, R"({"exists":true})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "check", "eu-1", "--kubeconfig", kc, "-o", "json"}), 5);
    EXPECT_EQ(J(t.outText())["namespace_exists"], true);
    EXPECT_EQ(t.errText(),
              "Error: POST /knative-regions/check-namespace-preview: 422 namespace eu-1 already exists on the cluster\n");

    // A kubeconfig the platform cannot use ends the check before the previews.
    api.On("POST", "/knative-regions/validate-kubeconfig", Reply::json(200, R"({"valid":false,"version":""})"));
    int previews = api.Count("POST", "/knative-regions/preview-nodes");
    t.clear();
    t.setInput("apiVersion: v1\n");
    EXPECT_EQ(t.run({"regions", "check", "eu-1", "--kubeconfig", "-"}), 5);
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.errText(), "Error: POST /knative-regions/validate-kubeconfig: 422 the kubeconfig from stdin is not "
                           "usable: Zelk cannot reach a supported cluster with it\n");
    EXPECT_EQ(api.Count("POST", "/knative-regions/preview-nodes"), previews);

    // No --kubeconfig: a usage error even before the login is needed.
    int before = static_cast<int>(api.Requests().size());
    t.clear();
    EXPECT_EQ(t.run({"regions", "check"}), 2);
    EXPECT_EQ(t.errText(), "Error: --kubeconfig FILE (or - for stdin) is required\n");
    EXPECT_EQ(static_cast<int>(api.Requests().size()), before);
}
