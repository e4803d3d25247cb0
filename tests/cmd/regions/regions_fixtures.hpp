// The fixtures of the region command tests, each shared by the tests of several commands:
// logged in to the fake API, which knows the region eu-1 (id r1) with the answers each needs.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/regions/regions_replies.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

namespace zelk::test {

class RegionAddonTest : public LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    }
};

// The region listing, get, status and the knative group: a token in the environment, one
// active region with Redis and four projects, and Knative actions that start.
class RegionsCmd : public ::testing::Test {
protected:
    static constexpr const char* kOneRegion =
        R"({"data":[{"id":"r1","name":"eu-1","is_active":true,"has_redis":true,"project_count":4}]})";

    static Reply detail(const std::string& members) {
        return Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,)" + members + "}}");
    }

    test::TempDir dir;
    std::string cfgPath = dir.file("config.yaml");
    FakeAPI api;
    std::string apiURL = api.URL();
    EnvGuard cfg{"ZELK_CONFIG", cfgPath.c_str()};
    EnvGuard url{"ZELK_API_URL", apiURL.c_str()};
    EnvGuard tok{"ZELK_TOKEN", "tok"};
    EnvGuard ctx{"ZELK_CONTEXT", nullptr};
    test::TestApp t;

    void SetUp() override {
        t.app->PollInterval = std::chrono::milliseconds(1);
        api.On("GET", "/knative-regions", Reply::json(200, kOneRegion));
        api.OnFunc("POST", "/knative-regions/r1/*",
                   [](const test::Recorded&) { return Reply::json(200, R"({"message":"Knative install started"})"); });
    }

    int lookups() { return api.Count("GET", "/knative-regions"); }
};

// set, rm, kubeconfig and nodes: the region eu-1 with one project, and its changes answered.
class RegionLifecycleCmd : public test::LoggedInTest {
protected:
    static std::string readAll(const std::string& path) {
        std::ifstream in(fsPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void SetUp() override {
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true,"project_count":1}]})"));
        api.On("GET", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1/settings", Reply::json(200, R"({"message":"ok","settings":{}})"));
        api.On("PUT", "/knative-regions/r1/monitoring", Reply::json(200, R"({"message":"ok"})"));
    }
    std::vector<test::Recorded> changes() {
        std::vector<test::Recorded> out;
        for (auto& r : api.Requests())
            if (r.Method == "PUT") out.push_back(r);
        return out;
    }
};

// function-tls, migration, skupper, capacity and demo: the region eu-1 and the PEM files.
class RegionExtrasCmd : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1/function-tls", Reply::json(200, R"({"message":"certificate set"})"));
        dir.write("tls.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
        dir.write("tls.key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n");
        dir.write("pub.pem", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n");
    }
};

// registry and redis: the region eu-1, its setups started, and credential files.
class RegionServicesCmd : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("POST", "/knative-regions/r1/registry", Reply::json(202, R"({"message":"registry setup started"})"));
        api.On("POST", "/knative-regions/r1/redis", Reply::json(202, R"({"message":"redis install started"})"));
        api.On("DELETE", "/knative-regions/r1/redis", Reply::json(200, R"({"message":"redis removal started"})"));
        dir.write("cred.env", "USER=bob\nPASSWORD=s3cret\n");
        dir.write("s3.env", "ENDPOINT=https://s3.example\nBUCKET=b\nAWS_REGION=eu\nAWS_ACCESS_KEY_ID=ak\n"
                            "AWS_SECRET_ACCESS_KEY=sk\n");
        dir.write("s3-short.env", "ENDPOINT=e\nBUCKET=b\nREGION=r\nACCESS_KEY=a\n");
        dir.write("pw", "hunter2\n");
    }
    int changes() { return static_cast<int>(api.Requests("POST", "/knative-regions/r1/*").size()); }
};

// create and check: a kubeconfig and credential files, and the creation answered.
class RegionCreateCmd : public test::LoggedInTest {
protected:
    std::string kc;
    void SetUp() override {
        dir.write("kc.yaml", "  apiVersion: v1\n");  // sent as read, blanks included
        kc = dir.file("kc.yaml");
        dir.write("pw", "hunter2\n");
        dir.write("s3.env", "ENDPOINT=e\nBUCKET=b\nREGION=r\nACCESS_KEY=a\nSECRET_KEY=s\n");
        api.On("POST", "/knative-regions", regionReply(R"(,"project_namespace":"eu-1")"));
        api.On("POST", "/knative-regions/preview-storage-classes",
               Reply::json(200, R"({"storageClasses":[{"name":"fast","is_default":true},{"name":"slow"}]})"));
        api.On("POST", "/registry-setup/start", Reply::json(202, R"({"setup_token":"tk","setup_id":"s1"})"));
    }
    std::vector<std::string> create(std::vector<std::string> flags) {
        std::vector<std::string> args = {"regions", "create", "eu-1"};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }
};

}  // namespace zelk::test
