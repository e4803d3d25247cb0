// zelk regions cert-manager: the view's lines and notes, the cluster query, the fixed message
// of a server without cert-manager management, the question of rm, the wait, and what `ca`
// writes (only a PEM certificate without a key).
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kPath = "/knative-regions/r1/cert-manager";
const char* kCAPath = "/knative-regions/r1/cert-manager/ca-certificate";
const char* kNoCertManager =
    "Error: this Zelk has no cert-manager management (it came with a later release): set "
    "cert_manager_cluster_issuer with zelk regions set instead\n";

const std::string kPEM =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

class CertManagerCmd : public test::RegionAddonTest {
protected:
    std::string readFile(const std::string& path) {
        std::ifstream in(test::fsPath(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(CertManagerCmd, ViewLinesAndNotes) {
    struct Case {
        const char* name;
        const char* record;
        std::string want;
    };
    const Case cases[] = {
        {"platform install with the live state",
         R"({"status":"ready","message":"ignored when ready","managed":true,"version":"v1.16.2",
             "namespace":"cert-manager","install_enabled":true,
             "issuer":{"name":"zelk-ca","kind":"ca","source":"zelk"},"issuer_mode":"auto",
             "plan":{"kind":"ca","reason":"the region is not reachable from the internet"},
             "acme":{"email":"ops@example.com","email_source":"setting","public":false},
             "domains":{"available":true},
             "cluster":{"present":true,"issuer_ready":false,"issuer_message":"line one\nline two",
                        "drift":["webhook","cainjector"],"domain_certificates":3}})",
         "Region:                        eu-1\n"
         "Status:                        ready\n"
         "cert-manager:                  installed by Zelk v1.16.2 in cert-manager\n"
         "ClusterIssuer:                 zelk-ca — the region CA (clients trust it once it is installed: zelk "
         "regions cert-manager ca)\n"
         "Why:                           the region is not reachable from the internet\n"
         "Issuer mode:                   auto\n"
         "ACME e-mail:                   ops@example.com (setting)\n"
         "Reachable from the internet:   no\n"
         "Issuer Ready:                  no: line one line two\n"
         "Differs from this release:     webhook, cainjector\n"
         "Custom-domain certificates:    3\n"},
        {"the cluster's own, an issuer of yours, an unreachable cluster",
         R"({"status":"error","message":"first\nlast line\n","managed":false,"version":" ","install_enabled":true,
             "issuer":{"name":"corp","kind":"own","source":"user"},"issuer_mode":"  ",
             "plan":{"kind":"acme","reason":"not shown for an issuer of the user"},
             "acme":{"public":true},"domains":{"available":false,"reason":"no issuer is ready"},
             "cluster_error":"dial tcp: timeout"})",
         "Region:                        eu-1\n"
         "Status:                        error (last line)\n"
         "cert-manager:                  the cluster's own (reused, never removed by Zelk) - in -\n"
         "ClusterIssuer:                 corp — an issuer of yours\n"
         "Issuer mode:                   -\n"
         "ACME e-mail:                   -\n"
         "Reachable from the internet:   yes\n"
         "Cluster:                       unreachable: dial tcp: timeout\n"
         "TLS mode cert-manager is not available: no issuer is ready\n"},
        {"not installed and not installable; managed null and a kind without a label",
         R"({"status":"not_installed","managed":null,"install_enabled":false,
             "issuer":{"name":"x","kind":"vault","source":"zelk"},"plan":{"reason":""},
             "domains":{"available":false}})",
         "Region:                        eu-1\n"
         "Status:                        not_installed\n"
         "ClusterIssuer:                 x — vault\n"
         "Issuer mode:                   -\n"
         "ACME e-mail:                   -\n"
         "Reachable from the internet:   no\n"
         "This platform does not install cert-manager (Helm knative.certManager.install: false): install it "
         "in the cluster, then zelk regions cert-manager install eu-1.\n"},
        {"not installed but installable", R"({"status":"not_installed","install_enabled":true})",
         "Region:                        eu-1\n"
         "Status:                        not_installed\n"
         "Issuer mode:                   -\n"
         "ACME e-mail:                   -\n"
         "Reachable from the internet:   no\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.On("GET", kPath, Reply::json(200, c.record));
        t.clear();
        EXPECT_EQ(t.run({"regions", "cert-manager"}), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want);
    }
}

TEST_F(CertManagerCmd, ClusterQueryAndMachineForm) {
    api.On("GET", kPath, Reply::json(200, R"({"status":"ready","managed":null,"extra":1})"));
    EXPECT_EQ(t.run({"regions", "certmanager", "status", "eu-1"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    t.clear();
    EXPECT_EQ(t.run({"regions", "cert-manager", "--no-cluster", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "cluster=0");
    // managed stays null; empty texts and the absent live state are left out.
    EXPECT_EQ(nlohmann::json::parse(t.outText()),
              nlohmann::json::parse(R"({"status":"ready","managed":null,"install_enabled":false,
                  "issuer":{},"plan":{"kind":"","reason":""},"acme":{"public":false},
                  "domains":{"available":false,"ca":false},"can_manage":false})"));
}

TEST_F(CertManagerCmd, NotFoundIsTheFixedMessageExceptForCA) {
    api.On("GET", kPath, Reply::json(404, R"({"error":"not found"})"));
    api.On("POST", kPath, Reply::json(404, R"({"error":"not found"})"));
    api.On("DELETE", kPath, Reply::json(404, R"({"error":"not found"})"));
    api.On("GET", kCAPath, Reply::json(404, R"({"error":"no region CA"})"));
    for (std::vector<std::string> args : {std::vector<std::string>{"regions", "cert-manager", "eu-1"},
                                          {"regions", "cert-manager", "install", "eu-1"},
                                          {"regions", "cert-manager", "rm", "eu-1", "--yes"}}) {
        SCOPED_TRACE(args[2]);
        t.clear();
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(), kNoCertManager);
        EXPECT_EQ(t.outText(), "");
    }
    t.clear();
    EXPECT_EQ(t.run({"regions", "cert-manager", "ca", "eu-1"}), 4);
    EXPECT_EQ(t.errText().find("cert-manager management"), std::string::npos) << t.errText();
}

TEST_F(CertManagerCmd, ChangesPrintTheOperationOrAsk) {
    api.On("POST", kPath, Reply::json(202, R"({"message":""})"));
    api.On("DELETE", kPath, Reply::json(202, R"({"message":"Removing cert-manager"})"));
    EXPECT_EQ(t.run({"regions", "cert-manager", "install", "eu-1"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "\n");  // an empty message still prints its line
    EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions cert-manager eu-1 shows the progress.\n");

    t.clear();
    EXPECT_EQ(t.run({"regions", "cert-manager", "uninstall", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: Stop using cert-manager in eu-1: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", kPath), 0);

    t.clear();
    EXPECT_EQ(t.run({"regions", "cert-manager", "rm", "eu-1", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "Removing cert-manager\n");
    EXPECT_EQ(nlohmann::json::parse(t.outText())["message"], "Removing cert-manager");
}

TEST_F(CertManagerCmd, WaitSettlesOrFailsAndShowsTheLastRecord) {
    struct Case {
        const char* name;
        std::vector<std::string> statuses;  // status|message
        int code;
        std::string err;
        std::string status;  // the Status line of the record printed last
    };
    const Case cases[] = {
        {"settles", {"installing|", "installing|", "ready|"}, 0,
         "Installing\ncert-manager of eu-1: installing\ncert-manager of eu-1: ready.\n", "ready"},
        {"fails with the last line", {"installing|", "error|webhook\nno endpoints\n"}, 6,
         "Installing\ncert-manager of eu-1: installing\n"
         "Error: cert-manager of region eu-1 failed: no endpoints\n",
         "error (no endpoints)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        SetUp();
        api.On("POST", kPath, Reply::json(202, R"({"message":"Installing"})"));
        std::vector<Reply> replies;
        for (const auto& s : c.statuses) {
            auto bar = s.find('|');
            replies.push_back(Reply::json(200, nlohmann::json{{"status", s.substr(0, bar)},
                                                              {"message", s.substr(bar + 1)}}
                                                   .dump()));
        }
        api.OnSeq("GET", kPath, replies);
        t.clear();
        EXPECT_EQ(t.run({"regions", "cert-manager", "install", "eu-1", "--wait"}), c.code);
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_TRUE(t.outText().starts_with("Region:                        eu-1\nStatus:                        " +
                                            c.status + "\n"))
            << t.outText();
        for (const auto& r : api.Requests("GET", kPath)) EXPECT_EQ(r.RawQuery, "cluster=0");
    }
}

TEST_F(CertManagerCmd, CAFormatAndFile) {
    const std::string file = dir.file("ca.crt");
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string answer;
        int code;
        std::string out, err;
        bool written;
    };
    const Case cases[] = {
        {"to standard output unchanged", {}, kPEM, 0, kPEM, "", false},
        {"-o json to standard output", {"-o", "json"}, kPEM, 2, "",
         "Error: ca prints the certificate itself: leave out -o, or write it with -f FILE\n", false},
        {"-o yaml -f -", {"-o", "yaml", "-f", "-"}, kPEM, 2, "",
         "Error: ca prints the certificate itself: leave out -o, or write it with -f FILE\n", false},
        {"-o yaml to a file", {"-o", "yaml", "-f", file}, kPEM, 0, "",
         "Wrote " + file + " (" + std::to_string(kPEM.size()) + " bytes).\n", true},
        {"table form to a file", {"--file", file}, kPEM, 0, "",
         "Wrote " + file + " (" + std::to_string(kPEM.size()) + " bytes).\n", true},
        {"a JSON answer", {"-f", file}, R"({"certificate":"-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----"})",
         1, "", "Error: the server's answer for the CA certificate of eu-1 is not a PEM certificate\n", false},
        {"an answer with a key", {}, kPEM + "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n", 1, "",
         "Error: the server's answer for the CA certificate of eu-1 holds a private key: nothing written\n", false},
        {"an RSA key to a file", {"-f", file}, "-----BEGIN RSA PRIVATE KEY-----\nx\n-----END RSA PRIVATE KEY-----\n" + kPEM,
         1, "", "Error: the server's answer for the CA certificate of eu-1 holds a private key: nothing written\n", false},
        {"a block that never ends", {}, "-----BEGIN CERTIFICATE-----\nMII\n", 1, "",
         "Error: the server's answer for the CA certificate of eu-1 is not a PEM certificate\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(test::fsPath(file));
        api.Reset();
        SetUp();
        api.On("GET", kCAPath, Reply::text(200, c.answer, "application/x-pem-file"));
        std::vector<std::string> args = {"regions", "cert-manager", "ca", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.outText(), c.out);
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_EQ(readFile(file), c.written ? c.answer : "");
        if (c.code == 2) {
            EXPECT_EQ(api.Requests().size(), 0u);  // refused before the region lookup
        } else {
            EXPECT_EQ(api.Last().Header("Accept"), "application/x-pem-file, application/json");
        }
    }
}
