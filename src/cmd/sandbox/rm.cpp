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
// Safety limit on pages, in case a server keeps announcing sandboxes page after page.
constexpr int64_t kRmMaxPages = 1000;

// Every active sandbox, listed page by page before anything is removed, so the question counts
// exactly what goes, and a pool that refills meanwhile never keeps the command going. The first
// request is the one listing of a page; later pages ask for their number. The list ends with a
// page short of a whole one, with the total the server announced, or with a page that brings
// no sandbox not listed already (a server that ignores the page number).
std::vector<std::string> activeSandboxes(std::stop_token ctx, const api::Client& client) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (int64_t page = 1; page <= kRmMaxPages; page++) {
        auto [list, meta] = api::ListSandboxes(client, ctx,
                                               {.Status = "active", .Page = page > 1 ? page : 0, .PerPage = kRmPage});
        size_t fresh = 0;
        for (const auto& s : list) {
            const std::string& id = api::requireID(s, "sandbox").ID;  // removed by its id
            if (seen.insert(id).second) {
                ids.push_back(id);
                fresh++;
            }
        }
        if (static_cast<int64_t>(list.size()) < kRmPage || fresh == 0 ||
            (meta.Total > 0 && static_cast<int64_t>(ids.size()) >= meta.Total))
            return ids;
    }
    throw Error(fmt::format("list GET /sandboxes: the active sandboxes run past {} pages of {}, the most this "
                            "client reads; nothing was removed",
                            kRmMaxPages, kRmPage));
}

void runSandboxRm(std::stop_token ctx, App& app, const SandboxRmOptions& o) {
    if (o.all == !o.ids.empty()) throw usageError("give sandbox ids or --all");
    auto client = app.Client();
    std::vector<std::string> targets = o.all ? activeSandboxes(ctx, *client) : o.ids;
    if (o.all && targets.empty()) {
        app.Progress("No active sandboxes.");
        app.Printer().Print(std::vector<api::Sandbox>{}, [](output::TableWriter&) {});
        return;
    }
    app.confirm(fmt::format("Remove {} {}", targets.size(), targets.size() == 1 ? "sandbox" : "sandboxes"),
                o.yes);
    std::vector<api::Sandbox> removed;
    for (const auto& id : targets) {
        api::Sandbox s = api::DeleteSandbox(*client, ctx, id);
        if (s.ID.empty()) s.ID = id;
        app.Progress("Removed {}.", id);
        removed.push_back(std::move(s));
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
