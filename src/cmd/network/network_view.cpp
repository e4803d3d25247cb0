// The view of a project's network that show and set print.
#include <fmt/ranges.h>

#include "api/network/network.hpp"
#include "cmd/app/app.hpp"
#include "cmd/network/network.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {


// Draws a project's network as key and value lines, and hands the same Network to the Printer for
// its other formats. Lines that depend on state are the ranges, shown in allowlist mode, and the
// audit note, shown when Enforced is present and false; an absent Enforced adds no note.
void networkTable(output::TableWriter& t, const api::Network& n) {
    t.KV("Access", n.AccessMode);
    if (n.AccessMode == "allowlist") t.KV("Allowed ranges", util::join(n.AllowedCIDRs, ", "));
    t.KV("Internal name", n.InternalName);
    t.KV("Internal URL", n.InternalURL);
    std::vector<std::string> callers;
    for (const auto& c : n.Callers) callers.push_back(c.Caller);
    // An empty list is spelled out, because a blank value would not tell that the project can
    // still call itself.
    t.KV("Allowed callers", callers.empty() ? "(none: the project calls itself only)" : util::join(callers, ", "));
    if (n.Enforced.has_value() && !*n.Enforced)
        t.Note("An operator set the region to audit the internal network: calls the allow list refuses are "
               "admitted and logged.");
    t.Note("A project's own pods are known by their address; a caller elsewhere sends the project's {} in the {} "
           "header.",
           n.TokenEnv, n.TokenHeader);
}

}  // namespace

void printNetwork(App& app, const api::Network& n) {
    app.Printer().Print(n, [&](output::TableWriter& t) { networkTable(t, n); });
}

}  // namespace zelk::cmd
