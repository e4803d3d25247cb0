// `zelk sandbox ls`: the sandboxes of the organization, by status, region or runtime.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

std::string runtimeCell(const api::Sandbox& s) {
    std::string r = s.Runtime;
    if (r.empty()) r = s.Image;
    else if (!s.RuntimeVersion.empty()) r += " " + s.RuntimeVersion;
    return output::Dash(r);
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

}  // namespace zelk::cmd
