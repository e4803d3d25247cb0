// `zelk regions check`: trying a kubeconfig, the cluster's nodes and StorageClasses and a free
// namespace before `regions create`.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/redis.hpp"
#include "api/regions/registry.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Validates a kubeconfig through the API, gathers the cluster's version, nodes and StorageClasses,
// and reports whether a wanted namespace is free. The command factory binds its flag to a shared
// options object, and the run handler passes that object on when the command executes. Validation
// comes first and ends the run on failure; the later answers collect in one record, which feeds
// both structured output and the table. An existing namespace is raised as an error after the
// report is printed.
struct RegionCheckOptions {
    std::string kubeconfig;
};

// What `regions check` found.
struct regionCheck {
    std::string Version{};
    std::string Namespace{};
    // Unset when no NAME was given, so that "not asked" stays distinct from "asked, and the
    // namespace is free" (false).
    std::optional<bool> NamespaceExists{};
    std::vector<api::RegionNode> Nodes{};
    std::vector<api::StorageClass> StorageClasses{};
};
ZELK_RECORD_DEFINE(regionCheck, F("version", &regionCheck::Version),
                   F("namespace", &regionCheck::Namespace, OmitEmpty),
                   F("namespace_exists", &regionCheck::NamespaceExists, OmitEmpty),
                   F("nodes", &regionCheck::Nodes), F("storage_classes", &regionCheck::StorageClasses))

void runRegionCheck(std::stop_token ctx, App& app, const RegionCheckOptions& o, const std::vector<std::string>& args) {
    std::string kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig);
    auto c = app.Client();
    // An unusable cluster comes back as an ordinary answer with Valid false, not as an exception,
    // so it is turned into a 422 APIError here, before the preview calls.
    api::KubeconfigCheck valid = api::ValidateKubeconfig(*c, ctx, kubeconfig);
    // The platform could not use the kubeconfig: the previews would fail the same way.
    if (!valid.Valid)
        throw api::APIError(422, "POST", "/knative-regions/validate-kubeconfig",
                            "the kubeconfig " + (o.kubeconfig == "-" ? std::string("from stdin") : o.kubeconfig) +
                                " is not usable: Zelk cannot reach a supported cluster with it");
    regionCheck r{.Version = valid.Version};
    r.Nodes = api::PreviewNodes(*c, ctx, kubeconfig);
    r.StorageClasses = api::PreviewStorageClasses(*c, ctx, kubeconfig);
    // NAME is optional; an empty name skips the namespace request and leaves both namespace fields
    // unset.
    const std::string name = radmArg(args);
    if (!name.empty()) {
        r.Namespace = name;
        r.NamespaceExists = api::CheckNamespacePreview(*c, ctx, kubeconfig, name);
    }
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Kubernetes", output::Dash(r.Version));
        // Dereferencing NamespaceExists relies on the same condition that filled it above: a
        // non-empty name. Change the two tests together.
        if (!name.empty())
            t.KV("Namespace " + name, *r.NamespaceExists ? "exists: a region named " + name +
                                                                " cannot be created on this cluster"
                                                          : "free");
        // Joins the names with commas and marks the default class: fast as default plus slow gives
        // "fast (default), slow".
        std::string classes;
        for (const auto& sc : r.StorageClasses)
            classes += (classes.empty() ? "" : ", ") + sc.Name + (sc.IsDefault ? " (default)" : "");
        t.KV("StorageClasses", classes.empty() ? "-" : classes);
        regionNodeRows(t, r.Nodes);
    });
    // Thrown after printing so that the user still gets the nodes and StorageClasses when the name
    // is taken. value_or(false) lets a run without NAME succeed.
    if (r.NamespaceExists.value_or(false))
        throw api::APIError(422, "POST", "/knative-regions/check-namespace-preview",
                            "namespace " + name + " already exists on the cluster");
}

}  // namespace

std::unique_ptr<cli::Command> newRegionCheckCmd(App& app) {
    auto o = std::make_shared<RegionCheckOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "check [NAME] --kubeconfig FILE";
    cmd->Aliases = {"preview"};
    cmd->Short = "Check a cluster before it becomes a region: version, nodes, StorageClasses, namespace";
    cmd->Long =
        "Tries what `zelk regions create` needs: Zelk reaches the cluster with the kubeconfig and its\n"
        "Kubernetes version is supported. It lists the worker nodes (for --node) and the\n"
        "StorageClasses (for a registry volume) and, with NAME, checks that the namespace NAME is\n"
        "free. The exit code is 5 when the kubeconfig does not work or the namespace exists.\n"
        "Needs regions.manage.";
    cmd->Example = "  zelk regions check eu-1 --kubeconfig eu-1.yaml";
    cmd->Args = cli::MaximumNArgs(1);
    // The lambda holds a shared_ptr copy, which keeps the options alive after this function
    // returns; the flag below writes into the same object.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRegionCheck(c.Context(), app, *o, args);
    };
    cmd->Flags().StringVar(&o->kubeconfig, "kubeconfig", "", "", "kubeconfig file of the cluster (- for stdin)")
        .form = cli::ValueForm::Bytes;
    return cmd;
}

}  // namespace zelk::cmd
