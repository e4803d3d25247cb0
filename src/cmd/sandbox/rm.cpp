// `zelk sandbox rm`: removing sandboxes by id, or every active one.
#include <set>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct SandboxRmOptions {
    std::vector<std::string> ids;
    bool yes = false;
    bool all = false;
};

constexpr int64_t kRmPage = 200;

void runSandboxRm(std::stop_token ctx, App& app, const SandboxRmOptions& o) {
    if (o.all == !o.ids.empty()) throw usageError("give sandbox ids or --all");
    auto client = app.Client();
    std::vector<std::string> targets = o.ids;
    auto activeIDs = [&](const std::set<std::string>& skip) {
        std::vector<std::string> ids;
        auto [list, page] = api::ListSandboxes(*client, ctx, {.Status = "active", .PerPage = kRmPage});
        for (const auto& s : list)
            if (!skip.count(s.ID)) ids.push_back(api::requireID(s, "sandbox").ID);  // removed by its id
        return ids;
    };
    if (o.all) {
        targets = activeIDs({});
        if (targets.empty()) {
            app.Progress("No active sandboxes.");
            app.Printer().Print(std::vector<api::Sandbox>{}, [](output::TableWriter&) {});
            return;
        }
    }
    app.confirm(fmt::format("Remove {} {}", targets.size(), targets.size() == 1 ? "sandbox" : "sandboxes"),
                o.yes);
    std::vector<api::Sandbox> removed;
    std::set<std::string> done;
    // One listing holds at most a page of sandboxes: with --all, list again after each round
    // until a listing brings no sandbox that was not removed already.
    while (!targets.empty()) {
        for (const auto& id : targets) {
            api::Sandbox s = api::DeleteSandbox(*client, ctx, id);
            if (s.ID.empty()) s.ID = id;
            app.Progress("Removed {}.", id);
            removed.push_back(std::move(s));
            done.insert(id);
        }
        targets = o.all ? activeIDs(done) : std::vector<std::string>{};
    }
    app.Printer().Print(removed, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxRmCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxRmOptions>();
    c->Use = "rm ID...";
    c->Aliases = {"remove", "delete"};
    c->Short = "Remove sandboxes";
    c->Args = cli::ArbitraryArgs();
    c->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    c->Flags().BoolVar(&o->all, "all", "", false, "remove every active sandbox of the organization");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        o->ids = args;
        runSandboxRm(cmd.Context(), app, *o);
    };
    return c;
}

}  // namespace zelk::cmd
