// zelk regions supply-chain: `--set` by kind, trusted keys, the settings view, the signing key
// questions, admission, the runtime image listing and the streamed downloads.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "platform/process.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Checks the supply-chain commands of a region by running them against canned replies and
// comparing exit codes, output texts and the requests sent. The fixture answers reads and updates
// with a minimal record, and a test replaces that reply when it needs another state. Requests are
// recorded for the whole test, so a refused command is proved harmless by comparing the change
// count before and after it. The download test also looks at the files left on disk.
const char* kSupplyChainPath = "/knative-regions/r1/supply-chain";

// Wraps extra members, given as JSON text without a leading comma, in the reply envelope. They
// come after scanner_db_mode, and a test may repeat that key: the settings view test passes
// "mirror" and expects it to win over "online".
std::string answer(const std::string& members) {
    return R"({"data":{"region":{"id":"r1","name":"eu-1"},"scanner_db_mode":"online")" +
           (members.empty() ? "" : "," + members) + "}}";
}

// Binary mode keeps line endings as they are, so the text can be compared byte for byte with what
// was sent or downloaded. A file that cannot be opened reads as an empty string.
std::string fileText(const std::string& path) {
    std::ifstream in(test::fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SupplyChainCmd : public test::RegionAddonTest {
protected:
    // The base setup runs first, then the default replies are added. Both carry the bare record,
    // so a test that sets nothing else sees a region without keys, limits or lists.
    void SetUp() override {
        RegionAddonTest::SetUp();
        api.On("GET", kSupplyChainPath, Reply::json(200, answer("")));
        api.On("PUT", kSupplyChainPath, Reply::json(200, answer("")));
    }
    // Only the supply-chain requests, without the region lookups.
    size_t changes() {
        // Counts by path prefix, so posts to signing-key and admission are included along with
        // updates of the record itself. The number grows through the test; compare it with an
        // earlier value.
        size_t n = 0;
        for (const auto& r : api.Requests())
            if (r.Path.starts_with(kSupplyChainPath) && r.Method != "GET") n++;
        return n;
    }
};

}  // namespace

TEST_F(SupplyChainCmd, SetValuesByKind) {
    // The error text lists the keys alphabetically, so a new key has to be added here at its
    // sorted place.
    const std::string keys =
        "admission_exempt_images, admission_mode, admission_require_sbom, attest_enabled, caas_allowed_registries, "
        "caas_policy, caas_trusted_keys, data_location, gate_max_critical, gate_max_high, gate_mode, "
        "gate_only_fixable, gate_require_scan, rescan_interval_hours, sbom_enabled, scan_enabled, "
        "scan_external_images, scanner_db_mode, scanner_db_source, signing_enabled, verify_on_deploy";
    struct Case {
        std::vector<std::string> sets;
        // The first character tells the two apart: a body starts with a brace, a usage error does
        // not.
        std::string bodyOrErr;  // the body sent, or the usage error
    };
    // What an empty value means depends on the key: "" for gate_mode, null for limits and
    // data_location, [] for lists, and an error for rescan_interval_hours. Only the first equals
    // sign splits, so admission_mode=a=b sends "a=b". When a key is repeated the last value wins.
    // A limit of 0 stays 0 and is distinct from null, which means no limit. The 20-digit number
    // does not fit a 64-bit integer and is refused like any other text.
    const Case cases[] = {
        {{"scan_enabled=YES", " Gate-Mode = ", "SBOM_ENABLED=off"},
         R"({"scan_enabled":true,"gate_mode":"","sbom_enabled":false})"},
        {{"gate_max_high=", "gate_max_critical=NONE"}, R"({"gate_max_high":null,"gate_max_critical":null})"},
        {{"gate_max_high=0", "rescan_interval_hours=-5"}, R"({"gate_max_high":0,"rescan_interval_hours":-5})"},
        {{"data_location=", "scanner_db_source=", "admission_mode=a=b"},
         R"({"data_location":null,"scanner_db_source":null,"admission_mode":"a=b"})"},
        {{"admission_exempt_images=", "caas_allowed_registries= ghcr.io , ,quay.io"},
         R"({"admission_exempt_images":[],"caas_allowed_registries":["ghcr.io","quay.io"]})"},
        {{"caas_trusted_keys="}, R"({"caas_trusted_keys":[]})"},
        {{"gate_mode=warn", "gate_mode=enforce"}, R"({"gate_mode":"enforce"})"},
        {{"scan_enabled=maybe"}, "--set scan_enabled: \"maybe\" is not true or false"},
        {{"rescan_interval_hours="}, "--set rescan_interval_hours: \"\" is not a whole number"},
        {{"rescan_interval_hours=1.5"}, "--set rescan_interval_hours: \"1.5\" is not a whole number"},
        {{"gate_max_critical=lots"}, "--set gate_max_critical: \"lots\" is not a whole number (empty: no limit)"},
        {{"gate_max_critical=99999999999999999999"},
         "--set gate_max_critical: \"99999999999999999999\" is not a whole number (empty: no limit)"},
        {{"caas_trusted_keys=x"},
         "--set caas_trusted_keys takes no value (it clears them); --trusted-key FILE adds PEM keys"},
        {{"unknown=1"}, "--set takes KEY=VALUE with one of: " + keys},
        {{"scan_enabled"}, "--set takes KEY=VALUE with one of: " + keys},
        {{}, "give at least one --set KEY=VALUE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "supply-chain", "set", "eu-1"};
        for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
        // args[5] is the row's first KEY=VALUE, after four command words and one --set. The row
        // without values has only four arguments, hence the size check.
        SCOPED_TRACE(args.size() > 4 ? args[5] : "none");
        t.clear();
        size_t before = changes();
        if (c.bodyOrErr.starts_with("{")) {
            ASSERT_EQ(t.run(args), 0) << t.errText();
            // Compared as parsed JSON, so member order does not matter. The body must hold just
            // the keys given, since an equal object has no others, and the update must be the last
            // request of the run.
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(c.bodyOrErr));
            EXPECT_EQ(t.errText(), "Updated the supply chain of eu-1.\n");
        } else {
            EXPECT_EQ(t.run(args), 2);
            EXPECT_EQ(t.errText(), "Error: " + c.bodyOrErr + "\n");
            // The API is not reset between rows, so the count is compared with the one taken
            // before the run instead of with zero.
            EXPECT_EQ(changes(), before);
        }
    }
}

TEST_F(SupplyChainCmd, TrustedKeysFromOpenSSLFiles) {
    ZELK_NEEDS_TOOL("openssl");
    const std::string pair = dir.file("pair.pem"), pub = dir.file("pub.pem"), none = dir.file("none.pem");
    // Real key files are needed for everything below, so a failing openssl ends the test here.
    ASSERT_EQ(platform::RunProcess({.Args = {"openssl", "genpkey", "-algorithm", "ed25519", "-out", pair}}).ExitCode, 0);
    ASSERT_EQ(platform::RunProcess({.Args = {"openssl", "pkey", "-in", pair, "-pubout", "-out", pub}}).ExitCode, 0);
    dir.write("none.pem", "just text\n");
    // A key pair file: the private key and the public key after it.
    dir.write("both.pem", fileText(pair) + fileText(pub));
    const std::string both = dir.file("both.pem");

    // The key on standard input starts with an extra blank line, to show that whitespace around
    // the PEM text is removed before sending.
    t.setInput("\n" + fileText(pub));
    EXPECT_EQ(t.run({"regions", "supply-chain", "set", "eu-1", "--trusted-key", pub, "--trusted-key", "-"}), 0)
        << t.errText();
    auto sent = nlohmann::json::parse(api.Last().Body)["caas_trusted_keys"];
    // Both sources hold the same key and both entries are kept, in the order of the flags:
    // duplicates are not merged.
    ASSERT_EQ(sent.size(), 2u);
    // Drops the final newline only; the line breaks inside the PEM text have to survive.
    const std::string trimmed = fileText(pub).substr(0, fileText(pub).size() - 1);
    EXPECT_TRUE(trimmed.starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(sent[0], trimmed);
    EXPECT_EQ(sent[1], trimmed);

    // The file with both keys does contain a valid public key, yet it is refused as a whole.
    // Picking the public part, or sending the file as it is, would break the rule that a file with
    // a private key causes no change request.
    for (const auto& [file, err] : std::vector<std::pair<std::string, std::string>>{
             {pair, pair + " is not a PEM public key"},
             {both, both + " is not a PEM public key"},
             {none, none + " is not a PEM public key"}}) {
        t.clear();
        size_t before = changes();
        EXPECT_EQ(t.run({"regions", "supply-chain", "set", "eu-1", "--trusted-key", file}), 2);
        EXPECT_EQ(t.errText(), "Error: " + err + "\n");
        EXPECT_EQ(changes(), before);
    }
    t.clear();
    // One flag empties the list and the other fills it, so the pair is a usage error and not a
    // matter of which comes last.
    EXPECT_EQ(t.run({"regions", "supply-chain", "set", "eu-1", "--set", "caas_trusted_keys=", "--trusted-key", pub}), 2);
    EXPECT_EQ(t.errText(), "Error: give --trusted-key or --set caas_trusted_keys=, not both\n");
}

TEST_F(SupplyChainCmd, SettingsView) {
    // The odd values are deliberate edge cases: a message with outer blanks and a line break, an
    // empty signing status, a blank data location, a critical limit of 0 and no high limit at all.
    api.On("GET", kSupplyChainPath, Reply::json(200, answer(R"("sbom_enabled":true,"scan_enabled":true,"scan_external_images":false,
        "rescan_interval_hours":24,"scanner_db_mode":"mirror","scanner_db_status":"failed",
        "scanner_db_message":"  pull\nfailed  ","scanner_db_updated_at":"2026-01-02","scanner_db_source":"oci://mirror/db",
        "gate_mode":"enforce","gate_max_critical":0,"gate_only_fixable":true,
        "signing_enabled":true,"signing_status":"","signing_key_fingerprint":"SHA256:0123456789abcdefghijklmnop",
        "signing_retired_keys":[{"fingerprint":"a"},{"fingerprint":"b"}],
        "admission_mode":"warn","admission_status":"ready","admission_require_sbom":true,
        "admission_exempt_images":["a","b"],"caas_policy":"signed","caas_allowed_registries":["ghcr.io"],
        "caas_trusted_keys":["k"],"data_location":" ","can_manage":true)")));
    EXPECT_EQ(t.run({"regions", "supplychain"}), 0) << t.errText();
    // The limit of 0 prints as 0 while the absent one reads "no limit". Blank values become a
    // dash, and the scanner message is trimmed and joined to one line, "pull failed". The
    // fingerprint is cut after 23 characters, the SHA256: prefix and 16 more, and ends in an
    // ellipsis.
    EXPECT_EQ(t.outText(),
              "Region:               eu-1\n"
              "SBOM:                 on\n"
              "Vulnerability scan:   on, external images off, rescan every 24h\n"
              "Scanner DB:           mirror, failed (pull failed), updated 2026-01-02, from oci://mirror/db\n"
              "Policy gate:          enforce: max critical 0, max high no limit, only fixable yes, require a scan no\n"
              "Signing:              on, key - SHA256:0123456789abcdef\u2026, 2 retired keys\n"
              "Verify on deploy:     no\n"
              "Attestations:         off\n"
              "Admission policy:     warn, ready, SBOM required, exempt: a b\n"
              "CaaS images:          signed, registries: ghcr.io, 1 trusted key\n"
              "Data location:        -\n"
              "You can change it:    yes\n");

    // Online: no status, still the source; absent lists and limits stay null in JSON.
    api.On("GET", kSupplyChainPath, Reply::json(200, answer(R"("scanner_db_status":"ready","scanner_db_source":"oci://x")")));
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "get", "eu-1"}), 0);
    EXPECT_NE(t.outText().find("Scanner DB:           online, from oci://x\n"), std::string::npos) << t.outText();
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "-o", "json"}), 0);
    auto j = nlohmann::json::parse(t.outText());
    for (const char* k : {"gate_max_critical", "gate_max_high", "signing_retired_keys", "admission_exempt_images",
                          "caas_allowed_registries", "caas_trusted_keys"}) {
        // The contains check must come first: operator[] on a mutable JSON object inserts a
        // missing key as null, which would let the next line pass for a member that was never
        // printed.
        ASSERT_TRUE(j.contains(k)) << k;
        EXPECT_TRUE(j[k].is_null()) << k;
    }
    // Unlike the limits and lists above, an absent data location is left out of the JSON
    // altogether.
    EXPECT_FALSE(j.contains("data_location"));
}

TEST(ScStatus, OneLineOfAtMost100) {
    // Blank text counts as missing on either side: no status gives a dash, and no message gives
    // the status without parentheses.
    EXPECT_EQ(cmd::scStatus(" ", ""), "-");
    EXPECT_EQ(cmd::scStatus("ready", "\n"), "ready");
    std::string longMessage(120, 'x');
    // The limit of 100 applies to the message alone: 120 characters become 99 plus the ellipsis,
    // and the status and parentheses come on top.
    EXPECT_EQ(cmd::scStatus("failed", longMessage), "failed (" + std::string(99, 'x') + "\u2026)");
}

TEST_F(SupplyChainCmd, SigningKeyQuestionsAndWait) {
    api.On("POST", std::string(kSupplyChainPath) + "/signing-key", Reply::json(200, answer(R"("signing_status":"generating")")));
    // No key yet: nothing is asked, even without a terminal.
    EXPECT_EQ(t.run({"regions", "supply-chain", "signing-key", "generate", "eu-1"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Generating a signing key for eu-1.\n");
    // The status printed after the command comes from the reply to the POST, as the GET reply of
    // the fixture has no signing status.
    EXPECT_NE(t.outText().find("Signing:              off, key generating\n"), std::string::npos);

    api.On("GET", kSupplyChainPath, Reply::json(200, answer(R"("signing_key_fingerprint":"fp")")));
    t.clear();
    size_t before = changes();
    // With a fingerprint in the record there is a key to lose, so the command wants a
    // confirmation. Without a terminal or --yes it stops with exit code 2 before any change.
    EXPECT_EQ(t.run({"regions", "supply-chain", "signing-key", "rotate", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Rotate the signing key of eu-1: the current key is retired and its private key is gone: pass "
              "--yes to confirm in a non-interactive session\n");
    EXPECT_EQ(changes(), before);

    // With --wait: the part's progress, then the record; "failed" fails with the whole message.
    api.OnSeq("GET", kSupplyChainPath,
              {Reply::json(200, answer(R"("signing_key_fingerprint":"fp")")),
               Reply::json(200, answer(R"("signing_status":"generating")")),
               Reply::json(200, answer(R"("signing_status":"failed","signing_message":"no\nvault")"))});
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "signing-key", "rotate", "eu-1", "-y", "--wait"}), 6);
    // The error line shows the message's line break as a backslash and an n, so it stays one line
    // without losing anything. The record checked below turns the same break into a space.
    EXPECT_EQ(t.errText(), "Generating a signing key for eu-1.\nsigning of eu-1: generating\n"
                           "Error: signing of region eu-1 failed: no\\nvault\n");
    EXPECT_NE(t.outText().find("key failed (no vault)"), std::string::npos) << t.outText();

    // forget-retired without retired keys asks and removes nothing.
    api.On("GET", kSupplyChainPath, Reply::json(200, answer(R"("signing_retired_keys":[])")));
    t.clear();
    before = changes();
    // Exit code 0 without --yes shows that an empty list is settled before the question is
    // reached.
    EXPECT_EQ(t.run({"regions", "supply-chain", "signing-key", "forget-retired", "eu-1"}), 0);
    EXPECT_EQ(t.errText(), "eu-1 has no retired signing keys.\n");
    EXPECT_EQ(changes(), before);
    api.On("GET", kSupplyChainPath, Reply::json(200, answer(R"("signing_retired_keys":[{"fingerprint":"a"}])")));
    t.clear();
    // One retired key is enough to bring the question back, and its count appears in the text.
    EXPECT_EQ(t.run({"regions", "supply-chain", "signing-key", "forget-retired", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Remove the 1 retired signing key of eu-1: images only they signed no longer verify: pass --yes "
              "to confirm in a non-interactive session\n");
}

TEST_F(SupplyChainCmd, AdmissionAndPreview) {
    api.On("POST", std::string(kSupplyChainPath) + "/admission", Reply::json(200, answer(R"("admission_mode":"warn","admission_status":"installing")")));
    // The mode is matched exactly, so "Warn" is refused although warn is allowed.
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "install", "eu-1", "--mode", "Warn"}), 2);
    EXPECT_EQ(t.errText(), "Error: --mode must be warn or enforce\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "install", "eu-1"}), 0);
    // Without --mode the body is an empty object. The "warn" in the message below therefore comes
    // from the reply, not from a default the command sent.
    EXPECT_EQ(api.Last().Body, "{}");
    EXPECT_EQ(t.errText(), "Installing the admission policy of eu-1 (warn).\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "install", "eu-1", "--mode", "enforce"}), 0);
    // Only the body is checked here, since the canned reply still answers with warn whatever mode
    // was asked for.
    EXPECT_EQ(api.Last().Body, R"({"mode":"enforce"})");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "rm", "eu-1"}), 2);

    // The policies list mixes two proper documents with a plain string and one whose name is
    // empty, to show how each view treats entries it cannot name.
    api.On("GET", std::string(kSupplyChainPath) + "/admission/preview", Reply::json(200, R"({"data":{"release":"pc","chart":"policy-controller",
        "chart_version":"0.9","namespace":"cosign-system","project_namespace":"zelk-fn","namespace_label":"policy.sigstore.dev/include",
        "values":{"webhook":{"replicas":2}},"no_match_policy":"warn",
        "policies":[{"metadata":{"name":"zelk-signed"}},"odd",{"metadata":{"name":""}},{"metadata":{"name":"caas"}}]}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "preview"}), 0) << t.errText();
    // The text view lists just the policies that have a name, so two of the four entries appear.
    // The reply gives only the label's name; "=true" is added by the view.
    EXPECT_EQ(t.outText(),
              "Release:                    pc (policy-controller 0.9) in cosign-system\n"
              "Checked namespace:          zelk-fn (label policy.sigstore.dev/include=true)\n"
              "Images no policy matches:   warn\n"
              "Policies:                   zelk-signed, caas\n"
              "-o yaml prints the Helm values and the policy documents.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "admission", "preview", "-o", "json"}), 0);
    auto j = nlohmann::json::parse(t.outText());
    EXPECT_EQ(j["values"]["webhook"]["replicas"], 2);
    // JSON output keeps the list as received: the string is still at index 1, where the text view
    // skipped it.
    EXPECT_EQ(j["policies"][1], "odd");
}

TEST_F(SupplyChainCmd, RuntimeImages) {
    // The first image has a full report with a member the table does not use, the second has no
    // report at all.
    api.On("GET", std::string(kSupplyChainPath) + "/runtime-images", Reply::json(200, R"({"data":[
        {"build_id":"b1","runtime":"node","version":"22","status":"ready","image":"reg/node:22",
         "report":{"id":"rep1","status":"scanned","signature_status":"verified","extra":{"kept":true},
                   "counts":{"critical":1,"high":2,"medium":3,"low":4,"unknown":5}}},
        {"build_id":"b2","runtime":"python","version":"3.13","status":"building"}]})"));
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images"}), 0) << t.errText();
    // A missing report gives "no report" as status and dashes for the counts, which keeps it apart
    // from a scan that found 0. The unknown count of 5 has no column.
    EXPECT_EQ(t.outText(),
              "RUNTIME   VERSION   BUILD      REPORT   STATUS      CRITICAL   HIGH   MEDIUM   LOW   SIGNATURE\n"
              "node      22        ready      rep1     scanned     1          2      3        4     verified\n"
              "python    3.13      building   -        no report   -          -      -        -     -\n"
              "The SBOM of one: zelk regions supply-chain runtime-images sbom eu-1 REPORT\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "-o", "json"}), 0);
    // Members the table ignores must pass through to JSON output.
    EXPECT_EQ(nlohmann::json::parse(t.outText())[0]["report"]["extra"]["kept"], true);

    api.On("GET", std::string(kSupplyChainPath) + "/runtime-images", Reply::json(200, R"({"data":null})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "eu-1"}), 0);
    // A null list is treated as an empty one: the header is still printed, followed by a sentence
    // in place of rows.
    EXPECT_EQ(t.outText(),
              "RUNTIME   VERSION   BUILD   REPORT   STATUS   CRITICAL   HIGH   MEDIUM   LOW   SIGNATURE\n"
              "No runtime images were built in eu-1.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "-o", "json"}), 0);
    // For scripts the same null becomes an empty array, so the output is a list in either case.
    EXPECT_EQ(t.outText(), "[]\n");
}

// The public key and the SBOM stream into their file through a file beside it: a failed or
// broken transfer leaves an earlier file as it was and nothing else behind.
TEST_F(SupplyChainCmd, DownloadsReplaceTheFileOnlyWhenWhole) {
    const std::string keyPath = std::string(kSupplyChainPath) + "/public-key";
    // The report id used below is "rep 1"; its space must arrive percent-encoded as %20 within the
    // path.
    const std::string sbomPath = std::string(kSupplyChainPath) + "/runtime-images/rep%201/sbom";
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----\n";
    const std::string key = dir.file("cosign.pub");
    dir.write("cosign.pub", "old key\n");
    // Counts every name in the directory that begins with the target's name. A result of 1 means
    // that the target is there and no partial file named after it was left behind.
    auto onlyFile = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(test::fsPath(dir.path())))
            if (e.path().filename().string().starts_with("cosign.pub")) n++;
        return n;
    };

    api.On("GET", keyPath, Reply::text(200, pem, "application/x-pem-file"));
    EXPECT_EQ(t.run({"regions", "supply-chain", "public-key", "-o", "yaml"}), 2);
    EXPECT_EQ(t.errText(), "Error: public-key prints the PEM; leave out -o\n");
    // Nothing ran before this, so zero requests means that the flag is refused ahead of the region
    // lookup too.
    EXPECT_EQ(api.Requests().size(), 0u);
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "public-key", "--file", "-"}), 0);
    EXPECT_EQ(t.outText(), pem);
    // With the key going to standard output no message is added on the error stream, and the PEM
    // text is printed unchanged.
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(api.Last().Header("Accept"), "application/x-pem-file, text/plain");

    api.On("GET", keyPath, Reply::json(500, R"({"message":"vault down"})"));
    t.clear();
    // Here the transfer fails from the start, with an error status; the next case breaks after a
    // good start.
    EXPECT_EQ(t.run({"regions", "supply-chain", "public-key", "eu-1", "--file", key}), 8);
    EXPECT_EQ(fileText(key), "old key\n");
    EXPECT_EQ(onlyFile(), 1u);

    // This reply begins as a success and stops inside the first PEM line. Writing straight into
    // the target would have replaced the old key with that fragment.
    api.On("GET", keyPath, Reply::pieces({{"-----BEGIN PUBLIC"}}, "application/x-pem-file").cut());
    t.clear();
    EXPECT_NE(t.run({"regions", "supply-chain", "public-key", "eu-1", "--file", key}), 0);
    EXPECT_EQ(fileText(key), "old key\n");
    EXPECT_EQ(onlyFile(), 1u);

    api.On("GET", keyPath, Reply::text(200, pem, "application/x-pem-file"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "public-key", "eu-1", "--file", key}), 0) << t.errText();
    // Only a complete transfer replaces the old content, and the temporary file must be gone
    // afterwards as well.
    EXPECT_EQ(fileText(key), pem);
    EXPECT_EQ(onlyFile(), 1u);
    EXPECT_EQ(t.errText(), "Public key of eu-1 written to " + key + " (" + std::to_string(pem.size()) + " bytes).\n");

    // The SBOM: its format in the query, a streamed body of any size, also under -o json.
    api.On("GET", sbomPath, Reply::stream(300000, "application/vnd.cyclonedx+json"));
    const std::string sbom = dir.file("sbom.json");
    t.clear();
    // The -o json flag is accepted here, whereas public-key refuses -o. The file still gets the
    // raw stream, all 300000 bytes, and the message stays plain text.
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "sbom", "eu-1", "rep 1", "--file", sbom, "--format",
                     "cyclonedx-json", "-o", "json"}),
              0)
        << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "format=cyclonedx-json");
    EXPECT_EQ(std::filesystem::file_size(test::fsPath(sbom)), 300000u);
    EXPECT_EQ(t.errText(), "SBOM (cyclonedx-json, 300000 bytes) written to " + sbom + ".\n");
    api.On("GET", sbomPath, Reply::json(404, R"({"message":"no report"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "sbom", "eu-1", "rep 1", "--file", sbom}), 4);
    // The size from the earlier download shows that the 404 reply neither truncated the file nor
    // put its error body there.
    EXPECT_EQ(std::filesystem::file_size(test::fsPath(sbom)), 300000u);
    t.clear();
    size_t requests = api.Requests().size();
    EXPECT_EQ(t.run({"regions", "supply-chain", "runtime-images", "sbom", "eu-1", "r", "--format", "spdx"}), 2);
    EXPECT_EQ(t.errText(), "Error: --format must be spdx-json or cyclonedx-json\n");
    // An unknown format is caught before any request, the region lookup included, so the total
    // count is compared and not just the changes.
    EXPECT_EQ(api.Requests().size(), requests);
}

TEST_F(SupplyChainCmd, SetHelpLaysOutTheRows) {
    EXPECT_EQ(t.run({"regions", "supply-chain", "set", "--help"}), 0);
    const std::string help = t.outText();
    // The literal includes the padding and line breaks, so this fails when the value column
    // shifts, for example after a longer key list joins a row.
    EXPECT_NE(help.find("Change settings with --set KEY=VALUE (repeatable); settings left out are kept.\n"
                        "  sbom_enabled, scan_enabled, scan_external_images        true|false\n"
                        "  rescan_interval_hours                                   0-720 (0: no rescans)\n"),
              std::string::npos)
        << help;
    // Searching for a second block, rather than comparing the whole help, leaves the rows between
    // the two free to change.
    EXPECT_NE(help.find("  data_location                                           a label such as TR or EU-DE (empty: none)\n"
                        "--trusted-key FILE (repeatable, - for stdin) sets the PEM public keys signed CaaS images\n"
                        "need. An installed admission policy follows the admission and CaaS settings."),
              std::string::npos)
        << help;
}
