// `zelk sandbox kill`: a signal sent to a background process of a sandbox.
#include <algorithm>

#include "api/client.hpp"
#include "api/sandbox/sandbox_processes.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Sends a signal to a background process of a sandbox. newSandboxKillCmd reads --signal into the
// shared options, and runSandboxKill normalises the name, checks it against api::processSignals()
// and calls the API. The flag's help and the usage error both take their list from signalNames, so
// they agree with the check.
std::string signalNames() { return fmt::format("{}", fmt::join(api::processSignals(), ", ")); }

struct SandboxKillOptions {
    std::string signal = "TERM";
};

void runSandboxKill(std::stop_token ctx, App& app, const SandboxKillOptions& o, const std::string& id,
                    const std::string& process) {
    std::string name = util::asciiUpper(o.signal);
    // Either spelling in any case is accepted: sigterm becomes SIGTERM and then TERM, and plain
    // term gives TERM as well.
    if (name.rfind("SIG", 0) == 0) name = name.substr(3);
    const auto& names = api::processSignals();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw usageErrorf("--signal must be one of {}", signalNames());
    auto client = app.Client();
    api::SandboxProcess p = api::KillSandboxProcess(*client, ctx, id, process, name);
    // The status is the one in the API's answer to the signal; a process that takes time to stop
    // can change state afterwards.
    app.Progress("Sent {} to {}; it is {}.", name, p.ID, p.Status);
    app.Printer().Print(p, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxKillCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxKillOptions>();
    c->Use = "kill ID PROCESS";
    c->Short = "Send a signal to a background process (default TERM)";
    c->Args = cli::ExactArgs(2);
    c->Flags().StringVar(&o->signal, "signal", "s", "TERM", "signal: " + signalNames());
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxKill(cmd.Context(), app, *o, args[0], args[1]);
    };
    return c;
}

}  // namespace zelk::cmd
