// `zelk sandbox network`: the network of one sandbox, shown or replaced.
#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Shows the network of one sandbox, after replacing it if a flag asks for that. runSandboxNetwork
// either sends a new egress list or only fetches the sandbox; both branches fill the same record,
// so one piece of code prints the result. The output is the network part alone, not the whole
// sandbox.
struct SandboxNetworkOptions {
    std::vector<std::string> allow;
    bool none = false;
};

void runSandboxNetwork(std::stop_token ctx, App& app, const SandboxNetworkOptions& o, const std::string& id) {
    // The two flags contradict each other, so the pair is refused before a client is made.
    if (o.none && !o.allow.empty()) throw usageError("give --allow or --none, not both");
    auto client = app.Client();
    api::Sandbox s;
    if (o.none || !o.allow.empty()) {
        // The list sent replaces the old one as a whole: two --allow flags send two entries, and
        // --none sends an empty list. Entries that should stay must be given again.
        s = api::SetSandboxNetwork(*client, ctx, id, o.none ? std::vector<std::string>{} : o.allow);
        app.Progress("Sandbox {}: network {}.", s.ID, util::joinOr(s.Network.EgressAllow, ", ", "none"));
    } else {
        s = api::GetSandbox(*client, ctx, id);
    }
    // A reference into s, which has to stay alive until Print has returned.
    const auto& n = s.Network;
    app.Printer().Print(n, [&](output::TableWriter& t) {
        t.Header("MODE", "EGRESS ALLOWED");
        // An empty mode and an empty egress list are both shown as the word none, so neither cell
        // is left blank.
        t.Row(n.Mode.empty() ? "none" : n.Mode, util::joinOr(n.EgressAllow, ", ", "none"));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxNetworkCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxNetworkOptions>();
    c->Use = "network ID";
    c->Short = "Show or replace the network of a sandbox (egress allowlist or none)";
    c->Long =
        "Without flags, show the network of a sandbox. --allow HOST[:PORT] (repeatable) replaces its\n"
        "egress allowlist: addresses, CIDRs or host names, each with an optional port; host names are\n"
        "resolved again. --none takes the network away. The change applies to the running sandbox at\n"
        "once.";
    c->Example =
        "  zelk sandbox network $SBX\n"
        "  zelk sandbox network $SBX --allow pypi.org:443 --allow files.pythonhosted.org:443\n"
        "  zelk sandbox network $SBX --none";
    c->Args = cli::ExactArgs(1);
    c->Flags().StringSliceVar(&o->allow, "allow", "", {},
                              "allow egress to an address, CIDR or host name with optional port (repeatable; "
                              "replaces the list)");
    c->Flags().BoolVar(&o->none, "none", "", false, "no network");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxNetwork(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
