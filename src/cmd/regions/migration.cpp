// `zelk regions migration`: moving a region to another cluster: its state, the start (with a
// wait for the DNS step), the completion and the rollback.
#include "api/client.hpp"
#include "api/regions/migration.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Builds the command group that moves a region between clusters and runs its steps. Each run
// function resolves the region argument into a client and a region through radmRegion, makes the
// API call for its step with the region's ID and prints what came back. Start and rollback ask for
// confirmation ahead of their call, while complete does not. The options reach the handlers
// through structs that the flags fill during parsing.
struct RegionMigrationStartOptions {
    std::string kubeconfig;
    std::string dataLocation;
    bool wait = false;
    Duration timeout = 1h;
    bool yes = false;
};

struct RegionMigrationCompleteOptions {
    bool domain = false;
};

struct RegionMigrationRollbackOptions {
    bool yes = false;
};

// complete and rollback answer with a message only: it goes to standard error, and the
// machine formats get it with the region's name.
void printMigrationStep(App& app, const api::Region& region, const api::MigrationAnswer& a) {
    app.Progress("{}", a.Message);
    Json result = {{"region", region.Name}, {"message", a.Message}};
    // The empty callback leaves the table format without rows, so a person at the terminal reads
    // the message once, from Progress.
    app.Printer().Print(result, [](output::TableWriter&) {});
}

// args may be empty here, since both commands that lead to it accept at most one argument; radmArg
// turns the list into the reference that radmRegion looks up.
void runMigrationStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionMigration(app, region, api::RegionMigrationState(*c, ctx, region.ID));
}

void runMigrationStart(std::stop_token ctx, App& app, const RegionMigrationStartOptions& o, const std::string& ref) {
    // The kubeconfig is read before the region lookup and the question, so an exception while
    // reading it ends the command with the region untouched.
    std::string kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig);
    auto [c, region] = radmRegion(ctx, app, ref);
    // This has to stay ahead of StartRegionMigration. No return value is checked, so a refusal can
    // hold back the move only by throwing.
    app.confirm("Move " + region.Name + " to another cluster (its projects are deployed there again)", o.yes);
    api::MigrationAnswer a = api::StartRegionMigration(*c, ctx, region.ID, kubeconfig, o.dataLocation);
    app.Progress("{}", a.Message);
    // Without --wait the state is fetched by a separate request, because the answer to the start
    // is used only for its message. The move goes on in the background, so the table shows it as
    // it stood at that moment.
    if (!o.wait) {
        printRegionMigration(app, region, api::RegionMigrationState(*c, ctx, region.ID));
        return;
    }
    // Declared outside the two lambdas because both capture it by reference: the wait stores the
    // state it saw through the pointer, and the second lambda prints it. If the wait ends before a
    // state was stored, last stays empty and no table appears.
    std::optional<api::RegionMigration> last;
    waitThenShow(
        [&] {
            api::WaitRegionMigration(*c, ctx, region.ID, region.Name,
                                     app.waitOptions(o.timeout, "Migration of " + region.Name), &last);
        },
        [&] {
            if (last) printRegionMigration(app, region, *last);
        });
}

void runMigrationComplete(std::stop_token ctx, App& app, const RegionMigrationCompleteOptions& o,
                          const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    // The flag picks between two different moves, each with its own API call and answer type. A
    // base domain move returns a RegionOperation, printed by printRegionOperation; a cluster move
    // returns a MigrationAnswer, of which the message is printed.
    if (o.domain) {
        api::RegionOperation op = api::CompleteRegionDomainMigration(*c, ctx, region.ID);
        app.Progress("{}", op.Message);
        printRegionOperation(app, region, op, "");
        return;
    }
    printMigrationStep(app, region, api::CompleteRegionMigration(*c, ctx, region.ID));
}

void runMigrationRollback(std::stop_token ctx, App& app, const RegionMigrationRollbackOptions& o,
                          const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    app.confirm("Return " + region.Name +
                    " to its old cluster (its projects are deployed there again and removed from the new one)",
                o.yes);
    // There is no wait for a rollback: the output is the answer's message, and `zelk regions
    // migration REGION` shows the state afterwards.
    printMigrationStep(app, region, api::RollbackRegionMigration(*c, ctx, region.ID));
}

}  // namespace

// Serves the status view, a start without --wait and the end of a wait, so it has to cope with a
// region in any status, including one that was never moved.
void printRegionMigration(App& app, const api::Region& region, const api::RegionMigration& m) {
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        // An empty status gets words of its own instead of the dash, so that a region without a
        // migration is not mistaken for one whose status is unknown.
        t.KV("Status", m.Status.empty() ? "no migration" : output::Dash(m.Status));
        t.KV("Started", output::Dash(m.StartedAt));
        t.KV("Old IP", output::Dash(m.OldIP));
        t.KV("Current IP", output::Dash(m.CurrentIP));
        // The heading is written only when rows follow. A project api in environment prod shows as
        // `api (prod)` and without an environment as `api`; version 3 shows as `v3`, while 0 or
        // less becomes `-`.
        if (!m.Projects.empty()) {
            t.Header("PROJECT", "ORGANIZATION", "OUTCOME", "VERSION", "DEPLOYMENT", "MESSAGE");
            for (const auto& p : m.Projects)
                t.Row(p.Environment.empty() ? p.Project : p.Project + " (" + p.Environment + ")",
                      output::Dash(p.Organization), p.Outcome, p.Version > 0 ? "v" + std::to_string(p.Version) : "-",
                      output::Dash(p.DeploymentStatus), output::Dash(p.Message));
        }
        // Only the two statuses in which the next step is up to the user get a note with the
        // command to type. For region eu-1 a failed move names `zelk regions migration rollback
        // eu-1`, and dns_check names the complete command with the address DNS should point at.
        if (m.Status == "failed")
            t.Note("{} returns the region to its old cluster.", shellJoin({"zelk", "regions", "migration", "rollback", outside(region.Name)}));
        else if (m.Status == "dns_check")
            t.Note("Point the region's DNS at {}, then: {} (or rollback).", output::Dash(m.CurrentIP),
                   shellJoin({"zelk", "regions", "migration", "complete", outside(region.Name)}));
    });
}

std::unique_ptr<cli::Command> newRegionMigrationCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "migration [REGION]";
    group->Aliases = {"migrate"};
    group->Short = "Move a region to another cluster: start, status, complete, rollback";
    group->Long =
        "Moves a region to another cluster without changing its name or id. start installs the\n"
        "region's components on the new cluster and deploys its projects there again, in the\n"
        "background; --wait waits for the DNS step. Then point the region's DNS at the new\n"
        "address and complete the move, which releases the old cluster, or roll it back. A region\n"
        "with a data location moves only within it.\n"
        "\n"
        "Reading needs regions.view, the steps regions.manage.";
    group->Example =
        "  zelk regions migration start eu-1 --kubeconfig new-cluster.yaml --yes --wait\n"
        "  zelk regions migration eu-1\n"
        "  zelk regions migration complete eu-1";
    group->Args = cli::MaximumNArgs(1);
    // One lambda serves the bare group and its status subcommand, so `zelk regions migration eu-1`
    // and `zelk regions migration status eu-1` give the same output. Each Run field gets its own
    // copy, and a copy holds no more than the reference to app.
    auto status = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runMigrationStatus(c.Context(), app, args);
    };
    group->Run = status;

    auto get = std::make_unique<cli::Command>();
    get->Use = "status [REGION]";
    get->Aliases = {"get"};
    get->Short = "Show the migration of a region";
    get->Args = cli::MaximumNArgs(1);
    get->Run = status;
    group->AddCommand(std::move(get));

    // The options are shared because the flags write through plain pointers into the struct, and
    // the handler reads it after this function has returned. The copy of so captured by Run keeps
    // the struct alive; a local variable would be gone by then.
    auto so = std::make_shared<RegionMigrationStartOptions>();
    auto start = std::make_unique<cli::Command>();
    start->Use = "start REGION --kubeconfig FILE";
    start->Short = "Start moving a region to another cluster (regions.manage)";
    start->Args = cli::ExactArgs(1);
    start->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runMigrationStart(c.Context(), app, *so, args[0]);
    };
    start->Flags().StringVar(&so->kubeconfig, "kubeconfig", "", "", "kubeconfig file of the new cluster (- for stdin)")
        .form = cli::ValueForm::Bytes;
    start->Flags().StringVar(&so->dataLocation, "data-location", "", "",
                             "data location of the new cluster (a region with one moves only within it)");
    start->Flags().BoolVar(&so->wait, "wait", "", false,
                           "wait until the workloads run on the new cluster (exit code 6 when it fails)");
    // The struct's timeout starts with the same 1h, so a new default has to be set in both places.
    start->Flags().DurationVar(&so->timeout, "timeout", "", 1h, "how long --wait waits");
    start->Flags().BoolVar(&so->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(start));

    auto co = std::make_shared<RegionMigrationCompleteOptions>();
    auto complete = std::make_unique<cli::Command>();
    complete->Use = "complete REGION [--domain]";
    complete->Short = "Complete a migration once DNS points at the new cluster (regions.manage)";
    complete->Long =
        "Completes the move in its DNS step. With --domain it completes the region's move to a new\n"
        "base domain instead: the new function domain becomes the region's without waiting for\n"
        "Zelk to see its DNS record, and the old one is no longer served.";
    complete->Args = cli::ExactArgs(1);
    complete->Run = [&app, co](cli::Command& c, const std::vector<std::string>& args) {
        runMigrationComplete(c.Context(), app, *co, args[0]);
    };
    complete->Flags().BoolVar(&co->domain, "domain", "", false, "complete the region's move to a new base domain");
    group->AddCommand(std::move(complete));

    // A separate options object, so the --yes of rollback and the --yes of start are independent
    // of each other.
    auto ro = std::make_shared<RegionMigrationRollbackOptions>();
    auto rollback = std::make_unique<cli::Command>();
    rollback->Use = "rollback REGION";
    rollback->Short = "Return a migrating region to its old cluster (regions.manage)";
    rollback->Args = cli::ExactArgs(1);
    rollback->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runMigrationRollback(c.Context(), app, *ro, args[0]);
    };
    rollback->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rollback));
    return group;
}

}  // namespace zelk::cmd
