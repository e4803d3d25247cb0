// `zelk network set`: the project's access mode, public, allowlist (with its ranges) or
// internal.
#include "api/client.hpp"
#include "api/network/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/network/network.hpp"

namespace zelk::cmd {

namespace {

// Changes a project's access mode and prints the resulting network. The flags are parsed into this
// struct, which the command and its handler share, and runNetworkSet checks them before it
// resolves the project. It then sends the mode and the ranges together and shows the state the
// server answered with, through the view that show also uses.
struct NetworkSetOptions {
    std::string access;
    std::vector<std::string> allowCIDRs;
};

void runNetworkSet(std::stop_token ctx, App& app, const NetworkSetOptions& o) {
    // The mode is checked as typed: the server knows only the lower-case words.
    if (o.access == "allowlist") {
        // The ranges and the mode must fit each other in both directions: allowlist without a
        // range is refused here, and a range with public or internal is refused below instead of
        // being dropped.
        if (o.allowCIDRs.empty()) throw usageError("--access allowlist needs at least one --allow-cidr");
    } else if (o.access == "public" || o.access == "internal") {
        if (!o.allowCIDRs.empty()) throw usageError("--allow-cidr applies to --access allowlist");
    } else {
        throw usageError("--access is public, allowlist or internal");
    }
    auto [c, p] = app.Project(ctx);
    api::Network n = api::SetNetwork(*c, ctx, p.ID, o.access, o.allowCIDRs);
    app.Progress("Access mode of {}: {}", p.Name, n.AccessMode);
    printNetwork(app, n);
}

}  // namespace

std::unique_ptr<cli::Command> newNetworkSetCmd(App& app) {
    auto o = std::make_shared<NetworkSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Set the access mode: public, allowlist (with --allow-cidr) or internal";
    set->Args = cli::NoArgs();
    set->Flags().StringVar(&o->access, "access", "", "", "public, allowlist or internal");
    set->Flags().StringArrayVar(&o->allowCIDRs, "allow-cidr", "", {},
                                "an IP address or CIDR range the public URL answers (repeatable)");
    set->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runNetworkSet(c.Context(), app, *o); };
    return set;
}

}  // namespace zelk::cmd
