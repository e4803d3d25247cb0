// `zelk sandbox`: the group, and listing, showing and removing sandboxes.
#include "cmd/sandbox/sandbox.hpp"

#include <set>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

std::string sbxAge(const std::string& t) {
    auto p = util::parseRFC3339(t);
    return p ? output::Age(*p) : "-";
}

std::string sbxUntil(const std::string& t, bool ended) {
    auto p = util::parseRFC3339(t);
    if (ended || !p) return "-";
    auto left = *p - std::chrono::system_clock::now();
    return "in " + output::Duration(std::chrono::duration_cast<Duration>(left));
}

namespace {

std::string runtimeCell(const api::Sandbox& s) {
    std::string r = s.Runtime;
    if (r.empty()) r = s.Image;
    else if (!s.RuntimeVersion.empty()) r += " " + s.RuntimeVersion;
    return output::Dash(r);
}

// The plain form of a label value: texts without quotes, anything else as JSON.
std::string plainValue(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "<nil>";
    return v.dump();
}

void sandboxDetail(output::TableWriter& t, const api::Sandbox& s) {
    t.KV("ID", s.ID);
    t.KV("Status", s.Status);
    if (!s.EndReason.empty()) t.KV("Ended", s.EndReason + " " + s.EndedAt);
    if (!s.Error.empty()) t.KV("Error", s.Error);
    std::string runtime = s.Runtime;
    if (!s.RuntimeVersion.empty()) runtime += " " + s.RuntimeVersion;
    t.KV("Runtime", output::Dash(runtime));
    t.KV("Image", output::Dash(s.Image));
    t.KV("Class", fmt::format("{} ({})", output::Dash(s.SandboxClass), output::Dash(s.Isolation)));
    t.KV("Region", output::Dash(s.RegionName()));
    t.KV("Resources", fmt::format("cpu {}, memory {} MiB, disk {} MiB, {} processes",
                                  output::Dash(s.Resources.CPU), s.Resources.MemoryMB,
                                  s.Resources.DiskMB, s.Resources.PidsLimit));
    std::string net = output::Dash(s.Network.Mode);
    if (!s.Network.EgressAllow.empty()) net += ": " + fmt::format("{}", fmt::join(s.Network.EgressAllow, ", "));
    t.KV("Network", net);
    t.KV("Root file system", s.ReadOnlyRoot ? "read-only" : "writable");
    if (!s.EnvKeys.empty()) t.KV("Environment", fmt::format("{}", fmt::join(s.EnvKeys, ", ")));
    if (!s.Metadata.empty()) {
        std::vector<std::string> labels;
        for (const auto& [k, v] : s.Metadata) labels.push_back(k + "=" + plainValue(v));
        t.KV("Labels", fmt::format("{}", fmt::join(labels, ", ")));
    }
    t.KV("Created", output::Dash(s.CreatedAt));
    if (!s.ExpiresAt.empty()) t.KV("Expires", s.ExpiresAt);
    if (!s.IdleExpiresAt.empty()) t.KV("Idle until", s.IdleExpiresAt);
    if (s.StartMS) t.KV("Start", fmt::format("{} ms{}", *s.StartMS, s.FromPool ? " (warm pool)" : ""));
}

struct SandboxLsOptions {
    std::string status, region, runtime;
    int limit = 50;
};

void runSandboxLs(std::stop_token ctx, App& app, const SandboxLsOptions& o) {
    auto client = app.Client();
    api::SandboxListOptions lo{.Status = o.status, .Runtime = o.runtime, .PerPage = o.limit};
    bool byName = !o.region.empty() && !api::LooksLikeULID(o.region);
    if (!o.region.empty() && !byName) lo.Region = o.region;
    auto [list, page] = api::ListSandboxes(*client, ctx, lo);
    if (byName) {
        std::vector<api::Sandbox> kept;
        for (auto& s : list)
            if (s.Region && api::EqualFold(s.Region->Name, o.region)) kept.push_back(std::move(s));
        list = std::move(kept);
    }
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("ID", "STATUS", "RUNTIME", "CLASS", "REGION", "AGE", "EXPIRES");
        for (const auto& s : list)
            t.Row(s.ID, s.Status, runtimeCell(s), output::Dash(s.SandboxClass),
                  output::Dash(s.RegionName()), sbxAge(s.CreatedAt), sbxUntil(s.ExpiresAt, s.Ended()));
        if (o.region.empty() && page.Total > static_cast<int64_t>(list.size()))
            t.Note("{} of {} sandboxes; --limit shows more.", list.size(), page.Total);
    });
}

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
            if (!skip.count(s.ID)) ids.push_back(s.ID);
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

std::unique_ptr<cli::Command> newSandboxLsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxLsOptions>();
    c->Use = "ls";
    c->Aliases = {"list"};
    c->Short = "List sandboxes (default: the active ones)";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->status, "status", "", "", "active (default), running, paused, pending, ended or all");
    f.StringVar(&o->region, "region", "", "", "only sandboxes of this region (name or id)");
    f.StringVar(&o->runtime, "runtime", "", "", "only sandboxes of this runtime");
    f.IntVar(&o->limit, "limit", "", 50, "at most this many sandboxes (up to 200)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runSandboxLs(cmd.Context(), app, *o);
    };
    return c;
}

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

namespace {

std::unique_ptr<cli::Command> newSandboxGetCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "get ID";
    c->Short = "Show a sandbox";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        api::Sandbox s = api::GetSandbox(*client, cmd.Context(), args[0]);
        app.Printer().Print(s, [&](output::TableWriter& t) { sandboxDetail(t, s); });
    };
    return c;
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "sandbox";
    c->Aliases = {"sandboxes", "sbx"};
    c->Short = "Run commands and code in isolated sandboxes";
    c->Long =
        "Sandboxes are short-lived isolated pods (a Kata Containers micro-VM or gVisor) of your\n"
        "organization: create one, run commands and code in it with streamed output, copy files in\n"
        "and out, and remove it again. A sandbox ends at its TTL or after its idle timeout.";
    c->Example =
        "  SBX=$(zelk sandbox create --runtime python --ttl 30m)\n"
        "  zelk sandbox exec $SBX -- python3 -c 'print(6*7)'\n"
        "  zelk sandbox cp ./data $SBX:/workspace/data\n"
        "  zelk sandbox run analysis.py --sandbox $SBX --outputs ./charts\n"
        "  zelk sandbox rm $SBX --yes";
    c->AddCommand(newSandboxCreateCmd(app));
    c->AddCommand(newSandboxLsCmd(app));
    c->AddCommand(newSandboxGetCmd(app));
    c->AddCommand(newSandboxRmCmd(app));
    c->AddCommand(newSandboxExecCmd(app));
    c->AddCommand(newSandboxRunCmd(app));
    c->AddCommand(newSandboxFilesCmd(app));
    c->AddCommand(newSandboxCpCmd(app));
    c->AddCommand(newSandboxLogsCmd(app));
    for (auto& sub : sandboxExtraCmds(app)) c->AddCommand(std::move(sub));
    return c;
}

}  // namespace zelk::cmd
