// `zelk regions set`, `rm`, `kubeconfig` and `nodes`: changing a region's status, settings,
// monitoring backends or kubeconfig, removing it, saving its kubeconfig as a private file, and
// choosing the worker nodes its projects run on.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/tables.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct RegionSetOptions {
    std::vector<std::string> set;
    std::string kubeconfig;
};

struct RegionRmOptions {
    bool yes = false;
};

struct RegionKubeconfigOptions {
    std::string file;
    bool stdout_ = false;
    bool force = false;
};

struct RegionNodesSetOptions {
    bool all = false;
    bool yes = false;
};

// The changes one `regions set` asks for, by request.
struct regionChanges {
    std::optional<std::string> status;
    std::map<std::string, Json> settings;
    std::map<std::string, Json> monitoring;
};

std::string settingKey(std::string key) {
    for (auto& ch : key) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch == '-') ch = '_';
    }
    return key;
}

template <size_t N>
bool oneOf(const std::string& v, const char* const (&allowed)[N]) {
    return std::find(std::begin(allowed), std::end(allowed), v) != std::end(allowed);
}

Json textOrNull(const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); }

std::optional<int64_t> wholeNumber(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

const std::string& regionSetKeyList() {
    static const std::string list = [] {
        std::string out;
        for (auto k : regionSetKeys) out += (out.empty() ? "" : ", ") + std::string(k);
        return out;
    }();
    return list;
}

regionChanges classifyRegionSettings(const std::vector<std::string>& items) {
    regionChanges out;
    for (const auto& [rawKey, rawValue] : parseKeyValues("--set", items)) {
        const std::string key = settingKey(rawKey);
        const std::string value(util::trimSpace(rawValue));
        if (key == "status" || key == "region_status") {
            static const char* const statuses[] = {"active", "inactive", "maintenance"};
            if (!oneOf(value, statuses)) throw usageError("--set status must be active, inactive or maintenance");
            out.status = value;
        } else if (key == "request_timeout") {
            auto n = wholeNumber(value);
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
            Json list = Json::array();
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
            out.monitoring[key] = textOrNull(value);
        } else {
            throw usageErrorf("--set takes KEY=VALUE with one of: {}", regionSetKeyList());
        }
    }
    return out;
}

void runRegionSet(std::stop_token ctx, App& app, const RegionSetOptions& o, const std::string& ref) {
    regionChanges ch = classifyRegionSettings(o.set);
    std::optional<std::string> kubeconfig;
    if (!o.kubeconfig.empty()) kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig);
    if (!ch.status && !kubeconfig && ch.settings.empty() && ch.monitoring.empty())
        throw usageError("give at least one --set KEY=VALUE or --kubeconfig FILE");
    auto [c, region] = radmRegion(ctx, app, ref);
    std::optional<api::RegionDetail> held;
    if (ch.status || kubeconfig)
        held = api::UpdateRegion(*c, ctx, region.ID, {.Kubeconfig = kubeconfig, .RegionStatus = ch.status});
    if (!ch.settings.empty()) held = api::UpdateRegionSettings(*c, ctx, region.ID, ch.settings).Region;
    if (!ch.monitoring.empty()) held = api::UpdateRegionMonitoring(*c, ctx, region.ID, ch.monitoring).Region;
    if (!held) held = api::GetRegionDetail(*c, ctx, region.ID);
    app.Progress("Updated region {}.", region.Name);
    app.Printer().Print(*held, [&](output::TableWriter& t) { printRegionDetail(t, *held); });
}

void runRegionRm(std::stop_token ctx, App& app, const RegionRmOptions& o, const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string question = "Remove region " + region.Name + " from Zelk";
    if (region.ProjectCount > 0) question += " (it runs " + countLabel(region.ProjectCount, "project") + ")";
    app.confirm(question, o.yes);
    api::DeleteRegion(*c, ctx, region.ID);
    app.Progress("Removed region {}.", region.Name);
    Json result = {{"region", region.Name}, {"id", region.ID}, {"deleted", true}};
    app.Printer().Print(result, [](output::TableWriter&) {});
}

void runRegionKubeconfig(std::stop_token ctx, App& app, const RegionKubeconfigOptions& o, const std::string& ref) {
    if (o.stdout_ && !o.file.empty()) throw usageError("give -f FILE or --stdout, not both");
    if (o.stdout_ && app.OutputFmt != "table")
        throw usageError("--stdout prints the kubeconfig itself: leave out -o");
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string path = o.file;
    if (!o.stdout_ && path.empty()) {
        // The name comes from the server: it may only ever name a file in this folder.
        if (region.Name.empty() || region.Name.find_first_of("/\\:") != std::string::npos || region.Name == "." ||
            region.Name == "..")
            throw usageErrorf("region name {} cannot name a file here: give -f FILE", util::quote(region.Name));
        path = region.Name + "-kubeconfig.yaml";
    }
    if (!o.stdout_ && !o.force) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::status(path, ec)) && !ec)
            throw usageErrorf("{} exists: --force overwrites it", path);
    }
    std::string bytes = api::RegionKubeconfig(*c, ctx, region.ID);
    if (o.stdout_) {
        app.Out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        app.Out->flush();
        if (!*app.Out) throw Error("write the kubeconfig to stdout");
        return;
    }
    writeSecretFile(path, bytes, o.force);
    app.Progress("Wrote the kubeconfig of {} to {} (mode 0600).", region.Name, path);
    Json result = {{"region", region.Name}, {"file", path}, {"bytes", bytes.size()}};
    app.Printer().Print(result, [](output::TableWriter&) {});
}

void runRegionNodesLs(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    std::vector<api::RegionNode> nodes = api::RegionNodes(*c, ctx, region.ID);
    app.Printer().Print(nodes, [&](output::TableWriter& t) {
        regionNodeRows(t, nodes);
        bool anySelected = std::any_of(nodes.begin(), nodes.end(), [](const auto& n) { return n.IsSelected; });
        if (!nodes.empty() && !anySelected)
            t.Note(std::string("No node is reserved for projects: they run on every schedulable node."));
    });
}

void runRegionNodesSet(std::stop_token ctx, App& app, const RegionNodesSetOptions& o,
                       const std::vector<std::string>& args) {
    std::vector<std::string> named(args.begin() + 1, args.end());
    if (o.all == !named.empty()) throw usageError("give the nodes, or --all for every schedulable node");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    std::vector<api::RegionNode> nodes = api::RegionNodes(*c, ctx, region.ID);
    auto isNamed = [&](const std::string& n) { return std::find(named.begin(), named.end(), n) != named.end(); };
    std::vector<std::string> released;
    for (const auto& n : nodes)
        if (n.IsSelected && (o.all || !isNamed(n.Name))) released.push_back(n.Name);
    for (const auto& want : named)
        if (std::none_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.Name == want; }))
            throw usageErrorf("region {} has no worker node {} (zelk regions nodes {} lists them)", region.Name, want,
                              region.Name);
    if (!released.empty())
        app.confirm("Release " + joinOrDash(released) + " from the projects of " + region.Name, o.yes);
    api::RegionWorkers w = api::SetRegionWorkers(*c, ctx, region.ID, named);
    app.Progress("{}", w.Message);
    app.Printer().Print(w, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Worker nodes", named.empty() ? "every schedulable node" : joinOrDash(named));
        t.KV("Capacity", fmt::format("{}m CPU, {} memory", w.TotalCPUm, rlcMiB(w.TotalMemoryMB)));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionSetCmd(App& app) {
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
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionSet(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().StringArrayVar(&o->set, "set", "", {}, "KEY=VALUE of a setting (repeatable)");
    cmd->Flags().StringVar(&o->kubeconfig, "kubeconfig", "", "", "replace the region's kubeconfig with this file (- for stdin)");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionRmCmd(App& app) {
    auto o = std::make_shared<RegionRmOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rm REGION";
    cmd->Aliases = {"delete", "remove"};
    cmd->Short = "Remove a region from Zelk (regions.manage)";
    cmd->Long =
        "Zelk forgets the cluster and its kubeconfig; what runs in the cluster stays. Uninstall\n"
        "Knative and the region's services first to clean the cluster up.";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionRm(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionKubeconfigCmd(App& app) {
    auto o = std::make_shared<RegionKubeconfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "kubeconfig REGION";
    cmd->Short = "Save the kubeconfig Zelk uses for a region (mode 0600) (regions.manage)";
    cmd->Long =
        "The kubeconfig is a credential: it is written to a file only you can read (mode 0600; by\n"
        "default REGION-kubeconfig.yaml, another with -f FILE; an existing file stays unless\n"
        "--force) and is never shown in zelk's output or trace. --stdout prints it instead, for a\n"
        "pipe.";
    cmd->Example =
        "  zelk regions kubeconfig eu-1\n"
        "  zelk regions kubeconfig eu-1 -f ~/.kube/eu-1.yaml --force\n"
        "  zelk regions kubeconfig eu-1 --stdout | kubectl --kubeconfig /dev/stdin get nodes";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionKubeconfig(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().StringVar(&o->file, "file", "f", "", "file to write (default <region>-kubeconfig.yaml)");
    cmd->Flags().BoolVar(&o->stdout_, "stdout", "", false, "print the kubeconfig to stdout instead of writing a file");
    cmd->Flags().BoolVar(&o->force, "force", "", false, "overwrite an existing file");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionNodesSetCmd(App& app) {
    auto o = std::make_shared<RegionNodesSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set REGION [NODE...]";
    cmd->Short = "Choose the nodes a region's projects run on (regions.manage)";
    cmd->Long =
        "The nodes named are reserved for the region's projects: they get the worker role and a\n"
        "taint only projects tolerate. Nodes left out are released; --all reserves none, so projects\n"
        "run on every schedulable node. The region's capacity follows the selection. Releasing\n"
        "nodes moves the projects running there, so it asks first (--yes skips the question).";
    cmd->Args = cli::MinimumNArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionNodesSet(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->all, "all", "", false, "reserve no node: projects run on every schedulable node");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask before nodes are released");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionNodesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "nodes [REGION]";
    group->Aliases = {"workers"};
    group->Short = "The worker nodes of a region and the ones projects run on";
    group->Long =
        "Lists the worker nodes of the region's cluster (control-plane nodes are left out) with\n"
        "their capacity and whether projects run on them; `zelk regions nodes set` chooses those\n"
        "nodes.";
    group->Args = cli::MaximumNArgs(1);
    auto ls = [&app](cli::Command& c, const std::vector<std::string>& args) { runRegionNodesLs(c.Context(), app, args); };
    group->Run = ls;

    auto list = std::make_unique<cli::Command>();
    list->Use = "ls [REGION]";
    list->Aliases = {"list"};
    list->Short = "List the worker nodes of a region";
    list->Args = cli::MaximumNArgs(1);
    list->Run = ls;
    group->AddCommand(std::move(list));
    group->AddCommand(newRegionNodesSetCmd(app));
    return group;
}

}  // namespace zelk::cmd
