// zelk regions global-dns: the server and GeoIP views, the GeoIP flag checks and its three
// ways, the rewording of a server without global DNS, the question of disable and the wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kGlobalDnsPath = "/knative-regions/r1/global-dns";
const char* kGeoIP = "/knative-regions/r1/global-dns/geoip";
const char* kReload = "/knative-regions/r1/global-dns/geoip/reload";
const char* kNoGlobalDNS = "Error: this Zelk API has no global projects (global DNS)\n";

std::string data(const std::string& record) { return R"({"data":)" + record + "}"; }

class RegionGlobalDNSCmd : public test::RegionAddonTest {
protected:
    test::EnvGuard tz{"TZ", "UTC0"};
};

}  // namespace

TEST_F(RegionGlobalDNSCmd, ServerView) {
    struct Case {
        const char* name;
        const char* record;
        std::string want;
    };
    const Case cases[] = {
        {"everything reported",
         R"({"region_id":"r1","region_name":"eu-1","status":"error","status_message":"one\nlast\n",
             "address":"203.0.113.5","ns_name":"ns1.global.example","reachable":true,"sync_status":"synced",
             "sync_message":"12 records","tls_status":"valid","tls_expires_at":"2027-03-04T23:00:00Z",
             "tls_message":"a\nb","geoip":{"source":"default","status":"loaded","message":"DB-IP 2026-12"},
             "eligible":false,"reason":"no public address"})",
         "Region:        eu-1\n"
         "Status:        error (last)\n"
         "Address:       203.0.113.5\n"
         "Name server:   ns1.global.example\n"
         "Reachable:     yes (answers the zone on :53)\n"
         "Zone:          synced: 12 records\n"
         "Certificate:   valid, expires 2027-03-04: a b\n"
         "GeoIP:         loaded (default): DB-IP 2026-12\n"
         "Eligible:      no: no public address\n"},
        {"blank values, a blank last line, reachable false, an ineligible region without a reason",
         R"({"status":" ","status_message":" \n  ","address":"","reachable":false,"geoip":{"source":"","status":""},
             "eligible":false,"reason":"  "})",
         "Region:        eu-1\n"
         "Status:        - ()\n"
         "Address:       -\n"
         "Name server:   -\n"
         "Reachable:     no (no authoritative answer on :53)\n"
         "GeoIP:         - (-)\n"
         "Eligible:      no: -\n"},
        {"disabled and eligible: the message is not shown, the note is",
         R"({"status":"disabled","status_message":"removed","reachable":null,"eligible":true})",
         "Region:        eu-1\n"
         "Status:        disabled\n"
         "Address:       -\n"
         "Name server:   -\n"
         "Reachable:     -\n"
         "zelk regions global-dns enable eu-1 installs the server.\n"},
        {"ready never shows its message", R"({"status":"ready","status_message":"fine","eligible":true})",
         "Region:        eu-1\n"
         "Status:        ready\n"
         "Address:       -\n"
         "Name server:   -\n"
         "Reachable:     -\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.On("GET", kGlobalDnsPath, Reply::json(200, data(c.record)));
        t.clear();
        EXPECT_EQ(t.run({"regions", "global-dns"}), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want);
    }
}

TEST_F(RegionGlobalDNSCmd, GeoIPView) {
    struct Case {
        const char* name;
        const char* geoip;
        std::string want;
    };
    const Case cases[] = {
        {"absent", "null",
         "Region:   eu-1\n"
         "GeoIP:    - (the region runs no global DNS server, or this Zelk API has no GeoIP source)\n"},
        {"a file not yet loaded", R"({"source":"file","status":"missing","message":"no file"})",
         "Region:    eu-1\n"
         "Source:    file\n"
         "Status:    missing\n"
         "Message:   no file\n"
         "Copy the file: kubectl -n zelk-global-dns cp geoip.mmdb <pod>:/var/lib/powerdns/geoip.mmdb -c pdns, "
         "then zelk regions global-dns geoip eu-1 --reload.\n"},
        {"a loaded file", R"({"source":"file","status":"loaded"})",
         "Region:   eu-1\n"
         "Source:   file\n"
         "Status:   loaded\n"},
        {"an address that is downloaded as it stands",
         R"({"source":"url","url":"https://m/x.mmdb","effective_url":"https://m/x.mmdb","status":" "})",
         "Region:   eu-1\n"
         "Source:   url\n"
         "URL:      https://m/x.mmdb\n"
         "Status:   -\n"},
        {"an effective address without one given", R"({"source":"default","effective_url":"https://d/2026-12.mmdb",
             "status":"loaded"})",
         "Region:      eu-1\n"
         "Source:      default\n"
         "Downloads:   https://d/2026-12.mmdb\n"
         "Status:      loaded\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.On("GET", kGlobalDnsPath, Reply::json(200, data(std::string(R"({"status":"ready","geoip":)") + c.geoip + "}")));
        t.clear();
        EXPECT_EQ(t.run({"regions", "global-dns", "geoip", "eu-1"}), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want);
    }
    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "geoip", "eu-1", "-o", "json"}), 0);
    EXPECT_EQ(nlohmann::json::parse(t.outText()), nlohmann::json::parse(R"({"source":"default",
        "effective_url":"https://d/2026-12.mmdb","status":"loaded"})"));
    api.On("GET", kGlobalDnsPath, Reply::json(200, data(R"({"status":"ready"})")));
    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "geoip", "eu-1", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "null\n");
}

TEST_F(RegionGlobalDNSCmd, GeoIPFlags) {
    const std::string answer = data(R"({"status":"ready","geoip":{"source":"url","status":"loading"}})");
    struct Case {
        std::vector<std::string> flags;
        int code;
        std::string err;
        std::vector<std::string> sent;  // "METHOD path body"
    };
    const std::string setLine = "GeoIP source of eu-1: ";
    const Case cases[] = {
        {{}, 0, "", {"GET /knative-regions/r1/global-dns "}},
        {{"--url", "https://m/{yyyy}.mmdb"}, 0, setLine + "url; the DNS server restarts with it.\n",
         {R"(PUT /knative-regions/r1/global-dns/geoip {"source":"url","url":"https://m/{yyyy}.mmdb"})"}},
        {{"--source", " URL ", "--url", "U"}, 0, setLine + "url; the DNS server restarts with it.\n",
         {R"(PUT /knative-regions/r1/global-dns/geoip {"source":"url","url":"U"})"}},
        {{"--source", "None"}, 0, setLine + "none; the DNS server restarts with it.\n",
         {R"(PUT /knative-regions/r1/global-dns/geoip {"source":"none"})"}},
        {{"--source", "file", "--reload"}, 0, setLine + "file; the DNS server restarts with it.\n",
         {R"(PUT /knative-regions/r1/global-dns/geoip {"source":"file"})",
          "POST /knative-regions/r1/global-dns/geoip/reload "}},
        {{"--reload"}, 0, "The DNS server of eu-1 reads its GeoIP source again.\n",
         {"POST /knative-regions/r1/global-dns/geoip/reload "}},
        {{"--source", "url"}, 2, "Error: --source url needs --url\n", {}},
        {{"--source", "file", "--url", "U"}, 2, "Error: --url goes with --source url\n", {}},
        {{"--source", "default", "--url", "U"}, 2, "Error: --url goes with --source url\n", {}},
        {{"--source", " Auto"}, 2, "Error: unknown GeoIP source \"auto\" (default, url, file, none)\n", {}},
    };
    for (const auto& c : cases) {
        std::string trace = "flags:";
        for (const auto& f : c.flags) trace += " " + f;
        SCOPED_TRACE(trace);
        api.Reset();
        SetUp();
        api.On("GET", kGlobalDnsPath, Reply::json(200, answer));
        api.On("PUT", kGeoIP, Reply::json(200, answer));
        api.On("POST", kReload, Reply::json(200, answer));
        std::vector<std::string> args = {"regions", "global-dns", "geoip", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), c.code);
        EXPECT_EQ(t.errText(), c.err);
        std::vector<std::string> sent;
        for (const auto& r : api.Requests())
            if (r.Path != "/knative-regions") sent.push_back(r.Method + " " + r.Path + " " + r.Body);
        EXPECT_EQ(sent, c.sent);
        if (c.code == 2) EXPECT_EQ(api.Requests().size(), 0u);  // before the region lookup
        else EXPECT_TRUE(t.outText().starts_with("Region:   eu-1\nSource:   url\n")) << t.outText();
    }
}

TEST_F(RegionGlobalDNSCmd, ServerWithoutGlobalDNS) {
    for (auto m : {"GET", "POST", "DELETE"}) api.On(m, kGlobalDnsPath, Reply::json(404, R"({"error":"not found"})"));
    api.On("PUT", kGeoIP, Reply::json(200, data(R"({"status":"ready"})")));
    api.On("POST", kReload, Reply::json(404, R"({"error":"not found"})"));
    const std::vector<std::vector<std::string>> runs = {
        {"regions", "global-dns", "status", "eu-1"},
        {"regions", "global-dns", "enable", "eu-1"},
        {"regions", "global-dns", "disable", "eu-1", "--yes", "--wait"},
        {"regions", "global-dns", "geoip", "eu-1", "--reload"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[2]);
        t.clear();
        EXPECT_EQ(t.run(args), 1);
        EXPECT_EQ(t.errText(), kNoGlobalDNS);  // no queued line
        EXPECT_EQ(t.outText(), "");
    }
    // The set went through before the reload failed: its line stays.
    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "geoip", "eu-1", "--source", "file", "--reload"}), 1);
    EXPECT_EQ(t.errText(), std::string("GeoIP source of eu-1: file; the DNS server restarts with it.\n") + kNoGlobalDNS);
}

TEST_F(RegionGlobalDNSCmd, EnableAndDisable) {
    api.On("POST", kGlobalDnsPath, Reply::json(202, data(R"({"status":"installing","eligible":true})")));
    api.On("DELETE", kGlobalDnsPath, Reply::json(202, data(R"({"status":"uninstalling","eligible":true})")));
    EXPECT_EQ(t.run({"regions", "global-dns", "install", "eu-1", "--timeout", "1s"}), 0);
    EXPECT_EQ(t.errText(), "Global DNS of eu-1: installation queued.\n");
    EXPECT_EQ(t.outText(), "Region:        eu-1\nStatus:        installing\nAddress:       -\n"
                           "Name server:   -\nReachable:     -\n");
    EXPECT_EQ(api.Count("GET", kGlobalDnsPath), 0);

    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "disable", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Remove the global DNS server of eu-1: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", kGlobalDnsPath), 0);
    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "rm", "eu-1", "-y", "-q"}), 0);
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(api.Count("DELETE", kGlobalDnsPath), 1);
}

TEST_F(RegionGlobalDNSCmd, Wait) {
    struct Case {
        const char* name;
        std::vector<std::string> statuses;
        int code;
        std::string err;
        std::string status;  // the Status line printed last
    };
    const Case cases[] = {
        {"settles", {"installing", "installing", "ready"}, 0,
         "Global DNS of eu-1: installation queued.\nglobal DNS of eu-1: installing\nGlobal DNS of eu-1: ready.\n",
         "ready"},
        {"fails", {"installing", "error"}, 6,
         "Global DNS of eu-1: installation queued.\nglobal DNS of eu-1: installing\n"
         "Error: global DNS of region eu-1 failed: port 53 taken\n",
         "error (port 53 taken)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.Reset();
        SetUp();
        api.On("POST", kGlobalDnsPath, Reply::json(202, data(R"({"status":"installing","eligible":true})")));
        std::vector<Reply> replies;
        for (const auto& s : c.statuses)
            replies.push_back(Reply::json(
                200, data(nlohmann::json{{"status", s}, {"status_message", "a\nport 53 taken"}, {"eligible", true}}
                              .dump())));
        api.OnSeq("GET", kGlobalDnsPath, replies);
        t.clear();
        EXPECT_EQ(t.run({"regions", "global-dns", "enable", "eu-1", "--wait"}), c.code);
        EXPECT_EQ(t.errText(), c.err);
        EXPECT_TRUE(t.outText().starts_with("Region:        eu-1\nStatus:        " + c.status + "\n")) << t.outText();
    }

    // A server without global DNS found by the wait is reworded as well.
    api.Reset();
    SetUp();
    api.On("POST", kGlobalDnsPath, Reply::json(202, data(R"({"status":"installing","eligible":true})")));
    api.On("GET", kGlobalDnsPath, Reply::json(404, R"({"error":"not found"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "global-dns", "enable", "eu-1", "--wait"}), 1);
    EXPECT_EQ(t.errText(), std::string("Global DNS of eu-1: installation queued.\n") + kNoGlobalDNS);
    EXPECT_EQ(t.outText(), "");
}
