// zelk domains: the list with its notes, the records to create, references by id or host name
// within one scope, the refused verification, TLS with PEM files and the region CA.
#include <gtest/gtest.h>

#include <fstream>

#include "cmd/observability_views/obs_fixture.hpp"
#include "platform/process.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kShop = R"({"id":"d1","project_id":"p1","domain":"shop.example.com","status":"active",
    "tls_mode":"cert-manager","https_certificate":"valid until 2027-01-01","url":"https://shop.example.com",
    "verification":{"type":"TXT","name":"_zelk.shop.example.com","value":"v=1"}})";
const char* kUpper = R"({"id":"DomABC","domain":"API.Example.com","status":"pending","url":"https://api.example.com",
    "verification":{"type":"TXT","name":"_zelk.api","value":"v=2"}})";

class DomainsTest : public test::ObsTest {
protected:
    void SetUp() override {
        ObsTest::SetUp();
        list(std::string("[") + kShop + "," + kUpper + "]", R"({"eligible":true})");
    }
    void list(const std::string& domains, const std::string& meta) {
        api.OnFunc("GET", "/projects/p1/domains", [=](const test::Recorded& r) {
            if (!r.Params("environment").empty())  // the staging environment has none of these
                return Reply::json(200, R"({"data":[],"meta":{"eligible":true}})");
            return Reply::json(200, R"({"data":)" + domains + R"(,"meta":)" + meta + "}");
        });
    }
    void staging() {
        api.On("GET", "/projects/p1/environments/staging", Reply::json(200, R"({"data":{"name":"staging"}})"));
    }
};

}  // namespace

TEST_F(DomainsTest, ListTableAndMachineForm) {
    auto t = app();
    ASSERT_EQ(t->run({"domains"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "DOMAIN             STATUS    HTTPS                    URL\n"
              "shop.example.com   active    valid until 2027-01-01   https://shop.example.com\n"
              "API.Example.com    pending                            https://api.example.com\n");

    list("[]", R"({"eligible":true})");
    auto j = app();
    ASSERT_EQ(j->run({"domains", "ls", "-o", "json"}), 0);
    EXPECT_EQ(J(j->outText()), J(R"({"domains":[],"meta":{"eligible":true}})"));

    staging();
    auto env = app();
    ASSERT_EQ(env->run({"domain", "list", "--env", "staging", "-o", "json"}), 0) << env->errText();
    EXPECT_EQ(J(env->outText())["environment"], "staging");
    EXPECT_EQ(api.Last().Params("environment"), std::vector<std::string>{"staging"});
}

TEST_F(DomainsTest, ListNotes) {
    struct Case {
        const char* meta;
        const char* note;
    };
    const Case cases[] = {
        {R"({"eligible":false,"reason":"a region with an ingress","cert_manager":{"available":false,"reason":"x","kind":"ca"}})",
         "Custom domains need: a region with an ingress\n"},
        {R"({"eligible":false})", ""},
        {R"({"eligible":true,"cert_manager":{"available":false,"reason":"no issuer","kind":"ca"}})",
         "TLS mode cert-manager: no issuer\n"},
        {R"({"eligible":true,"cert_manager":{"available":true,"kind":"ca"}})",
         "Certificates come from the region CA: zelk domains ca saves it for your clients.\n"},
        {R"({"eligible":true,"cert_manager":{"available":true,"kind":"acme"}})", ""},
    };
    for (const auto& c : cases) {
        list("[]", c.meta);
        auto t = app();
        ASSERT_EQ(t->run({"domains", "ls"}), 0) << t->errText();
        EXPECT_EQ(t->outText(), std::string("DOMAIN   STATUS   HTTPS   URL\n") + c.note);
    }
}

TEST_F(DomainsTest, AddPrintsTheRecordsToCreate) {
    api.On("POST", "/projects/p1/domains",
           Reply::json(201, R"({"data":{"id":"d9","domain":"new.example.com","status":"pending",
               "verification":{"type":"","value":""},
               "dns_targets":[{"type":"CNAME","value":"edge.example.net"},{"type":"A","name":"www","value":"192.0.2.7"}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"domains", "add", "New.example.com"}), 0) << t->errText();
    EXPECT_EQ(api.Last().Body, R"({"domain":"New.example.com"})");
    EXPECT_EQ(t->outText(),
              "Domain:   new.example.com\n"
              "Status:   pending\n"
              "\n"
              "TYPE    NAME              VALUE\n"
              "                          \n"
              "CNAME   new.example.com   edge.example.net\n"
              "A       www               192.0.2.7\n"
              "\n"
              "Create these DNS records, then run `zelk domains verify new.example.com`.\n");

    staging();
    auto env = app();
    ASSERT_EQ(env->run({"domains", "add", "s.example.com", "--env", "staging", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"domain":"s.example.com","environment":"staging"})");
    EXPECT_EQ(J(env->outText())["dns_targets"][0]["type"], "CNAME");

    api.On("POST", "/projects/p1/domains", Reply::json(404, R"({"code":"environment_not_found","message":"x"})"));
    auto gone = app();
    EXPECT_EQ(gone->run({"domains", "add", "s.example.com", "--env", "staging"}), 4);
    EXPECT_EQ(gone->errText(), "Error: environment \"staging\" not found\n");
}

TEST_F(DomainsTest, References) {
    struct Case {
        std::string ref;
        std::string id;  // the domain removed, or the error
    };
    const Case cases[] = {
        {"SHOP.example.com", "d1"},
        {"  shop.example.com.  ", "d1"},
        {"api.example.com", "DomABC"},
        {"DomABC", "DomABC"},    // an id keeps its capitals
        {"domabc", "Error: domain \"domabc\" not found\n"},
        {"shop.example.com..", "Error: domain \"shop.example.com.\" not found\n"},
    };
    api.On("DELETE", "/projects/p1/domains/*", Reply::json(204, ""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto t = app();
        int code = t->run({"domains", "rm", c.ref, "--yes"});
        if (c.id.rfind("Error", 0) == 0) {
            EXPECT_EQ(code, 4);
            EXPECT_EQ(t->errText(), c.id);
        } else {
            ASSERT_EQ(code, 0) << t->errText();
            EXPECT_EQ(api.Last().Path, "/projects/p1/domains/" + c.id);
            EXPECT_EQ(t->outText(), "");
        }
    }
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/domains/d1"), 2);

    // Another environment's list does not hold the project's domains.
    staging();
    auto env = app();
    EXPECT_EQ(env->run({"domains", "rm", "shop.example.com", "--env", "staging", "--yes"}), 4);
}

TEST_F(DomainsTest, RemoveAsks) {
    api.On("DELETE", "/projects/p1/domains/d1", Reply::json(204, ""));
    auto t = app("yes\n");
    t->terminal = true;
    ASSERT_EQ(t->run({"domains", "delete", "shop.example.com"}), 0);
    EXPECT_EQ(t->errText(), "Remove shop.example.com from shop [y/N] Removed shop.example.com.\n");

    api.OnFunc("GET", "/projects/p1/domains", [](const test::Recorded&) {
        return Reply::json(200, std::string(R"({"data":[)") + kShop + "]}");
    });
    staging();
    auto env = app("n\n");
    env->terminal = true;
    EXPECT_EQ(env->run({"domains", "remove", "shop.example.com", "--env", "staging"}), 1);
    EXPECT_EQ(env->errText(), "Remove shop.example.com from shop (staging) [y/N] Aborted.\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/domains/d1"), 1);
}

TEST_F(DomainsTest, VerifyRefusedPrintsTheDomainAgain) {
    api.On("POST", "/projects/p1/domains/d1/verify",
           Reply::json(200, R"({"message":"ok","data":{"id":"d1","domain":"shop.example.com","status":"active",
               "url":"https://shop.example.com"}})"));
    auto ok = app();
    ASSERT_EQ(ok->run({"domains", "verify", "shop.example.com"}), 0);
    EXPECT_EQ(ok->outText(), "Domain:   shop.example.com\nStatus:   active\nURL:      https://shop.example.com\n");

    api.On("POST", "/projects/p1/domains/DomABC/verify", Reply::json(422, R"({"message":"TXT record not found"})"));
    list(R"([{"id":"DomABC","domain":"API.Example.com","status":"failed","status_message":"no TXT yet","url":"u"}])",
         R"({"eligible":true})");
    auto t = app();
    EXPECT_EQ(t->run({"domains", "verify", "api.example.com"}), 5);
    EXPECT_EQ(t->outText(), "Domain:    API.Example.com\nStatus:    failed\nMessage:   no TXT yet\nURL:       u\n");
    EXPECT_EQ(t->errText(), "Error: domain API.Example.com is not verified: TXT record not found\n");
    auto j = app();
    EXPECT_EQ(j->run({"domains", "verify", "DomABC", "-o", "json"}), 5);
    EXPECT_EQ(J(j->outText())["status_message"], "no TXT yet");

    // When the domain cannot be read again, the refusal itself ends the command.
    int calls = 0;
    api.OnFunc("GET", "/projects/p1/domains", [&](const test::Recorded&) {
        if (calls++ == 0) return Reply::json(200, std::string(R"({"data":[)") + kUpper + "]}");
        return Reply::json(500, R"({"message":"down"})");
    });
    auto lost = app();
    EXPECT_EQ(lost->run({"domains", "verify", "DomABC"}), 5);
    EXPECT_EQ(lost->outText(), "");
}

TEST_F(DomainsTest, TLSChecksAndPEMFiles) {
    struct Case {
        std::vector<std::string> flags;
        const char* err;
    };
    const Case refused[] = {
        {{}, "Error: required flag(s) \"mode\" not set\n"},
        {{"--mode", "Custom"}, "Error: --mode must be none, cert-manager or custom\n"},
        {{"--mode", "custom", "--cert", "c.pem"}, "Error: --mode custom needs --cert and --key\n"},
    };
    for (const auto& c : refused) {
        auto t = app();
        std::vector<std::string> args = {"domains", "tls", "shop.example.com"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(t->run(args), 2);
        EXPECT_EQ(t->errText().substr(0, std::string(c.err).size()), c.err);
    }
    EXPECT_TRUE(api.Requests().empty());

    api.On("PUT", "/projects/p1/domains/d1/tls",
           Reply::json(200, R"({"data":{"id":"d1","domain":"shop.example.com","https_certificate":"custom, valid",
               "tls_note":"renew yourself","url":"https://shop.example.com"}})"));
    auto cm = app();
    ASSERT_EQ(cm->run({"domains", "tls", "shop.example.com", "--mode", "cert-manager", "--cert", dir.file("none.pem")}), 0)
        << cm->errText();
    EXPECT_EQ(api.Last().Body, R"({"mode":"cert-manager"})");
    EXPECT_EQ(cm->outText(),
              "Domain:   shop.example.com\nHTTPS:    custom, valid\nNote:     renew yourself\nURL:      "
              "https://shop.example.com\n");

    // Files a Windows editor wrote begin with a byte-order mark, which is not part of the PEM.
    dir.write("bom-cert.pem", "\xEF\xBB\xBF-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    dir.write("bom-key.pem", "\xEF\xBB\xBF-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
    auto bom = app();
    ASSERT_EQ(bom->run({"domains", "tls", "shop.example.com", "--mode", "custom", "--cert", dir.file("bom-cert.pem"),
                        "--key", dir.file("bom-key.pem")}),
              0)
        << bom->errText();
    EXPECT_EQ(J(api.Last().Body)["certificate"], "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(J(api.Last().Body)["privateKey"], "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");

    ZELK_NEEDS_TOOL("openssl");
    const std::string key = dir.file("privkey.pem"), cert = dir.file("fullchain.pem");
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=shop.example.com -days 1 -keyout " +
                           key + " -out " + cert + " 2>/dev/null")
                              .c_str()),
              0);
    auto read = [](const std::string& p) {
        std::ifstream f(test::fsPath(p), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    auto custom = app();
    ASSERT_EQ(custom->run({"domains", "tls", "SHOP.example.com", "--mode", "custom", "--cert", cert, "--key", key}), 0)
        << custom->errText();
    auto body = J(api.Last().Body);
    EXPECT_EQ(body["mode"], "custom");
    EXPECT_EQ(body["certificate"], read(cert));
    EXPECT_EQ(body["privateKey"], read(key));

    auto missing = app();
    EXPECT_EQ(missing->run({"domains", "tls", "shop.example.com", "--mode", "custom", "--cert", cert, "--key",
                            dir.file("absent.pem")}),
              1);
}

TEST_F(DomainsTest, RegionCA) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\r\nMIIB\r\n-----END CERTIFICATE-----\r\n";
    api.On("GET", "/projects/p1/domains/ca-certificate", Reply::text(200, pem, "application/x-pem-file"));

    auto refused = app();
    EXPECT_EQ(refused->run({"domains", "ca", "-o", "yaml"}), 2);
    EXPECT_EQ(refused->errText(), "Error: ca prints the certificate itself: leave out -o, or write it with -f FILE\n");
    EXPECT_TRUE(api.Requests().empty());

    auto out = app();
    ASSERT_EQ(out->run({"domains", "ca"}), 0) << out->errText();
    EXPECT_EQ(out->outText(), pem);
    EXPECT_EQ(api.Last().Header("Accept"), "application/x-pem-file, application/json");

    staging();
    const std::string file = dir.file("region-ca.crt");
    auto toFile = app();
    ASSERT_EQ(toFile->run({"domains", "ca", "-o", "yaml", "-f", file, "--env", "staging"}), 0) << toFile->errText();
    EXPECT_EQ(api.Last().Params("environment"), std::vector<std::string>{"staging"});
    {
        // Closed again before the next write, which renames a whole file over it (Windows
        // refuses that while a reader holds the file open).
        std::ifstream f(test::fsPath(file), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), pem);
    }
    EXPECT_EQ(toFile->errText(), "Wrote " + file + " (" + std::to_string(pem.size()) + " bytes).\n");
    EXPECT_EQ(toFile->outText(), "");

    api.On("GET", "/projects/p1/domains/ca-certificate", Reply::text(200, " \n", "application/x-pem-file"));
    auto blank = app();
    ASSERT_EQ(blank->run({"domains", "ca", "-f", file}), 0) << blank->errText();
    EXPECT_EQ(blank->errText(), "Wrote " + file + " (0 bytes).\n");
}
