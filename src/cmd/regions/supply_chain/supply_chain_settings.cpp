// What the supply-chain commands share: reading `--set` values and trusted keys, the settings
// view and the answer-or-wait step of a change.
#include <algorithm>

#include "api/client.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

// Holds the shared steps of the supply-chain commands. On the way in, --set texts become a JSON
// change, with the kind recorded for a key in supplyChainKeys choosing the conversion, and key
// files are read and screened. On the way out, a record is printed as one table, either straight
// from an answer or after a wait. Bad input raises a usage error before a change is returned, so
// callers can parse first and contact the service afterwards.
std::optional<int64_t> wholeNumberOf(const std::string& v) { return util::decimalInteger<int64_t>(v, true); }


// Zero is a real limit and prints as "0"; an absent value means there is none.
std::string limit(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "no limit"; }

// Whether the text holds the begin line of a PEM block of that label.
bool hasPEMBlock(std::string_view text, std::string_view label) {
    // The label must follow BEGIN directly, so looking for "PUBLIC KEY" does not match a block
    // headed "RSA PUBLIC KEY".
    return text.find("-----BEGIN " + std::string(label) + "-----") != std::string_view::npos;
}

// Whether the text holds the begin line of any private key block (PKCS #8, encrypted, RSA,
// EC, OpenSSH, …).
bool hasPrivateKeyBlock(std::string_view text) {
    // Visits the begin lines one after another, because a private key may stand behind a public
    // one in the same file.
    for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) {
        // 11 is the length of "-----BEGIN ", so the search for the closing dashes starts at the
        // label.
        size_t end = text.find("-----", at + 11);
        // Stopping here misses nothing: a later begin line would itself contain five dashes and
        // would have been found.
        if (end == std::string_view::npos) return false;
        // Comparing the end of the label covers "PRIVATE KEY" as well as "RSA PRIVATE KEY" and
        // "ENCRYPTED PRIVATE KEY".
        if (text.substr(at + 11, end - at - 11).ends_with("PRIVATE KEY")) return true;
    }
    return false;
}

}  // namespace

bool parseOnOff(const std::string& text) {
    std::string v = util::asciiLower(text);
    if (v == "1" || v == "yes" || v == "on" || v == "true") return true;
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
    // Quotes the text as it was given, not the lowercased copy. An empty text ends here too.
    throw Error(util::quote(text) + " is not true or false");
}

std::string supplyChainKeyNames() {
    // Sorts a list of views, which leaves the order of supplyChainKeys itself alone.
    std::vector<std::string_view> keys;
    for (const auto& k : supplyChainKeys) keys.push_back(k.key);
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (auto k : keys) out += (out.empty() ? "" : ", ") + std::string(k);
    return out;
}

api::RegionSupplyChainChange parseSupplyChainSet(const std::vector<std::string>& values) {
    api::RegionSupplyChainChange change;
    for (const auto& item : values) {
        size_t eq = item.find('=');
        // Without "=" the key stays empty and the item fails the check below. Case and outer
        // blanks do not matter, and dashes count as underscores: " Gate-Max-High =3" sets
        // gate_max_high to 3.
        std::string key = eq == std::string::npos ? "" : util::asciiLower(util::trimmed(std::string_view(item).substr(0, eq)));
        std::replace(key.begin(), key.end(), '-', '_');
        auto spec = std::find_if(supplyChainKeys.begin(), supplyChainKeys.end(),
                                 [&](const SupplyChainKey& k) { return k.key == key; });
        // Must come before the value is cut out: npos + 1 wraps to 0, which would make the whole
        // item the value.
        if (eq == std::string::npos || spec == supplyChainKeys.end())
            throw usageErrorf("--set takes KEY=VALUE with one of: {}", supplyChainKeyNames());
        // The split is at the first "=", so further ones stay in the value.
        std::string value = util::trimmed(std::string_view(item).substr(eq + 1));
        Json json;
        switch (spec->kind) {
            case SupplyChainKind::scOnOff:
                try {
                    json = parseOnOff(value);
                } catch (const Error& e) {
                    // parseOnOff knows nothing of the key, so its error is raised again as a usage
                    // error that names the setting.
                    throw usageErrorf("--set {}: {}", key, e.what());
                }
                break;
            case SupplyChainKind::scInt:
                if (auto n = wholeNumberOf(value)) json = *n;
                else throw usageErrorf("--set {}: {} is not a whole number", key, util::quote(value));
                break;
            case SupplyChainKind::scIntOrNone:
                // Null removes the limit and is not the same as 0: gate_max_high= sends null,
                // gate_max_high=0 sends a limit of zero.
                if (value.empty() || util::asciiLower(value) == "none") json = nullptr;
                else if (auto n = wholeNumberOf(value)) json = *n;
                else throw usageErrorf("--set {}: {} is not a whole number (empty: no limit)", key, util::quote(value));
                break;
            case SupplyChainKind::scText:
                // An empty text is sent as an empty string here, while the next kind turns it into
                // null.
                json = value;
                break;
            case SupplyChainKind::scTextOrNull:
                json = value.empty() ? Json(nullptr) : Json(value);
                break;
            case SupplyChainKind::scList:
                // Trusted keys are accepted from files, where readTrustedKeys can check them; from
                // --set this key takes nothing but the empty value that clears it.
                if (key == "caas_trusted_keys" && !value.empty())
                    throw usageError(
                        "--set caas_trusted_keys takes no value (it clears them); --trusted-key FILE adds PEM keys");
                // Starts as an array so that an empty value is sent as [] and clears the list,
                // rather than as null.
                json = Json::array();
                // Splits at commas and drops blank entries. "a, ,b" has size 5: the starts are 0,
                // 2 and 4, giving "a", a blank and "b", and the next start, 6, ends the loop.
                for (size_t start = 0; start <= value.size();) {
                    // Without a further comma, find returns npos; min turns that into the end of
                    // the value.
                    size_t comma = std::min(value.find(',', start), value.size());
                    if (auto t = util::trimmed(std::string_view(value).substr(start, comma - start)); !t.empty())
                        json.push_back(t);
                    start = comma + 1;
                }
                break;
        }
        // A key given twice keeps its last value.
        change[key] = std::move(json);
    }
    return change;
}

// Reads the files in the order given and returns their texts without removing duplicates. One
// unacceptable file throws, so the caller gets either the complete list or nothing.
std::vector<std::string> readTrustedKeys(App& app, const std::vector<std::string>& files) {
    std::vector<std::string> keys;
    for (const auto& f : files) {
        std::string text = readFileArg(app, f, "--trusted-key");
        // A key pair file holds the public key too: refuse it rather than upload its private key.
        if (!hasPEMBlock(text, "PUBLIC KEY") || hasPrivateKeyBlock(text))
            throw usageErrorf("{} is not a PEM public key", f);
        // Stores the text with outer blanks and line ends removed; what lies between is kept as it
        // was read.
        keys.push_back(util::trimmed(text));
    }
    return keys;
}

void printSupplyChain(App& app, const api::RegionSupplyChain& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", output::Dash(s.Region.Name));
        t.KV("SBOM", util::onOff(s.SBOMEnabled));
        // The external-image and rescan settings appear only while scanning is on.
        t.KV("Vulnerability scan", s.ScanEnabled ? fmt::format("on, external images {}, rescan every {}h",
                                                               util::onOff(s.ScanExternalImages), s.RescanIntervalHours)
                                                 : "off");
        std::string db = s.ScannerDBMode;
        // Status and update time describe the copy in the region's registry, which the online mode
        // does without. A mirrored one can read "mirror, <status>, updated <time>, from <source>".
        if (s.ScannerDBMode != "online") {
            db += ", " + scStatus(s.ScannerDBStatus, s.ScannerDBMessage);
            if (!s.ScannerDBUpdatedAt.empty()) db += ", updated " + s.ScannerDBUpdatedAt;
        }
        if (!s.ScannerDBSource.empty()) db += ", from " + s.ScannerDBSource;
        t.KV("Scanner DB", db);
        t.KV("Policy gate", fmt::format("{}: max critical {}, max high {}, only fixable {}, require a scan {}", s.GateMode,
                                        limit(s.GateMaxCritical), limit(s.GateMaxHigh), util::yesNo(s.GateOnlyFixable),
                                        util::yesNo(s.GateRequireScan)));
        std::string signing = util::onOff(s.SigningEnabled) + ", key " + scStatus(s.SigningStatus, s.SigningMessage);
        // Cut for the table view only; the record given to the printer keeps the full fingerprint.
        if (!s.SigningKeyFingerprint.empty()) signing += " " + output::Truncate(s.SigningKeyFingerprint, 24);
        if (s.SigningRetiredKeys && !s.SigningRetiredKeys->empty())
            signing += ", " + countLabel(static_cast<int64_t>(s.SigningRetiredKeys->size()), "retired key");
        t.KV("Signing", signing);
        t.KV("Verify on deploy", util::yesNo(s.VerifyOnDeploy));
        t.KV("Attestations", util::onOff(s.AttestEnabled));
        std::string admission = s.AdmissionMode + ", " + scStatus(s.AdmissionStatus, s.AdmissionMessage);
        if (s.AdmissionRequireSBOM) admission += ", SBOM required";
        // An absent list and an empty one both join to an empty text, and the clause is then left
        // out. The registries below are treated the same way.
        if (std::string ex = s.AdmissionExemptImages ? util::join(*s.AdmissionExemptImages, " ") : "";
            !ex.empty())
            admission += ", exempt: " + ex;
        t.KV("Admission policy", admission);
        std::string caas = s.CaaSPolicy;
        if (std::string regs = s.CaaSAllowedRegistries ? util::join(*s.CaaSAllowedRegistries, " ") : "";
            !regs.empty())
            caas += ", registries: " + regs;
        if (s.CaaSTrustedKeys && !s.CaaSTrustedKeys->empty())
            caas += ", " + countLabel(static_cast<int64_t>(s.CaaSTrustedKeys->size()), "trusted key");
        t.KV("CaaS images", caas);
        t.KV("Data location", output::Dash(s.DataLocation));
        t.KV("You can change it", util::yesNo(s.CanManage));
    });
}

void scResult(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
              const api::RegionSupplyChain& answer, const std::string& part, bool wait, Duration timeout) {
    if (!wait) return printSupplyChain(app, answer);
    // scWait: the printed record shows the state; no line follows a good wait.
    std::string label = part;
    // Only the label loses its underscores, "scanner_db" becoming "scanner db"; the wait below is
    // still given part unchanged.
    std::replace(label.begin(), label.end(), '_', ' ');
    api::WaitOptions opts = app.waitOptions(timeout, label + " of " + region.Name);
    showWaitResult<api::RegionSupplyChain>(
        [&](std::optional<api::RegionSupplyChain>& last) {
            // last is an output: the wait stores the record there, which gives showWaitResult
            // something to print when the wait ends.
            api::WaitRegionSupplyChain(c, ctx, region.ID, region.Name, part, opts, &last);
        },
        nullptr, [&](const api::RegionSupplyChain& s) { printSupplyChain(app, s); });
}

}  // namespace zelk::cmd
