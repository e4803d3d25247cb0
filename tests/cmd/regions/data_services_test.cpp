// zelk regions data-services: FlexBool, the settings label, the credentials file, the flag x
// service applicability, the listing and the service argument.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/regions/data_services.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kDataServicesPath = "/knative-regions/r1/data-services";

class DataServicesCmd : public test::RegionAddonTest {
protected:
    void SetUp() override {
        RegionAddonTest::SetUp();
        api.OnFunc("POST", std::string(kDataServicesPath) + "/*", [](const test::Recorded&) {
            return Reply::json(200, R"({"message":"","data":{"service":"kv","status":"installing"}})");
        });
    }
};

}  // namespace

TEST(FlexBool, OnlyFourTextsAreTrue) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},   {"\"true\"", true}, {"1", true},      {"\"1\"", true},   {"false", false},
        {"0", false},     {"\"0\"", false},   {"null", false},  {"\"yes\"", false}, {"\"True\"", false},
        {"1.0", false},   {"2", false},       {"{}", false},    {"[1]", false},
    };
    for (const auto& [raw, want] : cases) {
        api::FlexBool b{!want};
        Json::parse(raw).get_to(b);
        EXPECT_EQ(b.Value, want) << raw;
    }
}

TEST(RadmSettingsLabel, Values) {
    auto label = [](const char* raw) {
        api::DataService s;
        Json::parse(std::string(R"({"config":)") + raw + "}").get_to(s);
        return cmd::radmSettingsLabel(s.Config);
    };
    EXPECT_EQ(label("null"), "-");
    EXPECT_EQ(label("[]"), "-");
    EXPECT_EQ(label("\"x\""), "-");
    EXPECT_EQ(label("{}"), "-");
    EXPECT_EQ(label(R"({"b":2,"a":null})"), "b=2");
    EXPECT_EQ(label(R"({"z":true,"m":{"b":"x","a":1},"l":[1,2],"big":1000000,"t":"s v","f":0.5})"),
              "big=1e+06 f=0.5 l=[1 2] m=map[a:1 b:x] t=s v z=true");
    std::string longLabel = label(R"({"k":"0123456789012345678901234567890123456789012345678901234567890123456789"})");
    EXPECT_EQ(longLabel, "k=0123456789012345678901234567890123456789012345678901234567890123456\u2026");
}

TEST_F(DataServicesCmd, CredentialsFile) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> want;
        std::string err;
    };
    const Case cases[] = {
        {"all forms",
         "# garage\n\nexport ADMIN_TOKEN=\"t o k\"\r\naws_access_key_id = 'AK'\nAWS_SECRET_ACCESS_KEY=s=cret\n"
         "access_key_id=later\nsecret_access_key=\"\n",
         {{"admin_token", "t o k"}, {"access_key_id", "later"}, {"secret_access_key", "\""}}, ""},
        {"empty value and one quote pair only", "ADMIN_TOKEN=\n ACCESS_KEY_ID=\"\"x\"\"\n",
         {{"admin_token", ""}, {"access_key_id", "\"x\""}}, ""},
        {"line 3 without =", "# a\n# b\nADMIN_TOKEN\n", {}, "--credentials line 3 is not KEY=VALUE"},
        {"unknown key", "Region = x\n", {},
         "--credentials: unknown key Region (ADMIN_TOKEN, ACCESS_KEY_ID, SECRET_ACCESS_KEY)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("creds.env", c.text);
        if (c.err.empty()) {
            EXPECT_EQ(cmd::radmReadCredentials(*t.app, dir.file("creds.env")), c.want);
        } else {
            try {
                cmd::radmReadCredentials(*t.app, dir.file("creds.env"));
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), c.err);
            }
        }
    }
    // Through install: the keys go into the body, read from standard input.
    t.setInput("ACCESS_KEY_ID=a\nSECRET_ACCESS_KEY=b\n");
    EXPECT_EQ(t.run({"regions", "data-services", "install", "eu-1", "s3", "--mode", "external", "--credentials", "-",
                     "--path-style=false"}),
              0)
        << t.errText();
    EXPECT_EQ(nlohmann::json::parse(api.Last().Body),
              nlohmann::json::parse(
                  R"({"mode":"external","path_style":false,"access_key_id":"a","secret_access_key":"b"})"));
    EXPECT_EQ(api.Last().Path, std::string(kDataServicesPath) + "/object");
}

// Each setting flag given to each service: refused before any request (and before the login is
// read) where it does not apply, otherwise sent.
TEST_F(DataServicesCmd, ApplicabilityMatrix) {
    dir.write("creds.env", "ADMIN_TOKEN=x\n");
    struct Flag {
        std::vector<std::string> args;
        std::string key;
        const char* services;  // k, o, p
    };
    const Flag flags[] = {
        {{"--mode", "managed"}, "mode", "ko"},
        {{"--maxmemory-mb", "0"}, "maxmemory_mb", "k"},
        {{"--storage", "10Gi"}, "storage", "kop"},
        {{"--provider", "s3"}, "provider", "o"},
        {{"--endpoint", "https://s3"}, "endpoint", "o"},
        {{"--s3-region", "eu"}, "region", "o"},
        {{"--path-style"}, "path_style", "o"},
        {{"--vendor", "minio"}, "vendor", "o"},
        {{"--bucket-prefix", "z-"}, "bucket_prefix", "o"},
        {{"--admin-endpoint", "https://g"}, "admin_endpoint", "o"},
        {{"--credentials", dir.file("creds.env")}, "admin_token", "o"},
        {{"--instances", "0"}, "instances", "p"},
        {{"--backups=false"}, "backups", "p"},
    };
    const std::pair<const char*, char> services[] = {{"kv", 'k'}, {"object", 'o'}, {"postgres", 'p'}};
    for (const auto& f : flags) {
        for (const auto& [service, letter] : services) {
            SCOPED_TRACE(f.args[0] + " " + service);
            t.clear();
            std::vector<std::string> args{"regions", "data-services", "install", "eu-1", service};
            args.insert(args.end(), f.args.begin(), f.args.end());
            if (std::string(f.services).find(letter) == std::string::npos) {
                tok.set(nullptr);  // the check comes before the login is needed
                EXPECT_EQ(t.run(args), 2);
                std::string flag = f.args[0].substr(2, f.args[0].find('=') - 2);
                EXPECT_EQ(t.errText(), "Error: --" + flag + " does not apply to the " + service + " data service\n");
                tok.set("tok");
            } else {
                EXPECT_EQ(t.run(args), 0) << t.errText();
                EXPECT_TRUE(nlohmann::json::parse(api.Last().Body).contains(f.key)) << api.Last().Body;
            }
        }
    }
    // The first flag in the order of examination is named.
    t.clear();
    EXPECT_EQ(t.run({"regions", "data", "install", "eu-1", "kv", "--credentials", "x", "--provider", "s3"}), 2);
    EXPECT_EQ(t.errText(), "Error: --provider does not apply to the kv data service\n");
}

TEST_F(DataServicesCmd, ServiceAndStorageArguments) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string errOrPath;
    };
    const Case cases[] = {
        {{"eu-1", "redis"}, 0, "/kv"},
        {{"eu-1", " PG "}, 0, "/postgres"},
        {{"eu-1", "objects"}, 0, "/object"},
        {{"eu-1", "external"}, 2, "unknown data service \"external\" (kv, object or postgres)"},
        {{"eu-1", "mysql"}, 2, "unknown data service \"mysql\" (kv, object or postgres)"},
        {{"eu-1", "postgres", "--storage", "10G"}, 2, "--storage is a size such as 512Mi, 10Gi or 1Ti"},
        {{"eu-1", "postgres", "--storage", "123456Gi"}, 2, "--storage is a size such as 512Mi, 10Gi or 1Ti"},
        {{"eu-1", "postgres", "--storage", "512Mi"}, 0, "/postgres"},
        {{"eu-1"}, 2, ""},
    };
    for (const auto& c : cases) {
        t.clear();
        std::vector<std::string> args{"regions", "data-services", "install"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int posts = api.Count("POST", std::string(kDataServicesPath) + "/*");
        EXPECT_EQ(t.run(args), c.code) << t.errText();
        if (c.code == 0) {
            EXPECT_EQ(api.Last().Path, kDataServicesPath + c.errOrPath);
        } else {
            if (!c.errOrPath.empty()) {
                EXPECT_EQ(t.errText(), "Error: " + c.errOrPath + "\n");
            }
            EXPECT_EQ(api.Count("POST", std::string(kDataServicesPath) + "/*"), posts);
        }
    }
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services", "install", "eu-1", "kv"}), 0);
    EXPECT_EQ(api.Last().Body, "{}");
    EXPECT_EQ(t.errText(), "");  // an empty answer message prints nothing

    // Uninstall asks; without a terminal and --yes nothing is sent.
    api.On("DELETE", std::string(kDataServicesPath) + "/kv", Reply::json(200, R"({"message":"Removing kv","data":{"service":"kv","status":"uninstalling"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services", "rm", "eu-1", "redis"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Uninstall the kv data service of eu-1 (its data is deleted): pass --yes to confirm in a "
              "non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", std::string(kDataServicesPath) + "/kv"), 0);
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services", "uninstall", "eu-1", "kv", "--yes"}), 0);
    EXPECT_EQ(t.errText(), "Removing kv\n");
    EXPECT_EQ(t.outText(), "Region:    eu-1\nService:   kv\nStatus:    uninstalling\n");
}

TEST_F(DataServicesCmd, Listing) {
    api.On("GET", kDataServicesPath, Reply::json(200, R"({"abilities":{"manage":"yes"},"data":{"region_id":"r1","namespace":"zelk-data",
        "region_redis":{"mode":"managed","status":" "},
        "services":{
          "postgres":{"service":"postgres","installed":true,"status":"ready","config":{"instances":2},"bindings_count":3,
                      "health":{"state":"ok"}},
          "kv":{"status":"error","status_message":"OOM killed\nrestarting","mode":" ","config":[],"updated_at":"2026-01-01"},
          "zeta":{"status":"ready","health":{"state":"degraded","message":"slow replicas"}},
          "alpha":{"service":"beta","status":"ready"}}}})"));
    EXPECT_EQ(t.run({"regions", "data-services", "--live"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "live=1");
    EXPECT_EQ(t.outText(),
              "SERVICE    STATUS                          MODE   BINDINGS   HEALTH                    SETTINGS      UPDATED\n"
              "kv         error (OOM killed restarting)   -      0          -                         -             2026-01-01\n"
              "postgres   ready                           -      3          ok                        instances=2   -\n"
              "beta       ready                           -      0          -                         -             -\n"
              "zeta       ready                           -      0          degraded: slow replicas   -             -\n"
              "Region Redis (queues): managed, -.\n"
              "Installing and uninstalling needs regions.data_services.manage.\n");

    t.clear();
    EXPECT_EQ(t.run({"regions", "data", "ls", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    auto j = nlohmann::json::parse(t.outText());
    EXPECT_EQ(j["services"][3]["service"], "zeta");
    EXPECT_EQ(j["services"][0].contains("config"), false);
    EXPECT_EQ(j["namespace"], "zelk-data");
    EXPECT_EQ(j["connected"], true);

    api.On("GET", kDataServicesPath, Reply::json(200, R"({"abilities":{"manage":1},"data":null})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services", "ls", "eu-1"}), 0);
    EXPECT_EQ(t.outText(), "Region eu-1 has no cluster connection: it runs no data services.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services", "ls", "-o", "json"}), 0);
    EXPECT_EQ(nlohmann::json::parse(t.outText()),
              nlohmann::json::parse(R"({"region_id":"r1","services":[],"can_manage":true,"connected":false})"));

    api.On("GET", kDataServicesPath, Reply::json(200, R"({"data":{"services":[]}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "data-services"}), 1);
    EXPECT_TRUE(t.errText().starts_with("Error: decode GET /knative-regions/r1/data-services: ")) << t.errText();
}
