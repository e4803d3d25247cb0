// `zelk regions supply-chain`: the settings with their view and `--set` reading, trusted CaaS
// keys, the region's public key, the signing key and the scanner DB; admission and runtime
// images are added from their own file.
#include <algorithm>
#include <charconv>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/regions/addons.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "cmd/tables.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

struct RegionSupplyChainSetOptions {
    std::vector<std::string> set;
    std::vector<std::string> trustedKeys;
};

struct SigningKeyRotateOptions {
    bool wait = false;
    Duration timeout = 10min;
    bool yes = false;
};

struct ScannerDBRefreshOptions {
    bool wait = false;
    Duration timeout = 30min;
};

std::optional<int64_t> wholeNumberOf(const std::string& v) {
    std::string_view s(v);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::string onOff(bool b) { return b ? "on" : "off"; }
std::string yesOrNo(bool b) { return b ? "yes" : "no"; }

std::string spaceJoined(const std::optional<std::vector<std::string>>& items) {
    std::string out;
    if (items)
        for (const auto& i : *items) out += (out.empty() ? "" : " ") + i;
    return out;
}

std::string limit(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "no limit"; }

// Whether the text holds the begin line of a PEM block of that label.
bool hasPEMBlock(std::string_view text, std::string_view label) {
    return text.find("-----BEGIN " + std::string(label) + "-----") != std::string_view::npos;
}

// Whether the text holds the begin line of any private key block (PKCS #8, encrypted, RSA,
// EC, OpenSSH, …).
bool hasPrivateKeyBlock(std::string_view text) {
    for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) {
        size_t end = text.find("-----", at + 11);
        if (end == std::string_view::npos) return false;
        if (text.substr(at + 11, end - at - 11).ends_with("PRIVATE KEY")) return true;
    }
    return false;
}

void runSupplyChainGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printSupplyChain(app, api::GetRegionSupplyChain(*c, ctx, region.ID));
}

void runSupplyChainSet(std::stop_token ctx, App& app, const RegionSupplyChainSetOptions& o,
                       const std::vector<std::string>& args) {
    api::RegionSupplyChainChange change = parseSupplyChainSet(o.set);
    if (!o.trustedKeys.empty()) {
        if (change.count("caas_trusted_keys"))
            throw usageError("give --trusted-key or --set caas_trusted_keys=, not both");
        change["caas_trusted_keys"] = readTrustedKeys(app, o.trustedKeys);
    }
    if (change.empty()) throw usageError("give at least one --set KEY=VALUE");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain s = api::UpdateRegionSupplyChain(*c, ctx, region.ID, change);
    app.Progress("Updated the supply chain of {}.", region.Name);
    printSupplyChain(app, s);
}

void runPublicKey(std::stop_token ctx, App& app, const std::string& file, const std::vector<std::string>& args) {
    if (app.Printer().Machine()) throw usageError("public-key prints the PEM; leave out -o");
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    DownloadOut out(app, file);
    api::Download d{.W = &out.w()};
    api::WriteRegionPublicKey(*c, ctx, region.ID, d);
    out.commit();
    if (!file.empty() && file != "-")
        app.Progress("Public key of {} written to {} ({} bytes).", region.Name, file, d.Bytes);
}

void runSigningKeyRotate(std::stop_token ctx, App& app, const SigningKeyRotateOptions& o,
                         const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain now = api::GetRegionSupplyChain(*c, ctx, region.ID);
    if (!now.SigningKeyFingerprint.empty())
        app.confirm("Rotate the signing key of " + region.Name + ": the current key is retired and its private key is gone",
                    o.yes);
    api::RegionSupplyChain s = api::RotateRegionSigningKey(*c, ctx, region.ID);
    app.Progress("Generating a signing key for {}.", region.Name);
    scResult(ctx, app, *c, region, s, "signing", o.wait, o.timeout);
}

void runForgetRetired(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain now = api::GetRegionSupplyChain(*c, ctx, region.ID);
    size_t n = now.SigningRetiredKeys ? now.SigningRetiredKeys->size() : 0;
    if (n == 0) {
        app.Progress("{} has no retired signing keys.", region.Name);
        return printSupplyChain(app, now);
    }
    app.confirm("Remove the " + countLabel(static_cast<int64_t>(n), "retired signing key") + " of " + region.Name +
                    ": images only they signed no longer verify",
                yes);
    api::RegionSupplyChain s = api::ForgetRetiredSigningKeys(*c, ctx, region.ID);
    app.Progress("Removed the retired signing keys of {}.", region.Name);
    printSupplyChain(app, s);
}

void runScannerDBRefresh(std::stop_token ctx, App& app, const ScannerDBRefreshOptions& o,
                         const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain s = api::RefreshScannerDB(*c, ctx, region.ID);
    app.Progress("Refreshing the scanner DB of {}.", region.Name);
    scResult(ctx, app, *c, region, s, "scanner_db", o.wait, o.timeout);
}

std::string setLongHelp() {
    const std::pair<const char*, const char*> rows[] = {
        {"sbom_enabled, scan_enabled, scan_external_images", "true|false"},
        {"rescan_interval_hours", "0-720 (0: no rescans)"},
        {"scanner_db_mode", "online|mirror|offline"},
        {"scanner_db_source", "an OCI reference (empty: the default)"},
        {"gate_mode", "off|warn|enforce"},
        {"gate_max_critical, gate_max_high", "a number (empty: no limit)"},
        {"gate_only_fixable, gate_require_scan", "true|false"},
        {"signing_enabled, verify_on_deploy, attest_enabled", "true|false"},
        {"admission_mode", "off|warn|enforce"},
        {"admission_require_sbom", "true|false"},
        {"admission_exempt_images, caas_allowed_registries", "comma-separated (empty: none)"},
        {"caas_policy", "any|allowlist|signed"},
        {"caas_trusted_keys=", "clears the trusted keys"},
        {"data_location", "a label such as TR or EU-DE (empty: none)"},
    };
    std::string out = "Change settings with --set KEY=VALUE (repeatable); settings left out are kept.\n";
    for (const auto& [keys, value] : rows) out += fmt::format("{:<58}{}\n", std::string("  ") + keys, value);
    out += "--trusted-key FILE (repeatable, - for stdin) sets the PEM public keys signed CaaS images\n"
           "need. An installed admission policy follows the admission and CaaS settings.";
    return out;
}

}  // namespace

bool parseOnOff(const std::string& text) {
    std::string v = util::asciiLower(text);
    if (v == "1" || v == "yes" || v == "on" || v == "true") return true;
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
    throw Error(util::quote(text) + " is not true or false");
}

std::string supplyChainKeyNames() {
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
        std::string key = eq == std::string::npos ? "" : util::asciiLower(util::trimmed(std::string_view(item).substr(0, eq)));
        std::replace(key.begin(), key.end(), '-', '_');
        auto spec = std::find_if(supplyChainKeys.begin(), supplyChainKeys.end(),
                                 [&](const SupplyChainKey& k) { return k.key == key; });
        if (eq == std::string::npos || spec == supplyChainKeys.end())
            throw usageErrorf("--set takes KEY=VALUE with one of: {}", supplyChainKeyNames());
        std::string value = util::trimmed(std::string_view(item).substr(eq + 1));
        Json json;
        switch (spec->kind) {
            case SupplyChainKind::scOnOff:
                try {
                    json = parseOnOff(value);
                } catch (const Error& e) {
                    throw usageErrorf("--set {}: {}", key, e.what());
                }
                break;
            case SupplyChainKind::scInt:
                if (auto n = wholeNumberOf(value)) json = *n;
                else throw usageErrorf("--set {}: {} is not a whole number", key, util::quote(value));
                break;
            case SupplyChainKind::scIntOrNone:
                if (value.empty() || util::asciiLower(value) == "none") json = nullptr;
                else if (auto n = wholeNumberOf(value)) json = *n;
                else throw usageErrorf("--set {}: {} is not a whole number (empty: no limit)", key, util::quote(value));
                break;
            case SupplyChainKind::scText:
                json = value;
                break;
            case SupplyChainKind::scTextOrNull:
                json = value.empty() ? Json(nullptr) : Json(value);
                break;
            case SupplyChainKind::scList:
                if (key == "caas_trusted_keys" && !value.empty())
                    throw usageError(
                        "--set caas_trusted_keys takes no value (it clears them); --trusted-key FILE adds PEM keys");
                json = Json::array();
                for (size_t start = 0; start <= value.size();) {
                    size_t comma = std::min(value.find(',', start), value.size());
                    if (auto t = util::trimmed(std::string_view(value).substr(start, comma - start)); !t.empty())
                        json.push_back(t);
                    start = comma + 1;
                }
                break;
        }
        change[key] = std::move(json);
    }
    return change;
}

std::vector<std::string> readTrustedKeys(App& app, const std::vector<std::string>& files) {
    std::vector<std::string> keys;
    for (const auto& f : files) {
        std::string text = readFileArg(app, f, "--trusted-key");
        // A key pair file holds the public key too: refuse it rather than upload its private key.
        if (!hasPEMBlock(text, "PUBLIC KEY") || hasPrivateKeyBlock(text))
            throw usageErrorf("{} is not a PEM public key", f);
        keys.push_back(util::trimmed(text));
    }
    return keys;
}

std::string scStatus(const std::string& status, const std::string& message) {
    std::string out = output::Dash(status);
    std::string m = util::trimmed(message);
    if (!m.empty()) out += " (" + output::Truncate(m, 100) + ")";
    return out;
}

void printSupplyChain(App& app, const api::RegionSupplyChain& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", output::Dash(s.Region.Name));
        t.KV("SBOM", onOff(s.SBOMEnabled));
        t.KV("Vulnerability scan", s.ScanEnabled ? fmt::format("on, external images {}, rescan every {}h",
                                                               onOff(s.ScanExternalImages), s.RescanIntervalHours)
                                                 : "off");
        std::string db = s.ScannerDBMode;
        if (s.ScannerDBMode != "online") {
            db += ", " + scStatus(s.ScannerDBStatus, s.ScannerDBMessage);
            if (!s.ScannerDBUpdatedAt.empty()) db += ", updated " + s.ScannerDBUpdatedAt;
        }
        if (!s.ScannerDBSource.empty()) db += ", from " + s.ScannerDBSource;
        t.KV("Scanner DB", db);
        t.KV("Policy gate", fmt::format("{}: max critical {}, max high {}, only fixable {}, require a scan {}", s.GateMode,
                                        limit(s.GateMaxCritical), limit(s.GateMaxHigh), yesOrNo(s.GateOnlyFixable),
                                        yesOrNo(s.GateRequireScan)));
        std::string signing = onOff(s.SigningEnabled) + ", key " + scStatus(s.SigningStatus, s.SigningMessage);
        if (!s.SigningKeyFingerprint.empty()) signing += " " + output::Truncate(s.SigningKeyFingerprint, 24);
        if (s.SigningRetiredKeys && !s.SigningRetiredKeys->empty())
            signing += ", " + countLabel(static_cast<int64_t>(s.SigningRetiredKeys->size()), "retired key");
        t.KV("Signing", signing);
        t.KV("Verify on deploy", yesOrNo(s.VerifyOnDeploy));
        t.KV("Attestations", onOff(s.AttestEnabled));
        std::string admission = s.AdmissionMode + ", " + scStatus(s.AdmissionStatus, s.AdmissionMessage);
        if (s.AdmissionRequireSBOM) admission += ", SBOM required";
        if (std::string ex = spaceJoined(s.AdmissionExemptImages); !ex.empty()) admission += ", exempt: " + ex;
        t.KV("Admission policy", admission);
        std::string caas = s.CaaSPolicy;
        if (std::string regs = spaceJoined(s.CaaSAllowedRegistries); !regs.empty()) caas += ", registries: " + regs;
        if (s.CaaSTrustedKeys && !s.CaaSTrustedKeys->empty())
            caas += ", " + countLabel(static_cast<int64_t>(s.CaaSTrustedKeys->size()), "trusted key");
        t.KV("CaaS images", caas);
        t.KV("Data location", output::Dash(s.DataLocation));
        t.KV("You can change it", yesOrNo(s.CanManage));
    });
}

void scResult(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
              const api::RegionSupplyChain& answer, const std::string& part, bool wait, Duration timeout) {
    if (!wait) return printSupplyChain(app, answer);
    // scWait: the printed record shows the state; no line follows a good wait.
    std::string label = part;
    std::replace(label.begin(), label.end(), '_', ' ');
    api::WaitOptions opts = app.waitOptions(timeout, label + " of " + region.Name);
    showWaitResult<api::RegionSupplyChain>(
        [&](std::optional<api::RegionSupplyChain>& last) {
            api::WaitRegionSupplyChain(c, ctx, region.ID, region.Name, part, opts, &last);
        },
        nullptr, [&](const api::RegionSupplyChain& s) { printSupplyChain(app, s); });
}

std::unique_ptr<cli::Command> newRegionSupplyChainCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "supply-chain [REGION]";
    group->Aliases = {"supplychain"};
    group->Short = "The supply chain of a region: scans, scanner DB, policy gate, signing key, admission";
    group->Long =
        "The supply chain of a region: SBOMs and vulnerability scans of the images it builds and\n"
        "runs, the scanner's vulnerability database, the policy gate for deploys, the image signing\n"
        "key, the admission policy that checks images in the cluster, the policy for CaaS images and\n"
        "the region's data location.\n"
        "\n"
        "Reading needs regions.view, changes\n"
        "regions.supply_chain.manage on a region your organization may change.";
    group->Example =
        "  zelk regions supply-chain eu-1\n"
        "  zelk regions supply-chain set eu-1 --set gate_mode=enforce --set gate_max_critical=0\n"
        "  zelk regions supply-chain signing-key rotate eu-1 --wait\n"
        "  zelk regions supply-chain public-key eu-1 --file cosign.pub";
    group->Args = cli::MaximumNArgs(1);
    auto get = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSupplyChainGet(c.Context(), app, args);
    };
    group->Run = get;

    auto show = std::make_unique<cli::Command>();
    show->Use = "get [REGION]";
    show->Short = "Show the supply-chain settings and state of a region";
    show->Args = cli::MaximumNArgs(1);
    show->Run = get;
    group->AddCommand(std::move(show));

    auto so = std::make_shared<RegionSupplyChainSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION --set KEY=VALUE...";
    set->Short = "Change supply-chain settings of a region";
    set->Long = setLongHelp();
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runSupplyChainSet(c.Context(), app, *so, args);
    };
    set->Flags().StringArrayVar(&so->set, "set", "", {}, "KEY=VALUE of a setting (repeatable)");
    set->Flags().StringArrayVar(&so->trustedKeys, "trusted-key", "", {},
                                "PEM public key file signed CaaS images may be signed with (repeatable; replaces the list)");
    group->AddCommand(std::move(set));

    auto keyFile = std::make_shared<std::string>();
    auto pub = std::make_unique<cli::Command>();
    pub->Use = "public-key [REGION]";
    pub->Short = "Print the public key of the region's signing key (PEM, for cosign verify --key)";
    pub->Args = cli::MaximumNArgs(1);
    pub->Run = [&app, keyFile](cli::Command& c, const std::vector<std::string>& args) {
        runPublicKey(c.Context(), app, *keyFile, args);
    };
    pub->Flags().StringVar(keyFile.get(), "file", "", "", "write the key to this file (default: stdout)");
    group->AddCommand(std::move(pub));

    auto signing = std::make_unique<cli::Command>();
    signing->Use = "signing-key";
    signing->Short = "Generate or rotate the region's signing key, or remove retired keys";

    auto ro = std::make_shared<SigningKeyRotateOptions>();
    auto rotate = std::make_unique<cli::Command>();
    rotate->Use = "rotate REGION";
    rotate->Aliases = {"generate"};
    rotate->Short = "Generate the signing key, or a new one (the current key is retired)";
    rotate->Long =
        "Generates the region's cosign signing key in the cluster, or rotates it: the new key signs\n"
        "the versions built from then on, and the current one is retired. Images a retired key\n"
        "signed still verify while it is listed (forget-retired removes retired keys). Rotating\n"
        "asks first (--yes skips the question). The key is generated in the background; --wait\n"
        "waits for it (exit code 6 when it fails).";
    rotate->Args = cli::ExactArgs(1);
    rotate->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runSigningKeyRotate(c.Context(), app, *ro, args);
    };
    rotate->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the key is ready (exit code 6 when it fails)");
    rotate->Flags().DurationVar(&ro->timeout, "timeout", "", 10min, "how long --wait waits");
    rotate->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask before a rotation");
    signing->AddCommand(std::move(rotate));

    auto forgetYes = std::make_shared<bool>(false);
    auto forget = std::make_unique<cli::Command>();
    forget->Use = "forget-retired REGION";
    forget->Short = "Remove the retired signing keys: images only they signed no longer verify";
    forget->Args = cli::ExactArgs(1);
    forget->Run = [&app, forgetYes](cli::Command& c, const std::vector<std::string>& args) {
        runForgetRetired(c.Context(), app, *forgetYes, args);
    };
    forget->Flags().BoolVar(forgetYes.get(), "yes", "y", false, "do not ask for confirmation");
    signing->AddCommand(std::move(forget));
    group->AddCommand(std::move(signing));

    auto scanner = std::make_unique<cli::Command>();
    scanner->Use = "scanner-db";
    scanner->Short = "The scanner's vulnerability DB in the region's registry (mirror and offline modes)";
    auto fo = std::make_shared<ScannerDBRefreshOptions>();
    auto refresh = std::make_unique<cli::Command>();
    refresh->Use = "refresh REGION";
    refresh->Short = "Copy the vulnerability DB into the region's registry now";
    refresh->Long =
        "Copies the scanner's vulnerability database into the region's registry. It applies to the\n"
        "modes mirror and offline and needs a region with a registry. The copy runs in the\n"
        "background; --wait waits for it (exit code 6 when it fails).";
    refresh->Args = cli::ExactArgs(1);
    refresh->Run = [&app, fo](cli::Command& c, const std::vector<std::string>& args) {
        runScannerDBRefresh(c.Context(), app, *fo, args);
    };
    refresh->Flags().BoolVar(&fo->wait, "wait", "", false, "wait until the copy finished (exit code 6 when it fails)");
    refresh->Flags().DurationVar(&fo->timeout, "timeout", "", 30min, "how long --wait waits");
    scanner->AddCommand(std::move(refresh));
    group->AddCommand(std::move(scanner));

    group->AddCommand(newSupplyChainAdmissionCmd(app));
    group->AddCommand(newSupplyChainRuntimeImagesCmd(app));
    return group;
}

}  // namespace zelk::cmd
