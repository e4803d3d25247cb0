// `zelk sandbox extend`: a new end for a sandbox, --ttl from now.
#include "api/client.hpp"
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Sets a sandbox to end --ttl from now: newSandboxExtendCmd parses the flag into these options,
// and runSandboxExtend checks the length, calls the API and reports the new end.
struct SandboxExtendOptions {
    Duration ttl{0};
};

void runSandboxExtend(std::stop_token ctx, App& app, const SandboxExtendOptions& o, const std::string& id) {
    int64_t seconds = ceilSeconds(o.ttl);
    // The check is made on the number that is sent, and before the client is asked for, so --ttl
    // 5s ends as a usage error without a request.
    if (seconds < 10) throw usageError("--ttl must be at least 10s");
    auto client = app.Client();
    api::Sandbox s = api::ExtendSandbox(*client, ctx, id, seconds);
    // The end comes from the API's answer and is not worked out from --ttl, since the region's
    // maximum can make it earlier. A blank value shows as a dash.
    app.Progress("Sandbox {} ends at {}.", s.ID, util::trimSpace(s.ExpiresAt).empty() ? "-" : s.ExpiresAt);
    app.Printer().Print(s, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxExtendCmd(App& app) {
    auto extend = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxExtendOptions>();
    extend->Use = "extend ID";
    extend->Aliases = {"timeout"};
    extend->Short = "Set a sandbox to end a given time from now (--ttl)";
    extend->Long =
        "Set the remaining lifetime of a sandbox: it ends --ttl from now. The region's maximum TTL,\n"
        "counted from the sandbox's start, still applies.";
    extend->Example = "  zelk sandbox extend $SBX --ttl 30m";
    extend->Args = cli::ExactArgs(1);
    extend->Flags().DurationVar(&o->ttl, "ttl", "", Duration::zero(), "how long the sandbox may live from now (at least 10s)");
    // The default of zero would fail the 10 second check anyway; marking the flag required reports
    // it as missing instead.
    extend->Flags().MarkRequired("ttl");
    extend->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxExtend(cmd.Context(), app, *o, args[0]);
    };
    return extend;
}

}  // namespace zelk::cmd
