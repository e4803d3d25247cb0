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

// Reads sandboxes one at a time through api::EachSandbox and shows them as a table or, for machine
// output, as a list fed record by record. newSandboxLsCmd binds the flags to a shared options
// object, which runSandboxLs turns into the query. Status, runtime, limit and a region id go into
// that query; a region name is compared here, sandbox by sandbox. runtimeCell fills the RUNTIME
// column with runtime and version, or with the image where no runtime is set.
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

// A listing can hold many thousands of sandboxes: each is printed as it is read, never held as a
// list of records.
void runSandboxLs(std::stop_token ctx, App& app, const SandboxLsOptions& o) {
    auto client = app.Client();
    api::SandboxListOptions lo{.Status = o.status, .Runtime = o.runtime, .PerPage = o.limit};
    // A value that looks like a ULID goes out as lo.Region. A name such as eu-1 leaves that field
    // unset and is matched in kept, which also drops sandboxes without a region.
    bool byName = !o.region.empty() && !api::LooksLikeULID(o.region);
    if (!o.region.empty() && !byName) lo.Region = o.region;
    auto kept = [&](const api::Sandbox& s) { return !byName || (s.Region && api::EqualFold(s.Region->Name, o.region)); };
    const output::Printer& printer = app.Printer();
    if (printer.Machine()) {
        output::ListOutput list = printer.StartList();
        api::EachSandbox(*client, ctx, lo, [&] { list.Clear(); }, [&](api::Sandbox&& s) {
            if (kept(s)) list.Add(s);
        });
        return list.Finish();
    }
    output::TableWriter t;
    size_t shown = 0;
    // EachSandbox gets this as a callback too, so table and counter have to be reset together: old
    // rows must not stay beside a counter that starts again at 0.
    auto start = [&] {
        t = {};
        t.Header("ID", "STATUS", "RUNTIME", "CLASS", "REGION", "AGE", "EXPIRES");
        shown = 0;
    };
    start();
    const api::SandboxPage page = api::EachSandbox(*client, ctx, lo, start, [&](api::Sandbox&& s) {
        if (!kept(s)) return;
        t.Row(s.ID, s.Status, runtimeCell(s), output::Dash(s.SandboxClass), output::Dash(s.RegionName()),
              sbxAge(s.CreatedAt), sbxUntil(s.ExpiresAt, s.Ended()));
        shown++;
    });
    // Given a region, shown can be short because kept dropped rows, so the note would blame
    // --limit wrongly. Without one, 50 rows of a total of 120 give the note.
    if (o.region.empty() && page.Total > static_cast<int64_t>(shown))
        t.Note("{} of {} sandboxes; --limit shows more.", shown, page.Total);
    printer.PrintTable(t);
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
