// zelk global-dns: the zone table with its delegation and servers, sync, and a server without
// global projects.
#include <gtest/gtest.h>

#include "api/global/global_dns.hpp"
#include "cmd/global_dns_views/global_dns_views.hpp"
#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

class GlobalDNSTest : public test::ObsTest {};

}  // namespace

TEST_F(GlobalDNSTest, StatusTable) {
    // The second server leaves out most fields to show how absent values print. The first one
    // sends reachable as false, which must read "no" and not the dash of an unknown value.
    api.On("GET", "/global-dns",
           Reply::json(200, R"({"data":{"zone":"g.example.com","base_domain":"example.com","tls":"",
               "update_region_id":"r2",
               "delegation":{"status":"partial","message":"ns2 missing","records":[
                  {"type":"NS","name":"g.example.com","value":"ns1.g.example.com"},
                  {"type":"A","name":"ns1.g.example.com","value":"192.0.2.1"}]},
               "servers":[
                  {"region_id":"r1","region_name":"eu-1","status":"ready","address":"192.0.2.1",
                   "ns_name":"ns1.g.example.com","reachable":false,"sync_status":"ok","tls_status":"valid",
                   "geoip":{"source":"default","status":"ready"}},
                  {"region_id":"r2","region_name":"eu-2","status":"installing","status_message":"a\nb",
                   "geoip":{"source":"","status":""}}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"global-dns"}), 0) << t->errText();
    // The update region is sent as the id r2 and printed as eu-2, the name found in the server
    // list. The status message of eu-2 is not part of this view. Label padding follows the longest
    // label, so the record lines push the values to column 22, where the shorter view in the next
    // test has them at 14.
    EXPECT_EQ(t->outText(),
              "Zone:                 g.example.com\n"
              "TLS:                  -\n"
              "DNS-01 updates:       eu-2\n"
              "Delegation:           partial (the parent zone names only some of the servers): ns2 missing\n"
              "Parent zone record:   g.example.com NS ns1.g.example.com\n"
              "Parent zone record:   ns1.g.example.com A 192.0.2.1\n"
              "\n"
              "REGION   STATUS       ADDRESS     NAME SERVER         REACHABLE   ZONE   CERTIFICATE   GEOIP\n"
              "eu-1     ready        192.0.2.1   ns1.g.example.com   no          ok     valid         ready (default)\n"
              "eu-2     installing   -           -                   -           -      -             - (-)\n"
              "Create the parent zone records once: the NS records delegate g.example.com, the address records are "
              "their glue.\n");
}

TEST_F(GlobalDNSTest, EmptyZoneAndDelegationStates) {
    struct Case {
        const char* delegation;
        const char* line;
    };
    // An empty status is a dash, and an unknown one is printed without an explanation. With an
    // empty message the explanation ends the line, where the table test above has a colon and the
    // message after it.
    const Case cases[] = {
        {R"({"status":"","records":[]})", "Delegation:   -\n"},
        {R"({"status":"weird"})", "Delegation:   weird\n"},
        {R"({"status":"missing","message":""})", "Delegation:   missing (the parent zone does not delegate the zone yet)\n"},
    };
    for (const auto& c : cases) {
        // Registering the route again replaces the earlier reply, so each pass sees its own
        // delegation.
        api.On("GET", "/global-dns",
               Reply::json(200, std::string(R"({"delegation":)") + c.delegation + R"(,"servers":[]})"));
        auto t = app();
        ASSERT_EQ(t->run({"global-dns", "status"}), 0) << t->errText();
        // With no zone the first line says what to set, and with no servers a hint takes the place
        // of the table. The lines for the update region and the parent zone records disappear when
        // there is nothing to put in them.
        EXPECT_EQ(t->outText(), std::string("Zone:         - (set the platform's base domain first)\n"
                                            "TLS:          -\n") +
                                    c.line +
                                    "No region has global DNS yet: zelk regions global-dns enable REGION installs a "
                                    "server.\n");
    }
    // The reply of the last case, "missing", is still registered. The JSON form adds the record
    // list it lacked as an empty one and leaves out the empty message and the absent zone.
    auto j = app();
    ASSERT_EQ(j->run({"global-dns", "show", "-o", "json"}), 0);
    EXPECT_EQ(J(j->outText()), J(R"({"delegation":{"records":[],"status":"missing"},"servers":[]})"));
}

TEST_F(GlobalDNSTest, SyncAndUnsupported) {
    // The answer's body is not read, whatever it holds.
    for (const char* body : {"", R"({"data":{"queued":true}})", "not json"}) {
        // The 202 status alone counts as success, which is why an empty body and one that is not
        // JSON both have to pass.
        api.On("POST", "/global-dns/sync", Reply::json(202, body));
        auto t = app();
        ASSERT_EQ(t->run({"global-dns", "sync"}), 0) << body << ": " << t->errText();
        EXPECT_EQ(t->errText(), "Zone sync queued.\n");
        EXPECT_EQ(t->outText(), "zelk global-dns shows when the servers were synced.\n");
    }
    // The reply still in place is "not json", so the printed "queued: true" comes from the command
    // itself. With -q nothing goes to stderr.
    auto j = app();
    ASSERT_EQ(j->run({"global-dns", "sync", "-o", "yaml", "-q"}), 0);
    EXPECT_EQ(j->outText(), "queued: true\n");
    EXPECT_EQ(j->errText(), "");

    // From here no route has an answer. Both the read and the sync must then report the missing
    // feature with exit status 1, in the same words.
    api.Reset();
    for (const auto& cmd : std::vector<std::vector<std::string>>{{"global-dns"}, {"global-dns", "sync"}}) {
        auto u = app();
        EXPECT_EQ(u->run(cmd), 1);
        EXPECT_EQ(u->errText(), "Error: this Zelk API has no global projects (global DNS)\n");
    }
    // A refusal must stay distinct from a missing feature: a 403 gives exit status 3.
    api.On("GET", "/global-dns", Reply::json(403, R"({"message":"denied"})"));
    auto denied = app();
    EXPECT_EQ(denied->run({"global-dns"}), 3);
}

// No GeoIP data at all is a single dash, while data with a blank status keeps its source and
// prints "- (url)". LastLine skips blank lines at the end and trims the line it picks, so text
// made of blanks alone gives an empty string.
TEST(GeoIPShort, Texts) {
    EXPECT_EQ(cmd::geoipShort(std::nullopt), "-");
    EXPECT_EQ(cmd::geoipShort(api::GlobalDNSGeoIP{.Source = "url", .Status = " "}), "- (url)");
    EXPECT_EQ(api::LastLine("  first\n second \n  third line \n"), "third line");
    EXPECT_EQ(api::LastLine(" \n "), "");
}
