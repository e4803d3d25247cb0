// `zelk sandbox regions`: the sandbox settings of the regions, listed, shown and changed.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/sandbox/sandbox.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Shows and changes the sandbox settings of regions. ls prints one line for each region and get a
// detail table that sets configured values beside those that take effect. For set,
// sandboxRegionChange first turns the flags into a map of API fields, where a missing key keeps a
// setting and null clears it; then runSandboxRegionSet finds the region, sends the change and
// prints the settings returned. If the API refuses with a 403, sandboxRegionForbidden may replace
// the error with a clearer one.
void sandboxRegionRows(output::TableWriter& t, const std::vector<api::SandboxRegionSettings>& list) {
    t.Header("REGION", "ENABLED", "CLASSES", "DEFAULT", "RUNC", "TTL", "MAX TTL", "MAX CPU", "MAX MEMORY",
             "MAX DISK");
    for (const auto& r : list)
        t.Row(output::Dash(r.RegionName()), r.Enabled ? "yes" : "", util::joinOr(r.EffectiveClasses, ",", "-"),
              output::Dash(r.EffectiveDefaultClass), r.AllowRunc ? "yes" : "", sbxDuration(r.DefaultTTLSeconds),
              sbxDuration(r.MaxTTLSeconds), std::to_string(r.MaxCPUm) + "m",
              std::to_string(r.MaxMemoryMB) + " MiB", std::to_string(r.MaxDiskMB) + " MiB");
}

// The detail view of get and set. It writes "no" where the list leaves a cell blank, and shows
// classes as installed, allowed and effective, so a reader can see why a class isn't offered.
void sandboxRegionDetail(output::TableWriter& t, const api::SandboxRegionSettings& r) {
    t.Header("SETTING", "VALUE");
    // An absent list and an empty one differ: absent means no restriction and prints "every
    // installed class", while a list that is present but empty prints "none".
    std::string allowed = !r.AllowedClasses ? "every installed class" : util::joinOr(*r.AllowedClasses, ",", "none");
    t.Row("region", output::Dash(r.RegionName()));
    t.Row("enabled", (r.Enabled ? "yes" : "no"));
    t.Row("installed classes", util::joinOr(r.InstalledClasses, ",", "none"));
    t.Row("allowed classes", allowed);
    t.Row("classes you get", util::joinOr(r.EffectiveClasses, ",", "none"));
    t.Row("default class", output::Dash(r.DefaultClass));
    t.Row("default class you get", output::Dash(r.EffectiveDefaultClass));
    t.Row("runc allowed", (r.AllowRunc ? "yes" : "no"));
    t.Row("default TTL", sbxDuration(r.DefaultTTLSeconds));
    t.Row("maximum TTL", sbxDuration(r.MaxTTLSeconds));
    t.Row("maximum CPU", std::to_string(r.MaxCPUm) + "m");
    t.Row("maximum memory", std::to_string(r.MaxMemoryMB) + " MiB");
    t.Row("maximum disk", std::to_string(r.MaxDiskMB) + " MiB");
    t.Row("you can change it", (r.CanManage ? "yes" : "no"));
}

// Start values here don't show whether a flag was given. For allowRunc, the texts of default
// class, CPU, memory and disk, and both TTLs, sandboxRegionChange asks the flag set instead.
struct SandboxRegionSetOptions {
    bool enable = false, disable = false, allClasses = false, allowRunc = false;
    std::vector<std::string> allowedClasses, unset;
    std::string defaultClass, maxCPU, maxMemory, maxDisk;
    Duration defaultTTL{0}, maxTTL{0};
};

// Maps the names that --unset takes to API fields. sandboxRegionChange relies on these being the
// very keys it writes for new values, as it finds conflicts by key; a new setting needs an entry
// here and in the error text.
const std::pair<const char*, const char*> kRegionUnset[] = {
    {"classes", "allowed_classes"},   {"default-class", "default_class"}, {"default-ttl", "default_ttl_seconds"},
    {"max-ttl", "max_ttl_seconds"},   {"max-cpu", "max_cpu_m"},           {"max-memory", "max_memory_mb"},
    {"max-disk", "max_disk_mb"},
};

// Inside a catch of the change's error: a 403 that names no permission becomes the message that
// says who may change the region, the error kept as its cause. Any other error is left alone.
void sandboxRegionForbidden(const api::SandboxRegionSettings& found, const std::exception& e) {
    const auto* a = find_in_chain<api::APIError>(e);
    // A 403 that lists permissions already tells the user what is lacking, so it passes unchanged,
    // as do other status codes and errors that didn't come from the API.
    if (!a || a->StatusCode != 403 || !a->Permissions.empty()) return;
    std::string name = found.RegionName();
    // throw_with_nested stores the exception being handled at this moment. Called outside a catch
    // block it would have no cause to attach, so the call must stay inside the handler.
    std::throw_with_nested(Error(fmt::format(
        "you may not change the sandbox settings of {}: that needs sandboxes.manage on a region your organization "
        "owns, platform regions are changed by platform administrators ({} shows "
        "whether you can change it): {}",
        name, shellJoinQuoted({"zelk", "sandbox", "regions", "get", outside(name)}), e.what())));
}

// Works on the flags alone and makes no request. Each check throws a usage error, so the map is
// returned only if all flags are valid together.
api::SandboxRegionChange sandboxRegionChange(cli::Command& c, const SandboxRegionSetOptions& o) {
    const auto& f = c.Flags();
    api::SandboxRegionChange ch;
    if (o.enable && o.disable) throw usageError("give --enable or --disable, not both");
    // Two switches stand for three wishes: on, off, or leave as it is. With neither given the key
    // stays out of the map.
    if (o.enable) ch["enabled"] = true;
    if (o.disable) ch["enabled"] = false;
    // One flag carries both directions, so --allow-runc=false must be told apart from no flag at
    // all; only Changed can do that.
    if (f.Changed("allow-runc")) ch["allow_runc"] = o.allowRunc;
    if (!o.allowedClasses.empty() && o.allClasses)
        throw usageError("give --allowed-class or --all-classes, not both");
    if (!o.allowedClasses.empty()) ch["allowed_classes"] = o.allowedClasses;
    // Null removes the restriction. An empty list would be a different value, one that
    // sandboxRegionDetail shows as "none".
    if (o.allClasses) ch["allowed_classes"] = nullptr;
    if (f.Changed("default-class")) {
        // An empty class would be an unclear way to ask for the default, so the user is sent to
        // --unset, which writes null for this key.
        if (o.defaultClass.empty())
            throw usageError("--default-class needs a class (--unset default-class puts the default back)");
        ch["default_class"] = o.defaultClass;
    }
    // One row for each TTL flag, so both go through the same checks and differ only in field name
    // and minimum.
    struct TTL {
        const char* flag;
        const char* key;
        Duration value;
        int64_t min;
    };
    for (const TTL& t : {TTL{"default-ttl", "default_ttl_seconds", o.defaultTTL, 10},
                         TTL{"max-ttl", "max_ttl_seconds", o.maxTTL, 60}}) {
        if (!f.Changed(t.flag)) continue;
        // The minimum is compared in whole seconds, the unit that is sent. A --default-ttl of 30m
        // becomes 1800 and passes, while 5s is below 10 and is refused; zero and negative times
        // fail the same way.
        int64_t secs = ceilSeconds(t.value);
        if (secs < t.min) throw usageErrorf("--{} must be at least {}s", t.flag, t.min);
        ch[t.key] = secs;
    }
    if (f.Changed("max-cpu")) {
        // The parse error is raised again with the flag's name, since its own text can't say which
        // option was wrong.
        try {
            ch["max_cpu_m"] = sbxParseMillicores(o.maxCPU);
        } catch (const Error& e) {
            throw usageErrorf("--max-cpu: {}", e.what());
        }
    }
    // Memory and disk share one parser, so a small table drives both. std::tuple turns the
    // literals into plain character pointers, which gives both entries the one type that the list
    // needs; the third element points into o, so no text is copied.
    for (auto [flag, key, text] : {std::tuple{"max-memory", "max_memory_mb", &o.maxMemory},
                                   std::tuple{"max-disk", "max_disk_mb", &o.maxDisk}}) {
        if (!f.Changed(flag)) continue;
        try {
            ch[key] = sbxParseMiB(*text);
        } catch (const Error& e) {
            throw usageErrorf("--{}: {}", flag, e.what());
        }
    }
    for (const auto& name : o.unset) {
        // Case is ignored for the lookup, so --unset Max-TTL finds max_ttl_seconds. Messages use
        // the name as typed.
        std::string lower = util::asciiLower(name);
        const char* key = nullptr;
        for (const auto& [n, k] : kRegionUnset)
            if (lower == n) key = k;
        if (!key)
            throw usageErrorf(
                "--unset takes classes, default-class, default-ttl, max-ttl, max-cpu, max-memory or max-disk, "
                "not {}",
                util::quote(name));
        // This loop has to come after all the flags that set values, because a key already in the
        // map is what reveals the conflict: --max-cpu 2 with --unset max-cpu stops here instead of
        // one quietly winning.
        if (ch.count(key)) throw usageErrorf("--unset {} and a new value for it cannot be combined", name);
        ch[key] = nullptr;
    }
    // With no setting named there is nothing to send, so `regions set eu-1` alone ends as a usage
    // error.
    if (ch.empty()) throw usageError("give at least one setting to change");
    return ch;
}

void runSandboxRegionSet(std::stop_token ctx, App& app, const api::SandboxRegionChange& change,
                         const std::string& ref) {
    auto client = app.Client();
    // Turns the name or id into a region record. The update needs its id, and a refused update
    // needs its name for the message.
    auto found = api::FindSandboxRegion(*client, ctx, ref);
    // Declared outside the try block because the result is printed after it.
    api::SandboxRegionSettings s;
    try {
        s = api::UpdateSandboxRegion(*client, ctx, found.Region->ID, change);
    } catch (const std::exception& e) {
        // Either throws the clearer error, so the next line isn't reached, or returns. The bare
        // throw then passes on the original exception with its own type.
        sandboxRegionForbidden(found, e);
        throw;
    }
    app.Progress("Updated the sandbox settings of {}.", s.RegionName());
    // Prints what the update returned, not the record found before it, so the user sees the
    // settings after the change.
    app.Printer().Print(s, [&](output::TableWriter& t) { sandboxRegionDetail(t, s); });
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxRegionsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "regions";
    group->Aliases = {"region"};
    group->Short = "Sandbox settings of the regions: classes, default class, limits";
    group->Long =
        "Every region that offers sandboxes has settings: whether sandboxes are enabled, the sandbox\n"
        "classes it allows (of those its nodes have installed), the default class, whether runc may\n"
        "be used, the default and maximum TTL and the maximum CPU, memory and disk of one sandbox.\n"
        "The limits shown are those that apply (the region's own or the platform's, whichever is\n"
        "lower). Changing them needs sandboxes.manage and the region's owner.";
    group->Args = cli::NoArgs();
    // Shared by the bare group and ls, so both print the same list.
    auto list = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto client = app.Client();
        auto regions = api::ListSandboxRegions(*client, cmd.Context());
        app.Printer().Print(regions, [&](output::TableWriter& t) { sandboxRegionRows(t, regions); });
    };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the sandbox settings of every region";
    ls->Args = cli::NoArgs();
    ls->Run = list;
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get REGION";
    get->Short = "Show the sandbox settings of a region (name or id)";
    get->Args = cli::ExactArgs(1);
    // The region record found by the lookup already holds the settings, so no second call is
    // needed.
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        auto s = api::FindSandboxRegion(*client, cmd.Context(), args[0]);
        app.Printer().Print(s, [&](output::TableWriter& t) { sandboxRegionDetail(t, s); });
    };
    group->AddCommand(std::move(get));

    // Shared because the flags keep plain pointers into it and Run reads it later, after this
    // function has returned.
    auto o = std::make_shared<SandboxRegionSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION";
    set->Short = "Change the sandbox settings of a region (name or id)";
    set->Long =
        "Change settings; flags left out are kept. --unset NAME puts a setting back to the platform's\n"
        "(names: classes, default-class, default-ttl, max-ttl, max-cpu, max-memory, max-disk).\n"
        "--allowed-class kata allows every Kata hypervisor; runc can be the default class only with\n"
        "--allow-runc.";
    set->Example =
        "  zelk sandbox regions set eu-1 --allowed-class kata --allowed-class gvisor --default-class gvisor\n"
        "  zelk sandbox regions set eu-1 --default-ttl 30m --max-ttl 4h --max-cpu 2 --max-memory 4Gi\n"
        "  zelk sandbox regions set eu-2 --disable\n"
        "  zelk sandbox regions set eu-1 --unset max-ttl --all-classes";
    set->Args = cli::ExactArgs(1);
    auto& f = set->Flags();
    f.BoolVar(&o->enable, "enable", "", false, "allow sandboxes in the region");
    f.BoolVar(&o->disable, "disable", "", false, "allow no new sandboxes in the region");
    f.StringArrayVar(&o->allowedClasses, "allowed-class", "", {},
                     "a sandbox class the region allows (repeatable): kata, gvisor, kata-fc, kata-clh, …");
    f.BoolVar(&o->allClasses, "all-classes", "", false, "allow every installed class");
    f.StringVar(&o->defaultClass, "default-class", "", "", "the class of a sandbox that names none");
    f.BoolVar(&o->allowRunc, "allow-runc", "", false,
              "allow runc (no sandbox isolation; --allow-runc=false forbids it again)");
    f.DurationVar(&o->defaultTTL, "default-ttl", "", Duration::zero(), "TTL of a sandbox that names none, e.g. 15m");
    f.DurationVar(&o->maxTTL, "max-ttl", "", Duration::zero(), "longest TTL a sandbox may have, e.g. 4h");
    f.StringVar(&o->maxCPU, "max-cpu", "", "", "most CPU of one sandbox: cores (2) or millicores (2000m)");
    f.StringVar(&o->maxMemory, "max-memory", "", "", "most memory of one sandbox: MiB or a quantity such as 4Gi");
    f.StringVar(&o->maxDisk, "max-disk", "", "", "most disk of one sandbox: MiB or a quantity such as 10Gi");
    f.StringArrayVar(&o->unset, "unset", "", {}, "put a setting back to the platform's (repeatable)");
    // The change is built before anything else, so a mistake in the flags is reported without
    // looking up the region.
    set->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        auto change = sandboxRegionChange(cmd, *o);
        runSandboxRegionSet(cmd.Context(), app, change, args[0]);
    };
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
