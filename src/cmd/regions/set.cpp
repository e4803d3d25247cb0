// `zelk regions set`: changing a region's status, settings, monitoring backends or kubeconfig.
#include <algorithm>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

// Turns the --set items and the optional kubeconfig of `zelk regions set` into up to three update
// requests on one region. newRegionSetCmd binds the flags to a shared options object; runRegionSet
// lets classifyRegionSettings check the items and sort them by request, then resolves the region
// and sends the groups in a fixed order. All input is checked, and the kubeconfig read, before the
// first request goes out, so a bad value changes nothing. The groups travel as separate requests,
// one after another.
struct RegionSetOptions {
    std::vector<std::string> set;
    std::string kubeconfig;
};

// The changes one `regions set` asks for, by request.
struct regionChanges {
    // Empty means that no status was given. A status goes out in the same request as the
    // kubeconfig, not with the settings below.
    std::optional<std::string> status;
    // Keyed by the normalized name. A JSON null is itself a change, the emptied value, while an
    // absent key leaves its setting alone.
    std::map<std::string, Json> settings;
    std::map<std::string, Json> monitoring;
};

// Lowercases the key and turns dashes into underscores, so Request-Timeout and request_timeout are
// the same setting. The key comparisons in classifyRegionSettings rely on this form.
std::string settingKey(const std::string& given) {
    std::string key = util::asciiLower(given);
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

// Taking the array by reference keeps its length in the type, so the lists need no terminator.
// Each entry is compared with v by content, and case counts: active passes, Active does not,
// although keys may be written in either case.
template <size_t N>
bool oneOf(const std::string& v, const char* const (&allowed)[N]) {
    return std::find(std::begin(allowed), std::end(allowed), v) != std::end(allowed);
}

// Clearing a text setting is sent as JSON null, not as an empty string.
Json textOrNull(const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); }

std::optional<int64_t> wholeNumber(std::string_view s) { return util::decimalInteger<int64_t>(s, true); }

const std::string& regionSetKeyList() {
    // Joined on the first call and kept for the rest of the process, which is why a reference can
    // be returned.
    static const std::string list = [] {
        std::string out;
        for (auto k : regionSetKeys) out += (out.empty() ? "" : ", ") + std::string(k);
        return out;
    }();
    return list;
}

// Normalizes each key, trims each value, then lets the key pick the check and the group. The first
// bad item throws, so the caller gets either the complete set of changes or none.
regionChanges classifyRegionSettings(const std::vector<std::string>& items) {
    regionChanges out;
    for (const auto& [rawKey, rawValue] : parseKeyValues("--set", items)) {
        const std::string key = settingKey(rawKey);
        const std::string value(util::trimSpace(rawValue));
        if (key == "status" || key == "region_status") {
            static const char* const statuses[] = {"active", "inactive", "maintenance"};
            if (!oneOf(value, statuses)) throw usageError("--set status must be active, inactive or maintenance");
            // Both spellings of the key write this one field, so if both are given the one visited
            // later wins.
            out.status = value;
        } else if (key == "request_timeout") {
            auto n = wholeNumber(value);
            // The test for a missing number comes first because *n may be read only when parsing
            // succeeded. Both limits are included: 1 and 3600 pass, 0 and 3601 do not.
            if (!n || *n < 1 || *n > 3600)
                throw usageError("--set request_timeout must be a number of seconds between 1 and 3600");
            out.settings[key] = *n;
        } else if (key == "internal_auth") {
            static const char* const modes[] = {"enforce", "audit"};
            if (!oneOf(value, modes)) throw usageError("--set internal_auth must be enforce or audit");
            out.settings[key] = value;
        } else if (key == "cert_manager_issuer_mode") {
            static const char* const modes[] = {"auto", "acme", "ca"};
            if (!oneOf(value, modes)) throw usageError("--set cert_manager_issuer_mode must be auto, acme or ca");
            out.settings[key] = value;
        } else if (key == "ingress_trusted_ips") {
            // Stays an empty array when the value is empty, unlike the text settings, which become
            // null.
            Json list = Json::array();
            // Splits at commas and drops blank parts. For "a,,b" start takes the values 0, 2 and
            // 3, giving a, a blank and b; the last search finds no comma, so min cuts at the size,
            // 4, and start becomes 5, which ends the loop. Without min, the npos result would wrap
            // start back to 0 and the loop would never end.
            for (size_t start = 0; start <= value.size();) {
                size_t comma = std::min(value.find(',', start), value.size());
                if (auto p = util::trimSpace(std::string_view(value).substr(start, comma - start)); !p.empty())
                    list.push_back(std::string(p));
                start = comma + 1;
            }
            out.settings[key] = list;
        } else if (key == "agent_ws_url" || key == "cert_manager_cluster_issuer" || key == "cert_manager_acme_email") {
            out.settings[key] = textOrNull(value);
        } else if (std::find(regionMonitoringKeys.begin(), regionMonitoringKeys.end(), key) !=
                   regionMonitoringKeys.end()) {
            // Kept apart from the settings because these keys have their own request.
            out.monitoring[key] = textOrNull(value);
        } else {
            // The branches above decide what is accepted, while this message lists regionSetKeys,
            // so a new key belongs in both.
            throw usageErrorf("--set takes KEY=VALUE with one of: {}", regionSetKeyList());
        }
    }
    return out;
}

void runRegionSet(std::stop_token ctx, App& app, const RegionSetOptions& o, const std::string& ref) {
    regionChanges ch = classifyRegionSettings(o.set);
    std::optional<std::string> kubeconfig;
    if (!o.kubeconfig.empty()) kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig);
    // Guarantees that at least one of the requests below is sent.
    if (!ch.status && !kubeconfig && ch.settings.empty() && ch.monitoring.empty())
        throw usageError("give at least one --set KEY=VALUE or --kubeconfig FILE");
    auto [c, region] = radmRegion(ctx, app, ref);
    // Each answer replaces the one before, so the output shows the region as the last request
    // returned it.
    std::optional<api::RegionDetail> held;
    // Status and kubeconfig share one request; the one not given is passed as an empty optional.
    if (ch.status || kubeconfig)
        held = api::UpdateRegion(*c, ctx, region.ID, {.Kubeconfig = kubeconfig, .RegionStatus = ch.status});
    if (!ch.settings.empty()) held = api::UpdateRegionSettings(*c, ctx, region.ID, ch.settings).Region;
    if (!ch.monitoring.empty()) held = api::UpdateRegionMonitoring(*c, ctx, region.ID, ch.monitoring).Region;
    // Fetches the region if the last answer left held empty, so that the dereferences below are
    // valid.
    if (!held) held = api::GetRegionDetail(*c, ctx, region.ID);
    app.Progress("Updated region {}.", region.Name);
    app.Printer().Print(*held, [&](output::TableWriter& t) { printRegionDetail(t, *held); });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSetCmd(App& app) {
    // The flags keep pointers into this object after the function returns; the copy of the
    // shared_ptr in Run keeps it alive as long as the command.
    auto o = std::make_shared<RegionSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set REGION --set KEY=VALUE... [--kubeconfig FILE]";
    cmd->Short = "Change a region's status, settings or kubeconfig (regions.manage)";
    cmd->Long =
        "Changes what --set names; settings left out do not change. The keys:\n"
        "  status                       active, inactive (takes no new deploys) or maintenance\n"
        "  request_timeout              the longest request of a function, 1 to 3600 seconds; the\n"
        "                               region's Traefik and Knative follow it\n"
        "  agent_ws_url                 Zelk's address as the region's agents reach it (a wss:// URL;\n"
        "                               empty: the console URL); the agent is deployed again\n"
        "  cert_manager_cluster_issuer  a ClusterIssuer of yours for custom-domain certificates\n"
        "                               (empty: Zelk's default issuer, zelk regions cert-manager)\n"
        "  cert_manager_issuer_mode     Zelk's default issuer: auto (Let's Encrypt where the region is\n"
        "                               reachable from the internet, else the region CA), acme or ca\n"
        "  cert_manager_acme_email      the ACME account e-mail of that issuer (empty: Zelk's)\n"
        "  ingress_trusted_ips          addresses or CIDRs of a load balancer in front of the region's\n"
        "                               Traefik, comma-separated (empty: trust nobody)\n"
        "  internal_auth                enforce (the default): the internal network refuses calls the\n"
        "                               callee's allow list does not admit; audit admits and logs them\n"
        "  prometheus_url               an existing in-cluster Prometheus (a Service URL with namespace\n"
        "                               and port); empty: Zelk's own again, installed when the region's\n"
        "                               Serving is ready\n"
        "  loki_url                     the same for Loki\n"
        "  loki_org_id                  the tenant (X-Scope-OrgID) of an existing multi-tenant Loki\n"
        "\n"
        "--kubeconfig FILE (or - for stdin) replaces the kubeconfig Zelk uses for the cluster, after\n"
        "a credential rotation; it has to reach the same cluster.";
    cmd->Example =
        "  zelk regions set eu-1 --set status=maintenance\n"
        "  zelk regions set eu-1 --set request_timeout=900 --set ingress_trusted_ips=10.0.0.0/8,192.0.2.7\n"
        "  zelk regions set eu-1 --set internal_auth=audit\n"
        "  zelk regions set eu-1 --kubeconfig rotated.yaml";
    // Run reads args[0] without a check and depends on this.
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionSet(c.Context(), app, *o, args[0]);
    };
    // Each item has to arrive whole, commas included, because ingress_trusted_ips is split only in
    // classifyRegionSettings.
    cmd->Flags().StringArrayVar(&o->set, "set", "", {}, "KEY=VALUE of a setting (repeatable)");
    cmd->Flags().StringVar(&o->kubeconfig, "kubeconfig", "", "", "replace the region's kubeconfig with this file (- for stdin)")
        .form = cli::ValueForm::Bytes;
    return cmd;
}

}  // namespace zelk::cmd
