// `zelk sandbox pools`: warm pools, listed, created, changed and removed.
#include "api/client.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Manages warm pools through a command group with ls, create, update and rm. Each subcommand has
// its own option object, shared between its flags and its Run function, which hands the values to
// a run function or, for listing, calls the API directly. Flag checks come before the client is
// made. Lists and single pools share the row layout of poolRows, where a blank last error becomes
// a dash and a longer one is cut with a limit of 40.
void poolRows(output::TableWriter& t, const std::vector<api::SandboxPool>& list) {
    t.Header("ID", "REGION", "RUNTIME", "CLASS", "SIZE", "WARM", "STARTING", "HITS", "MISSES", "ENABLED", "ERROR");
    for (const auto& p : list) {
        std::string runtime = p.Runtime;
        if (!p.RuntimeVersion.empty()) runtime += " " + p.RuntimeVersion;
        std::string err = util::trimSpace(p.LastError).empty() ? "-" : output::Truncate(p.LastError, 40);
        t.Row(p.ID, sbxRegionCell(p.RegionName()), runtime, output::Dash(p.SandboxClass), std::to_string(p.Size),
              std::to_string(p.Warm), std::to_string(p.Starting), std::to_string(p.Hits), std::to_string(p.Misses),
              p.IsEnabled ? "yes" : "", err);
    }
}

void printPools(App& app, const std::vector<api::SandboxPool>& list) {
    app.Printer().Print(list, [&](output::TableWriter& t) { poolRows(t, list); });
}

// Machine output gets the pool itself, not a list of one. Only the table side wraps it in a
// temporary vector, so that it can use the same columns as a listing.
void printPool(App& app, const api::SandboxPool& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) { poolRows(t, {p}); });
}

struct PoolCreateOptions {
    api::CreateSandboxPoolInput in;
};

// Takes the input that the flags filled in directly. Region and runtime are the required fields; a
// size of 0 is accepted and only a negative one is refused.
void runPoolCreate(std::stop_token ctx, App& app, const api::CreateSandboxPoolInput& in) {
    if (in.Region.empty() || in.Runtime.empty()) throw usageError("--region and --runtime are required");
    if (in.Size < 0) throw usageError("--size must not be negative");
    auto client = app.Client();
    // The create call is handed over as a callback, together with the command that lists pools, so
    // madeOnce surrounds the request and p exists only once it has returned a pool.
    auto p = madeOnce(app, {"pool", "created", {"zelk", "sandbox", "pools", "ls"}},
                      [&] { return api::CreateSandboxPool(*client, ctx, in); });
    // A warm pool runs (and costs) until removed: printed, or named where the print fails.
    KeptOnServer kept(app, {"pool", p.ID, {"zelk", "sandbox", "pools", "rm", outside(p.ID), "--yes"}});
    // From here on the pool exists on the server. kept is set up before this message and the
    // print, so that a failure in either happens while the pool's id and its rm command are
    // already recorded.
    app.Progress("Created pool {} ({} sandboxes of {} in {}).", p.ID, p.Size, p.Runtime, sbxRegionCell(p.RegionName()));
    kept.print([&] { printPool(app, p); });
}

// The size of 0 here is only a start value and doesn't mean "not given"; runPoolUpdate asks the
// flag set about that.
struct PoolUpdateOptions {
    int64_t size = 0;
    bool enable = false, disable = false;
};

void runPoolUpdate(std::stop_token ctx, App& app, cli::Command& c, const PoolUpdateOptions& o,
                   const std::string& id) {
    if (o.enable && o.disable) throw usageError("give --enable or --disable, not both");
    api::UpdateSandboxPoolInput in;
    // Changed is needed because 0 is both the default and a size the user may ask for: --size 0 is
    // sent, while a missing --size leaves the pool's size alone.
    if (c.Flags().Changed("size")) {
        if (o.size < 0) throw usageError("--size must not be negative");
        in.Size = o.size;
    }
    if (o.enable) in.IsEnabled = true;
    if (o.disable) in.IsEnabled = false;
    // This asks whether a field was set, not what it holds, so --disable alone, which stores
    // false, is a valid change.
    if (!in.Size && !in.IsEnabled) throw usageError("give --size, --enable or --disable");
    auto client = app.Client();
    printPool(app, api::UpdateSandboxPool(*client, ctx, id, in));
}

void runPoolRm(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    // The result of confirm isn't used, so a refusal can stop the removal only by an exception. It
    // has to stay ahead of the delete call.
    app.confirm("Remove pool " + id + " and its warm sandboxes", yes);
    auto client = app.Client();
    api::DeleteSandboxPool(*client, ctx, id);
    app.Progress("Removed pool {}.", id);
    // Scripts get a small JSON object with the id, since the delete call yields no record to
    // print.
    if (app.Printer().Machine()) app.Printer().Print(Json{{"id", id}, {"deleted", true}});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxPoolsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "pools";
    group->Aliases = {"pool"};
    group->Short = "Warm pools: pre-started sandboxes that make creates fast";
    group->Long =
        "A warm pool keeps sandboxes of one runtime, version, size and class running in a region; a\n"
        "create that matches gets one at once (from_pool). The pool refills in the background.\n"
        "Changing pools needs sandboxes.manage; the pools of an organization count against its\n"
        "pool size quota.";
    group->Args = cli::NoArgs();
    // One function serves both the bare group and its ls subcommand, so `pools` and `pools ls`
    // can't drift apart.
    auto list = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto client = app.Client();
        printPools(app, api::ListSandboxPools(*client, cmd.Context()));
    };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the warm pools";
    ls->Args = cli::NoArgs();
    ls->Run = list;
    group->AddCommand(std::move(ls));

    auto co = std::make_shared<PoolCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create";
    create->Short = "Create a warm pool";
    create->Example = "  zelk sandbox pools create --region eu-1 --runtime python --size 3 --memory 1Gi";
    create->Args = cli::NoArgs();
    // These flags write straight into the API input, so a new field of it needs only a flag here
    // and, if it is required or limited, a check in runPoolCreate.
    auto& f = create->Flags();
    f.StringVar(&co->in.Region, "region", "", "", "region name or id");
    f.StringVar(&co->in.Runtime, "runtime", "", "", "runtime of the catalog");
    f.StringVar(&co->in.Version, "version", "", "", "runtime version (default: the runtime's default)");
    f.Int64Var(&co->in.Size, "size", "", 1, "how many sandboxes to keep warm");
    f.StringVar(&co->in.CPU, "cpu", "", "", "CPU of each sandbox: 500m, 0.5 or 1 (default 500m)");
    f.StringVar(&co->in.Memory, "memory", "", "",
                "memory of each sandbox in MiB or a quantity such as 1Gi (default 512)");
    f.StringVar(&co->in.Disk, "disk", "", "", "disk of each sandbox in MiB or a quantity (default 1024)");
    f.StringVar(&co->in.SandboxClass, "class", "", "", "sandbox class (default: the region's default)");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>&) {
        runPoolCreate(cmd.Context(), app, co->in);
    };
    // The group takes ownership and create is null from here on, so flags and Run must be set
    // before this line.
    group->AddCommand(std::move(create));

    auto uo = std::make_shared<PoolUpdateOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update POOL";
    update->Short = "Change the size of a pool or switch it on or off";
    update->Args = cli::ExactArgs(1);
    update->Flags().Int64Var(&uo->size, "size", "", 0, "how many sandboxes to keep warm");
    update->Flags().BoolVar(&uo->enable, "enable", "", false, "switch the pool on");
    update->Flags().BoolVar(&uo->disable, "disable", "", false, "switch the pool off (its warm sandboxes are removed)");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        runPoolUpdate(cmd.Context(), app, cmd, *uo, args[0]);
    };
    group->AddCommand(std::move(update));

    // The flag needs an address that outlives this function. The shared bool provides it, and the
    // copy in Run keeps it alive.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm POOL";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a pool and its warm sandboxes";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runPoolRm(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
