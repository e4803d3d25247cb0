// `zelk projects global`: the regions of a global project with their status and health, and
// changing its mode, failover, primary and regions; moving the primary away from a region that
// does not answer; rolling the active version out again.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/global/global.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/deploy_steps/deploy_project.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/tables.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows and changes the placement of a project that runs in several regions. Each handler resolves
// the project from its optional argument. Show, set and failover then load the global
// configuration, which also rejects regional projects, while sync posts its request first and
// loads the configuration only to explain a 404. Show, set and failover end in the same table, so
// a change is reported in the form in which the state is normally shown. The builders at the end
// bind flags to shared option objects and assemble the command group.
constexpr const char* kModes = "ha or proximity";
constexpr const char* kFailovers = "automatic or manual";

const char* kGlobalLong =
    "A global project runs in several regions behind one global host name. The primary region\n"
    "builds and deploys first; the platform rolls the version out to the other regions when it\n"
    "is ready. Schedules, queues and event sources run in the primary only.";

const char* kGlobalSetLong =
    "Change a global project's placement; the server checks the rules:\n"
    "  --regions is the complete new list, primary included. A new region gets the active\n"
    "  version; a region left out has its copy torn down.\n"
    "  --primary must name a region whose copy is ready. Such a switchover promotes the replica\n"
    "  clusters of dedicated Postgres bindings without losing a write and moves the triggers\n"
    "  with the primary.\n"
    "  --failover automatic moves the primary to the next healthy region when its health check\n"
    "  fails long enough; manual leaves that to an operator.";

const char* kGlobalFailoverLong =
    "For a primary that does not answer. The target (--region, else the first healthy region in\n"
    "HA order) becomes the primary at once: its replica clusters are promoted without waiting for\n"
    "the old primary, so writes after the last write-ahead log they received are lost, and the\n"
    "triggers move there. The old primary is fenced: it is out of the DNS answers until its\n"
    "cluster answers again, then its data is rebuilt from the new primary and it serves as a\n"
    "secondary. The move runs in the background.";

const char* kGlobalSyncLong =
    "Rolls the active version out again to every region whose copy is not ready (failed or never\n"
    "deployed) and applies the global routes again, in the background.";

// An empty string or list means that the flag was not given, and that part of the placement is
// left out of the update.
struct GlobalSetOptions {
    std::string mode, failover, primary;
    std::vector<std::string> regions;
    bool yes = false;
};

// An empty region leaves the choice of the target to the API.
struct GlobalFailoverOptions {
    std::string region;
    bool yes = false;
};

// Makes flag values tolerant of case and surrounding blanks: " HA " becomes "ha" before it is
// looked up.
std::string trimLower(const std::string& s) { return util::simpleLower(util::trimSpace(s)); }

// The command's project: its one argument, else the usual project reference.
std::pair<std::shared_ptr<api::Client>, api::Project> globalProject(std::stop_token ctx, App& app,
                                                                     const std::vector<std::string>& args) {
    // The argument is stored in the app's shared state, so this must come before the project is
    // resolved.
    if (!args.empty()) app.ProjectRef = args[0];
    return app.Project(ctx);
}

// Returns the error instead of throwing it, so callers decide when to raise it. The region's name
// is preferred, and its ID stands in when the name is missing.
Error notGlobalError(const api::Project& p) {
    std::string region = p.Region && !p.Region->Name.empty() ? p.Region->Name : p.RegionID;
    return Error(fmt::format("project {} is a regional project (region {}); a global project is created with "
                             "global: in zelk.yaml",
                             p.Name, output::Dash(region)));
}

// Loads the global configuration and turns the ways in which it can be absent into clear errors.
// Callers can therefore rely on having a global project once this returns.
api::ProjectGlobal projectGlobal(std::stop_token ctx, const api::Client& c, const api::Project& p) {
    // A project already known to be regional is refused without a request.
    if (p.Placement == "regional") throw notGlobalError(p);
    try {
        return api::GetProjectGlobal(c, ctx, p.ID);
    } catch (const api::APIError& e) {
        // Only "not found" is interpreted; other API errors go to the caller unchanged.
        if (e.StatusCode != 404) throw;
        // A filled placement shows that the API knows the concept, so the 404 is about this
        // project. An empty one is taken to mean that the API has no global projects at all.
        if (!p.Placement.empty()) throw notGlobalError(p);
        // The throw and immediate catch give `rethrow_wrapped` an active exception to add its
        // message to.
        try {
            throw SentinelError(api::ErrNotSupported);
        } catch (const std::exception&) {
            rethrow_wrapped("this Zelk API has no global projects");
        }
    }
}

// The name of the region with this id among the placement's regions, else the id itself.
std::string regionNameOf(const api::ProjectGlobal& g, const std::string& id) {
    // A linear search is enough for a project's few regions; the ID is the fallback, so a message
    // still identifies the region.
    for (const auto& r : g.Regions)
        if (r.RegionID == id) return r.RegionName;
    return id;
}

// Shows the running version and, if it differs, the one being rolled out: version 4 with target 5
// gives "v4 → v5", no version with target 5 gives "- → v5", and equal numbers give just "v5".
std::string globalVersion(const api::GlobalRegion& r) {
    std::string out = r.Version ? fmt::format("v{}", *r.Version) : "-";
    if (r.TargetVersion && (!r.Version || *r.Version != *r.TargetVersion))
        out += fmt::format(" → v{}", *r.TargetVersion);
    return out;
}

std::string globalHealth(const api::GlobalRegion& r) {
    // Health has three states: no value means that it is unknown, which must not be shown as "no".
    if (!r.Healthy) return "-";
    std::string out = *r.Healthy ? "yes" : "no";
    if (r.HealthCheckedAt) out += " (" + output::Age(r.HealthCheckedAt->At) + " ago)";
    return out;
}

// Condenses a binding into one line. Type "postgres", plan "ha-2", home "fra", access "local" and
// a ready replica in "ams" with 2 seconds of lag give "postgres (ha-2), home fra, local: ams
// replica ready (lag 2s)".
std::string globalBindingLine(const api::GlobalBindingData& b) {
    std::string out = b.Type;
    // The plan is added only when it says more than the type; "shared" and "external" are left out
    // as well.
    if (!b.Plan.empty() && b.Plan != b.Type && b.Plan != "shared" && b.Plan != "external")
        out += " (" + b.Plan + ")";
    if (!b.HomeRegionName.empty()) out += ", home " + b.HomeRegionName;
    out += ", " + output::Dash(b.Access);
    std::vector<std::string> parts;
    for (const auto& r : b.Regions) {
        // The home region is skipped here because it is already named at the front of the line.
        if (r.Kind == "home") continue;
        std::string part = r.RegionName + " " + r.Kind + " " + r.Status;
        if (r.LagSeconds) part += fmt::format(" (lag {}s)", *r.LagSeconds);
        // The message explains a region that is not ready, and is cut to 60 so that one region
        // cannot swamp the line.
        if (!r.StatusMessage.empty() && r.Status != "ready") part += ": " + output::Truncate(r.StatusMessage, 60);
        parts.push_back(std::move(part));
    }
    if (!parts.empty()) out += fmt::format(": {}", fmt::join(parts, "; "));
    return out;
}

// Prints the project-wide facts as key and value rows, then one table row per region, then the
// warnings. Optional facts such as the primary, failover and a running move are skipped when
// absent.
void globalTable(output::TableWriter& t, const api::Project& p, const api::ProjectGlobal& g) {
    t.KV("Project", p.Name);
    std::string mode = output::Dash(g.Mode);
    if (auto label = lookup(globalModeLabels, g.Mode)) mode += " (" + std::string(*label) + ")";
    t.KV("Mode", mode);
    if (!g.Hostname.empty()) {
        t.KV("Host name", g.Hostname);
        t.KV("URL", "https://" + g.Hostname);
    } else {
        t.KV("Host name", "- (the platform has no base domain yet)");
    }
    if (const auto* primary = g.Primary()) t.KV("Primary", primary->RegionName);
    if (!g.Failover.empty()) {
        std::string v = g.Failover;
        if (auto label = lookup(failoverLabels, g.Failover)) {
            v += " (" + std::string(*label);
            // The delay is meaningful for automatic failover only. With 90 seconds the text ends
            // in " for 90s" inside the parentheses; a zero delay is not shown.
            if (g.Failover == "automatic" && g.FailoverAfterSeconds > 0)
                v += fmt::format(" for {}s", g.FailoverAfterSeconds);
            v += ")";
        }
        t.KV("Failover", v);
    }
    if (!g.MovingTo.empty()) t.KV("Moving", "the primary moves to " + regionNameOf(g, g.MovingTo));
    auto inDNS = std::count_if(g.Regions.begin(), g.Regions.end(), [](const auto& r) { return r.InDNS; });
    t.KV("In DNS", fmt::format("{} of {} regions", inDNS, g.Regions.size()));
    for (const auto& b : g.Bindings) t.KV("Binding " + b.Name, globalBindingLine(b));

    t.Header("REGION", "ROLE", "STATUS", "VERSION", "HEALTHY", "IN DNS", "TRIGGERS", "DATA", "ADDRESS", "MESSAGE");
    // The configuration is const, so pointers to its regions are sorted instead of the regions
    // themselves, which also avoids copying them.
    std::vector<const api::GlobalRegion*> regions;
    for (const auto& r : g.Regions) regions.push_back(&r);
    // Orders the rows by position; the stable sort keeps regions with equal positions in the order
    // in which the API sent them.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto* a, const auto* b) { return a->Position < b->Position; });
    for (const auto* r : regions) {
        // The region's own status message wins, and the data message is shown only when that one
        // is empty.
        const std::string& message = r->StatusMessage.empty() ? r->DataMessage : r->StatusMessage;
        t.Row(r->RegionName, r->Role, r->Status, globalVersion(*r), globalHealth(*r), r->InDNS ? "yes" : "no",
              r->TriggersActive ? "here" : "-", output::Dash(r->DataStatus), output::Dash(r->Address),
              output::Truncate(output::Dash(message), 80));
    }
    for (const auto& w : g.Warnings) t.Note("Warning: {}", w);
}

// Structured output gets the configuration alone; the project is needed just for the table.
void printProjectGlobal(App& app, const api::Project& p, const api::ProjectGlobal& g) {
    app.Printer().Print(g, [&](output::TableWriter& t) { globalTable(t, p, g); });
}

void runGlobalShow(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = globalProject(ctx, app, args);
    printProjectGlobal(app, p, projectGlobal(ctx, *c, p));
}

// Validates the flags, loads the current placement, confirms the loss of regions and then sends a
// single update with all requested changes. The configuration is loaded even if `--regions` is
// absent, because that also rejects regional projects.
void runGlobalSet(std::stop_token ctx, App& app, const GlobalSetOptions& o, const std::vector<std::string>& args) {
    if (o.mode.empty() && o.failover.empty() && o.primary.empty() && o.regions.empty())
        throw usageError("nothing to change: pass --mode, --failover, --primary or --regions");
    api::GlobalUpdateInput in;
    // Failover and mode are checked against the label tables before the project is resolved, so a
    // typing error costs no request. The error quotes the value as it was typed, not the
    // normalized one.
    if (!o.failover.empty()) {
        std::string f = trimLower(o.failover);
        if (!lookup(failoverLabels, f)) throw usageErrorf("unknown failover {} ({})", util::quote(o.failover), kFailovers);
        in.Failover = f;
    }
    if (!o.mode.empty()) {
        std::string m = trimLower(o.mode);
        if (!lookup(globalModeLabels, m)) throw usageErrorf("unknown global mode {} ({})", util::quote(o.mode), kModes);
        in.Mode = m;
    }
    auto [c, p] = globalProject(ctx, app, args);
    api::ProjectGlobal current = projectGlobal(ctx, *c, p);
    if (!o.regions.empty()) {
        std::vector<std::string> refs;
        // Blank entries are dropped before counting, so "fra,," holds one region and fails the
        // minimum of two.
        for (const auto& r : o.regions) {
            std::string ref(util::trimmed(r));
            if (!ref.empty()) refs.push_back(std::move(ref));
        }
        if (refs.size() < 2) throw usageError("a global project runs in at least 2 regions");
        auto regions = resolveGlobalRegions(ctx, *c, refs);
        std::vector<std::string> dropped;
        // The new list replaces the old one, so whatever it leaves out is removed. With current
        // regions fra, ams and nyc and `--regions fra,ams`, `dropped` holds nyc. The comparison
        // uses IDs because the user may give either names or IDs.
        for (const auto& have : current.Regions) {
            bool kept = std::any_of(regions.begin(), regions.end(),
                                    [&](const api::Region& r) { return r.ID == have.RegionID; });
            if (!kept) dropped.push_back(have.RegionName);
        }
        // Only the removal of a region needs consent; adding regions or changing other settings
        // goes ahead without a question.
        if (!dropped.empty())
            app.confirm(fmt::format("Remove {} from global project {}: its copy there is torn down",
                                    fmt::join(dropped, ", "), p.Name),
                        o.yes);
        for (const auto& r : regions) in.RegionIDs.push_back(r.ID);
    }
    // The primary is sent as an ID after a lookup, so an unknown region fails before the update is
    // sent.
    if (!o.primary.empty()) in.PrimaryRegionID = api::FindRegion(*c, ctx, o.primary).ID;
    api::ProjectGlobal updated = api::UpdateProjectGlobal(*c, ctx, p.ID, in);
    app.Progress("Global project {} updated.", p.Name);
    printProjectGlobal(app, p, updated);
}

// Loads the current configuration before asking, both to reject a regional project and to name the
// present primary in the question.
void runGlobalFailover(std::stop_token ctx, App& app, const GlobalFailoverOptions& o,
                       const std::vector<std::string>& args) {
    auto [c, p] = globalProject(ctx, app, args);
    api::ProjectGlobal current = projectGlobal(ctx, *c, p);
    // If no region is given, the ID stays empty in the request and this phrase stands for the
    // target in the question.
    std::string regionID, target = "the first healthy region";
    if (!o.region.empty()) {
        api::Region r = api::FindRegion(*c, ctx, o.region);
        regionID = r.ID;
        target = r.Name;
    }
    // There may be no primary in the configuration, so the pointer is tested and a general phrase
    // takes its place.
    const auto* primary = current.Primary();
    std::string from = primary ? primary->RegionName : "the primary";
    app.confirm(fmt::format("Fail global project {} over from {} to {}: writes after the last WAL its replicas "
                            "received are lost, {} is fenced until it rejoins",
                            p.Name, from, target, from),
                o.yes);
    api::ProjectGlobal moved = api::FailoverProjectGlobal(*c, ctx, p.ID, regionID);
    // A target that is still set means that the move goes on in the background; otherwise it is
    // reported as done.
    if (!moved.MovingTo.empty())
        app.Progress("Failing {} over to {} in the background.", p.Name, regionNameOf(moved, moved.MovingTo));
    else
        app.Progress("Global project {} failed over.", p.Name);
    printProjectGlobal(app, p, moved);
}

// Unlike the other handlers, it sends its request without loading the configuration first, and
// checks only the placement already known from the project.
void runGlobalSync(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = globalProject(ctx, app, args);
    if (p.Placement == "regional") throw notGlobalError(p);
    try {
        api::SyncProjectGlobal(*c, ctx, p.ID);
    } catch (const api::APIError& e) {
        if (e.StatusCode != 404) throw;
        // Called for the errors it throws: it tells a regional project and an API without global
        // projects apart. If it returns normally, neither explains the 404, and the general error
        // below is raised.
        projectGlobal(ctx, *c, p);
        throw Error("the API did not find the project's global configuration");
    }
    app.Progress("Rolling the active version of {} out to the regions that are not ready.", p.Name);
    // There is no new state to show yet, so structured output reports that the work was queued,
    // and the table form points to the command that shows progress.
    Json doc = {{"queued", true}};
    app.Printer().Print(doc, [&](output::TableWriter& t) { t.Note("{} shows the progress.", shellJoin({"zelk", "projects", "global", outside(p.Name)})); });
}

// Binds the flags to a shared options object; the handler's copy keeps the raw flag pointers valid
// after this function returns.
std::unique_ptr<cli::Command> newProjectGlobalSetCmd(App& app) {
    auto o = std::make_shared<GlobalSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set [PROJECT]";
    cmd->Short = "Change a global project's mode, failover, primary region or regions (projects.update)";
    cmd->Long = kGlobalSetLong;
    cmd->Args = cli::MaximumNArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->mode, "mode", "", "", "ha or proximity");
    f.StringVar(&o->failover, "failover", "", "", "automatic or manual");
    f.StringVar(&o->primary, "primary", "", "", "the new primary region (name or id; its copy must be ready)");
    f.StringSliceVar(&o->regions, "regions", "", {}, "the complete region list, comma-separated (names or ids)");
    // Consulted only when `--regions` leaves out a current region.
    f.BoolVar(&o->yes, "yes", "y", false, "do not ask before a region's copy is torn down");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runGlobalSet(c.Context(), app, *o, args);
    };
    return cmd;
}

// The region is optional, and the handler asks for confirmation on every run unless `--yes` is
// given.
std::unique_ptr<cli::Command> newProjectGlobalFailoverCmd(App& app) {
    auto o = std::make_shared<GlobalFailoverOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "failover [PROJECT]";
    cmd->Short = "Move the primary of a global project whose primary does not answer (projects.update)";
    cmd->Long = kGlobalFailoverLong;
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Flags().StringVar(&o->region, "region", "", "",
                           "the region that becomes the primary (name or id; default: the first healthy one)");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runGlobalFailover(c.Context(), app, *o, args);
    };
    return cmd;
}

// Needs no options object, because the command has no flags of its own.
std::unique_ptr<cli::Command> newProjectGlobalSyncCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "sync [PROJECT]";
    cmd->Short = "Roll the active version out again to the regions that are not ready (projects.deploy)";
    cmd->Long = kGlobalSyncLong;
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runGlobalSync(c.Context(), app, args); };
    return cmd;
}

}  // namespace

// Assembles the group; `app` is captured by reference in the handlers, so it must outlive the
// returned command.
std::unique_ptr<cli::Command> newProjectGlobalCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "global [PROJECT]";
    group->Short = "A global project's regions, their status and its global host name";
    group->Long = kGlobalLong;
    group->Args = cli::MaximumNArgs(1);
    // The bare group command does the same as its `show` subcommand, so a change to the show
    // handler affects both.
    group->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runGlobalShow(c.Context(), app, args); };

    auto show = std::make_unique<cli::Command>();
    show->Use = "show [PROJECT]";
    show->Aliases = {"get", "status"};
    show->Short = "Show the regions of a global project, their status and health";
    show->Args = cli::MaximumNArgs(1);
    show->Run = [&app](cli::Command& c, const std::vector<std::string>& args) { runGlobalShow(c.Context(), app, args); };
    group->AddCommand(std::move(show));
    group->AddCommand(newProjectGlobalSetCmd(app));
    group->AddCommand(newProjectGlobalFailoverCmd(app));
    group->AddCommand(newProjectGlobalSyncCmd(app));
    return group;
}

}  // namespace zelk::cmd
