// `zelk regions supply-chain set`: changing supply-chain settings and the trusted CaaS keys.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Turns the repeated --set and --trusted-key flags into one change, sends it in a single update
// and prints the record that comes back. Parsing and the reading of key files happen before the
// region is looked up, so bad input leaves the region as it was. The long help is assembled from a
// table of settings that is kept by hand beside the parser's own key table.
struct RegionSupplyChainSetOptions {
    std::vector<std::string> set;
    std::vector<std::string> trustedKeys;
};

void runSupplyChainSet(std::stop_token ctx, App& app, const RegionSupplyChainSetOptions& o,
                       const std::vector<std::string>& args) {
    api::RegionSupplyChainChange change = parseSupplyChainSet(o.set);
    if (!o.trustedKeys.empty()) {
        // Both spellings write the same entry of the change. Even an empty --set
        // caas_trusted_keys=, which clears the list, conflicts with new keys, because the
        // assignment below would silently replace it.
        if (change.count("caas_trusted_keys"))
            throw usageError("give --trusted-key or --set caas_trusted_keys=, not both");
        // The files given become the complete new list; keys the region already trusts are kept
        // only when they are given again.
        change["caas_trusted_keys"] = readTrustedKeys(app, o.trustedKeys);
    }
    // Tested after the keys are added, so --trusted-key alone is enough for a change.
    if (change.empty()) throw usageError("give at least one --set KEY=VALUE");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionSupplyChain s = api::UpdateRegionSupplyChain(*c, ctx, region.ID, change);
    app.Progress("Updated the supply chain of {}.", region.Name);
    printSupplyChain(app, s);
}

std::string setLongHelp() {
    // Help text only: nothing here is used for parsing or checking. A setting added to
    // supplyChainKeys needs a row here too, or the help will not show it.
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
    // The width 58 covers the two-space indent and the keys. The longest row, with
    // signing_enabled, takes 51 columns and leaves seven blanks; a longer one would not be cut but
    // would push its value to the right.
    for (const auto& [keys, value] : rows) out += fmt::format("{:<58}{}\n", std::string("  ") + keys, value);
    out += "--trusted-key FILE (repeatable, - for stdin) sets the PEM public keys signed CaaS images\n"
           "need. An installed admission policy follows the admission and CaaS settings.";
    return out;
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSupplyChainSetCmd(App& app) {
    // Shared with the handler because the flags keep raw pointers to both vectors.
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
                                "PEM public key file signed CaaS images may be signed with (repeatable; replaces the list)")
        .form = cli::ValueForm::Bytes;
    return set;
}

}  // namespace zelk::cmd
