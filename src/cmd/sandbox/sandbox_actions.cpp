// `zelk sandbox pause`, `resume`, `extend` and `keepalive`: one action on a running sandbox each.
#include <functional>

#include "api/client.hpp"
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using SandboxCall = std::function<api::Sandbox(const api::Client&, std::stop_token, const std::string&)>;

std::unique_ptr<cli::Command> sandboxActionCmd(App& app, const std::string& word, const std::string& shortHelp,
                                               SandboxCall call, const std::string& done) {
    auto c = std::make_unique<cli::Command>();
    c->Use = word + " ID";
    c->Short = shortHelp;
    c->Args = cli::ExactArgs(1);
    c->Run = [&app, call, done](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        api::Sandbox s = call(*client, cmd.Context(), args[0]);
        app.Progress("Sandbox {} {} (status {}).", s.ID, done, s.Status);
        app.Printer().Print(s, [](output::TableWriter&) {});
    };
    return c;
}

struct SandboxExtendOptions {
    Duration ttl{0};
};

void runSandboxExtend(std::stop_token ctx, App& app, const SandboxExtendOptions& o, const std::string& id) {
    int64_t seconds = ceilSeconds(o.ttl);
    if (seconds < 10) throw usageError("--ttl must be at least 10s");
    auto client = app.Client();
    api::Sandbox s = api::ExtendSandbox(*client, ctx, id, seconds);
    app.Progress("Sandbox {} ends at {}.", s.ID, util::trimSpace(s.ExpiresAt).empty() ? "-" : s.ExpiresAt);
    app.Printer().Print(s, [](output::TableWriter&) {});
}

}  // namespace

std::vector<std::unique_ptr<cli::Command>> sandboxActionCmds(App& app) {
    std::vector<std::unique_ptr<cli::Command>> out;
    auto pause = sandboxActionCmd(app, "pause", "Pause a running sandbox (its processes are frozen)",
                                  api::PauseSandbox, "paused");
    pause->Long =
        "Freeze every process of a running sandbox. A paused sandbox runs no commands and keeps its\n"
        "files and memory; its TTL keeps counting. `zelk sandbox resume` lets it run again.";
    out.push_back(std::move(pause));
    out.push_back(sandboxActionCmd(app, "resume", "Resume a paused sandbox", api::ResumeSandbox, "resumed"));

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
    extend->Flags().MarkRequired("ttl");
    extend->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxExtend(cmd.Context(), app, *o, args[0]);
    };
    out.push_back(std::move(extend));

    out.push_back(sandboxActionCmd(app, "keepalive", "Reset the idle timer of a sandbox", api::KeepaliveSandbox,
                                   "kept alive"));
    return out;
}

}  // namespace zelk::cmd
