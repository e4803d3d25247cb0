// `zelk regions redis`: the Redis of a region that queue triggers read their streams from: its
// status, a connection test from the cluster, installing or connecting one, and its removal.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/redis.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Shows, tests, sets up and removes the Redis that a region's queue triggers read from. Set and rm
// follow one pattern: check the input or ask, send the change, print its message, then either wait
// through regionRedisWait or print the operation. Test has the region's cluster try an address and
// ends in an error when nothing answers. A password is named by a file or standard input, and it
// is read only after the other flags have passed their checks.
struct RegionRedisTestOptions {
    std::string address;
    std::string passwordFile;
};

struct RegionRedisSetOptions {
    std::string mode;
    std::string address;
    std::string passwordFile;
    bool wait = false;
    Duration timeout = 10min;
};

struct RegionRedisRmOptions {
    bool wait = false;
    Duration timeout = 10min;
    bool yes = false;
};

void runRedisStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionRedis(app, region, api::RegionRedis(*c, ctx, region.ID));
}

void runRedisTest(std::stop_token ctx, App& app, const RegionRedisTestOptions& o,
                  const std::vector<std::string>& args) {
    // A missing flag and an empty value both leave the string empty, so one test covers them. It
    // comes before the password is read, which may use up standard input.
    if (o.address.empty()) throw usageError("--address HOST:PORT is required");
    // Stays empty without --password-file and is sent that way, so a Redis without a password
    // needs no flag of its own.
    std::string password;
    if (!o.passwordFile.empty()) password = rlcReadSecret(app, "password-file", o.passwordFile);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RedisTest r = api::TestRegionRedis(*c, ctx, region.ID, o.address, password);
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Redis", o.address);
        t.KV("Reachable", r.Reachable ? "yes" : "no");
        t.KV("Answer", output::Dash(r.Message));
    });
    // Thrown only after the result is printed, so a script gets the full record and the failure
    // too.
    if (!r.Reachable) throw api::FailedError("Redis test of", o.address, "", r.Message);
}

void runRedisSet(std::stop_token ctx, App& app, const RegionRedisSetOptions& o,
                 const std::vector<std::string>& args) {
    // Checks that the flags fit the mode before anything is read or sent. managed takes neither an
    // address nor a password file, since Zelk installs that Redis itself; the other two need an
    // address, and their password is optional. Without --mode the string is empty and falls
    // through to the last branch, so the mode has to be chosen explicitly.
    if (o.mode == "managed") {
        if (!o.address.empty() || !o.passwordFile.empty())
            throw usageError("--address and --password-file apply to in_cluster and external");
    } else if (o.mode == "in_cluster" || o.mode == "external") {
        if (o.address.empty()) throw usageErrorf("--mode {} needs --address", o.mode);
    } else {
        throw usageError("--mode must be managed, in_cluster or external");
    }
    std::string password;
    if (!o.passwordFile.empty()) password = rlcReadSecret(app, "password-file", o.passwordFile);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionOperation op = api::ConfigureRegionRedis(*c, ctx, region.ID, o.mode, o.address, password);
    app.Progress("{}", op.Message);
    // With --wait the last status seen is printed by regionRedisWait in place of the operation.
    // Without it the operation is printed with a pointer to the view: for eu-1, `zelk regions
    // redis eu-1 shows the progress.`
    if (o.wait) {
        regionRedisWait(ctx, app, *c, region, o.timeout);
        return;
    }
    printRegionOperation(app, region, op, shellJoin({"zelk", "regions", "redis", outside(region.Name)}) + " shows the progress.");
}

void runRedisRm(std::stop_token ctx, App& app, const RegionRedisRmOptions& o, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Names both consequences, since for a managed Redis the data is lost as well. It has to come
    // before RemoveRegionRedis, and only an exception from it keeps the request from being sent.
    app.confirm("Remove the Redis of " + region.Name +
                    " (queue-triggered projects stop; a managed Redis is deleted with its data)",
                o.yes);
    api::RegionOperation op = api::RemoveRegionRedis(*c, ctx, region.ID);
    app.Progress("{}", op.Message);
    if (o.wait) {
        regionRedisWait(ctx, app, *c, region, o.timeout);
        return;
    }
    printRegionOperation(app, region, op, "");
}

}  // namespace

void printRegionRedis(App& app, const api::Region& region, const api::RegionRedisStatus& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Mode", output::Dash(s.Mode));
        t.KV("Status", rlcStatus(s.Status, s.StatusMessage));
        t.KV("Address", output::Dash(s.Address));
        // Follows HasRedis and not the status text, so this line and the Status line are two
        // separate statements from the server.
        t.KV("Queue triggers", s.HasRedis ? "available" : "unavailable");
    });
}

void regionRedisWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                     Duration timeout) {
    // Shared by the two lambdas below: the wait fills it through the pointer and the second lambda
    // prints it. It stays empty if the wait ended before a status was stored, and then no table is
    // printed. Both set and rm end here when --wait is given.
    std::optional<api::RegionRedisStatus> last;
    waitThenShow(
        [&] {
            api::WaitRegionRedis(c, ctx, region.ID, region.Name,
                                 app.waitOptions(timeout, "Redis of " + region.Name), &last);
        },
        [&] {
            if (last) printRegionRedis(app, region, *last);
        });
}

std::unique_ptr<cli::Command> newRegionRedisSetCmd(App& app) {
    // Owned jointly with the handler below, because the flags write into it after this function
    // has returned.
    auto o = std::make_shared<RegionRedisSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set REGION --mode managed|in_cluster|external";
    cmd->Aliases = {"install"};
    cmd->Short = "Install or connect the Redis of a region (regions.manage)";
    cmd->Long =
        "Gives the region a Redis for queue triggers: managed (Zelk installs one in the cluster),\n"
        "in_cluster or external (--address host:port, --password-file FILE or -). The change runs\n"
        "in the background; --wait waits (exit code 6 when it fails).";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRedisSet(c.Context(), app, *o, args);
    };
    // The default is empty on purpose of the check in runRedisSet, which refuses an empty mode and
    // names the three to choose from.
    cmd->Flags().StringVar(&o->mode, "mode", "", "", "managed, in_cluster or external");
    cmd->Flags().StringVar(&o->address, "address", "", "", "in_cluster / external: host:port of the Redis");
    cmd->Flags().StringVar(&o->passwordFile, "password-file", "", "", "file (or -) with the Redis password")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the Redis is ready (exit code 6 when it fails)");
    // Matches the 10min in RegionRedisSetOptions; a new default belongs in both.
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 10min, "how long --wait waits");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionRedisRmCmd(App& app) {
    auto o = std::make_shared<RegionRedisRmOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rm REGION";
    cmd->Aliases = {"remove", "uninstall"};
    cmd->Short = "Remove the Redis of a region (queue triggers stop) (regions.manage)";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRedisRm(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the Redis is removed");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 10min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

std::unique_ptr<cli::Command> newRegionRedisCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "redis [REGION]";
    group->Short = "The Redis of a region that queue triggers use";
    group->Long =
        "Queue-triggered projects read their streams from the region's Redis: one Zelk installs in\n"
        "the cluster (managed), or your organization's own in the cluster (in_cluster) or outside\n"
        "it (external). Passwords come from a file or standard input (-), never from an argument.\n"
        "\n"
        "Reading needs regions.view, changes regions.manage.";
    group->Args = cli::MaximumNArgs(1);
    // Copied into the group and its status subcommand, so `zelk regions redis eu-1` and `zelk
    // regions redis status eu-1` do the same.
    auto status = [&app](cli::Command& c, const std::vector<std::string>& args) { runRedisStatus(c.Context(), app, args); };
    group->Run = status;

    auto get = std::make_unique<cli::Command>();
    get->Use = "status [REGION]";
    get->Aliases = {"get"};
    get->Short = "Show the Redis of a region";
    get->Args = cli::MaximumNArgs(1);
    get->Run = status;
    group->AddCommand(std::move(get));

    auto to = std::make_shared<RegionRedisTestOptions>();
    auto test = std::make_unique<cli::Command>();
    test->Use = "test REGION --address HOST:PORT";
    test->Short = "Check from the region's cluster that a Redis answers (regions.manage)";
    test->Args = cli::ExactArgs(1);
    test->Run = [&app, to](cli::Command& c, const std::vector<std::string>& args) {
        runRedisTest(c.Context(), app, *to, args);
    };
    test->Flags().StringVar(&to->address, "address", "", "", "host:port of the Redis");
    test->Flags().StringVar(&to->passwordFile, "password-file", "", "", "file (or -) with the Redis password")
        .form = cli::ValueForm::Bytes;
    group->AddCommand(std::move(test));

    // set and rm come from builders that each create their own options, so the --address and
    // --password-file of set are separate from those of test.
    group->AddCommand(newRegionRedisSetCmd(app));
    group->AddCommand(newRegionRedisRmCmd(app));
    return group;
}

}  // namespace zelk::cmd
