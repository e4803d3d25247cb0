// `zelk regions openbao`: a region's own OpenBao: its view, install and removal with their
// wait, and where new secret values of the region's projects go.
#include "api/client.hpp"
#include "api/regions/openbao.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Shows, installs and removes a region's own OpenBao and switches where new secret values go.
// Install and uninstall share one path: look up the region, request the change, print the server's
// message, then either follow the work to its end or print the record from the answer. The tables
// come from printRegionOpenBao, so the view, the changes and the switch look alike. Uninstall is
// the one step that asks first, because the data goes with it.
struct RegionOpenBaoInstallOptions {
    bool wait = false;
    Duration timeout = 15min;
};

struct RegionOpenBaoUninstallOptions {
    bool wait = false;
    Duration timeout = 10min;
    bool yes = false;
};

void printRegionOpenBao(App& app, const api::Region& region, const api::RegionOpenBao& b) {
    app.Printer().Print(b, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Status", rlcStatus(b.Status, b.Message));
        std::string version = output::Dash(b.Version);
        // The release's version is added only when both versions are known and differ, which tells
        // the user that installing again would change something. Version 2.0 with a release
        // version of 2.1 reads `2.0 (this release: 2.1)`.
        if (!b.Version.empty() && !b.ReleaseVersion.empty() && b.Version != b.ReleaseVersion)
            version += " (this release: " + b.ReleaseVersion + ")";
        t.KV("Version", version);
        t.KV("Installed", output::Dash(b.InstalledAt));
        // Shows the place in effect, not just the setting. With DefaultForValues on but a status
        // other than ready, the line names the Kubernetes Secret, so right after `default REGION
        // on` the table can still show it.
        t.KV("New values go to",
             b.DefaultForValues && b.Status == "ready" ? "OpenBao" : "the project's Kubernetes Secret");
        t.KV("Values in it", std::to_string(b.Values));
        t.KV("External Secrets Operator", output::Dash(b.EsoStatus));
        // The note is for someone about to install, so it needs both conditions: in any status
        // other than not_installed it stays away, even if the operator is not ready.
        if (b.EsoStatus != "ready" && b.Status == "not_installed")
            t.Note(std::string("OpenBao needs External Secrets Operator in the region (docs/secret-stores.md)."));
    });
}

// Follows an install or removal, then shows OpenBao as the wait left it.
void regionOpenBaoWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                       Duration timeout) {
    api::WaitOptions opts = app.waitOptions(timeout, "OpenBao of " + region.Name);
    // The template argument names the record that the three callbacks share. The first receives
    // the optional to fill and passes its address to the wait, so no variable for it is declared
    // here; the other two give the progress line and the table for a record.
    showWaitResult<api::RegionOpenBao>(
        [&](std::optional<api::RegionOpenBao>& last) {
            api::WaitRegionOpenBao(c, ctx, region.ID, region.Name, opts, &last);
        },
        [&](const api::RegionOpenBao& b) { app.Progress("OpenBao of {}: {}.", region.Name, b.Status); },
        [&](const api::RegionOpenBao& b) { printRegionOpenBao(app, region, b); });
}

void runOpenBaoStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionOpenBao(app, region, api::GetRegionOpenBao(*c, ctx, region.ID));
}

// The line after a change and then the wait, or the answer's record.
void finishOpenBaoChange(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                         const api::RegionOpenBaoResult& r, bool wait, Duration timeout) {
    // Printed ahead of the wait, so the user has the server's answer to the change even if the
    // wait then fails or runs out of time.
    app.Progress("{}", r.Message);
    // regionOpenBaoWait returns nothing, so this return just ends the function. r.Data is left
    // unprinted on this path because it dates from the answer and would be out of date once the
    // wait is over.
    if (wait) return regionOpenBaoWait(ctx, app, c, region, timeout);
    printRegionOpenBao(app, region, r.Data);
}

void runOpenBaoInstall(std::stop_token ctx, App& app, const RegionOpenBaoInstallOptions& o,
                       const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // The install request runs while the arguments are evaluated, before finishOpenBaoChange
    // starts. If it throws, no message and no table are printed.
    finishOpenBaoChange(ctx, app, *c, region, api::InstallRegionOpenBao(*c, ctx, region.ID), o.wait, o.timeout);
}

void runOpenBaoUninstall(std::stop_token ctx, App& app, const RegionOpenBaoUninstallOptions& o,
                         const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Must stay before the uninstall request in the next statement. The result is not tested, so a
    // refusal can keep the data only by throwing.
    app.confirm("Remove the OpenBao of " + region.Name + " with its data", o.yes);
    finishOpenBaoChange(ctx, app, *c, region, api::UninstallRegionOpenBao(*c, ctx, region.ID), o.wait, o.timeout);
}

void runOpenBaoDefault(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    const std::string& word = args[1];
    // Has no initial value: each branch below either assigns it or throws. A branch added for
    // another word has to do the same, or the request would send an indeterminate value. The words
    // match exactly, so `ON` is refused, and that happens before the region lookup.
    bool on;
    if (word == "on" || word == "yes" || word == "true") on = true;
    else if (word == "off" || word == "no" || word == "false") on = false;
    else throw usageErrorf("{}: on or off", util::quote(word));
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::RegionOpenBao b = api::SetRegionOpenBaoDefault(*c, ctx, region.ID, on);
    if (on) app.Progress("New secret values of {}'s projects go to its OpenBao.", region.Name);
    else app.Progress("New secret values of {}'s projects go to their Kubernetes Secrets.", region.Name);
    printRegionOpenBao(app, region, b);
}

}  // namespace

std::unique_ptr<cli::Command> newRegionOpenBaoCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "openbao [REGION]";
    group->Aliases = {"bao"};
    group->Short = "The region's own OpenBao: secret values and dynamic Postgres credentials";
    group->Long =
        "Zelk installs and operates an OpenBao in the region's cluster (namespace zelk-openbao).\n"
        "While it runs, new secret values of the region's projects go into it, and Postgres\n"
        "bindings can be attached with dynamic credentials from it. It needs External Secrets\n"
        "Operator in the region. Install and removal run in the background; --wait waits (exit\n"
        "code 6 when it fails).\n"
        "\n"
        "Reading needs regions.view, changes regions.manage.";
    group->Example =
        "  zelk regions openbao eu-1\n"
        "  zelk regions openbao install eu-1 --wait\n"
        "  zelk regions openbao default eu-1 off\n"
        "  zelk regions openbao uninstall eu-1 --yes";
    group->Args = cli::MaximumNArgs(1);
    // Handles both the bare group and its status subcommand, which is why both accept at most one
    // argument.
    auto status = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runOpenBaoStatus(c.Context(), app, args);
    };
    group->Run = status;

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show the region's OpenBao";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    group->AddCommand(std::move(show));

    // Held by a shared_ptr because the flags keep pointers into it and the handler reads it after
    // this function has returned; the copy in the lambda keeps it alive.
    auto io = std::make_shared<RegionOpenBaoInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION";
    install->Short = "Install the region's OpenBao, or bring it to this release's version (regions.manage)";
    install->Long =
        "Installs OpenBao in the region's cluster, initialises it with one key share whose unseal\n"
        "key stays in the region's Secret zelk-openbao-unseal, configures it and revokes its root\n"
        "token. It needs External Secrets Operator in the region. Installing again brings OpenBao\n"
        "to this release's version and keeps its data and the unseal key.";
    install->Args = cli::ExactArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runOpenBaoInstall(c.Context(), app, *io, args);
    };
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    // The 15 minutes also stand in RegionOpenBaoInstallOptions, so the two have to change
    // together.
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    // Install and uninstall each have their own options, so their --wait and --timeout do not
    // touch each other and the defaults can differ: 15 minutes for an install, 10 for a removal.
    auto uo = std::make_shared<RegionOpenBaoUninstallOptions>();
    auto uninstall = std::make_unique<cli::Command>();
    uninstall->Use = "uninstall REGION";
    uninstall->Aliases = {"rm", "remove"};
    uninstall->Short = "Remove the region's OpenBao and its volume (regions.manage)";
    uninstall->Long =
        "The removal takes OpenBao's data with it. The server refuses it while secret values of the\n"
        "region's projects live in OpenBao. Another region on the same cluster that still has\n"
        "OpenBao keeps it running.";
    uninstall->Args = cli::ExactArgs(1);
    uninstall->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        runOpenBaoUninstall(c.Context(), app, *uo, args);
    };
    uninstall->Flags().BoolVar(&uo->wait, "wait", "", false, "wait until the removal ended");
    uninstall->Flags().DurationVar(&uo->timeout, "timeout", "", 10min, "how long --wait waits");
    uninstall->Flags().BoolVar(&uo->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(uninstall));

    auto def = std::make_unique<cli::Command>();
    def->Use = "default REGION on|off";
    def->Short = "Choose where new secret values of the region's projects go: OpenBao (on) or the Kubernetes Secret (off)";
    def->Long =
        "on: while OpenBao runs, new secret values of the region's projects go into it (the default).\n"
        "off: they go into the project's Kubernetes Secret again. Values already written stay where\n"
        "they are until they are set again.";
    // runOpenBaoDefault reads args[0] and args[1] without looking at the length, so it relies on
    // this count of two.
    def->Args = cli::ExactArgs(2);
    def->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runOpenBaoDefault(c.Context(), app, args);
    };
    group->AddCommand(std::move(def));

    return group;
}

}  // namespace zelk::cmd
