// What `zelk sandbox create` and `sandbox run` share: the flags that describe a new sandbox, the
// body they make, and the start wait.
#include <algorithm>

#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Turns the flags of a new sandbox into a create request, sends it, and waits while the answer is
// still pending. register_ ties the flags to the fields, so input() is right only after the
// command line is parsed; createSandbox takes that input beside the flags, which still supply the
// wait and the listing command. The sandbox comes back inside an owner carrying the callbacks that
// tell the user whether it was removed or left. Durations travel as whole seconds.
int64_t ceilSeconds(Duration d) {
    if (d <= Duration::zero()) return 0;
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    // The cast cuts towards zero, so 500ms would come out as 0 and input() would take a start
    // timeout of that length as not given. Rounded up, 500ms is 1 and 1500ms is 2.
    if (s < d) s += std::chrono::seconds(1);
    return s.count();
}

// The flags write into these fields when the command line is parsed, so this object has to stay
// alive and in place until the command has run. Without envAndLabels, env and labels get no flag
// here.
void sandboxCreateFlags::register_(cli::Command& c, bool envAndLabels) {
    auto& f = c.Flags();
    f.StringVar(&runtime, "runtime", "", "", "runtime of the catalog (default: python)");
    f.StringVar(&version, "version", "", "", "runtime version (default: the runtime's default)");
    f.StringVar(&image, "image", "", "", "any image instead of a runtime (needs /bin/sh, and tar for cp)");
    if (envAndLabels) {
        f.StringArrayVar(&env, "env", "e", {},
                         "environment variable KEY=VALUE of every command (repeatable; stored encrypted)");
        f.StringArrayVar(&labels, "label", "", {}, "label KEY=VALUE (metadata, repeatable)");
    }
    f.StringVar(&cpu, "cpu", "", "", "CPU: 500m, 0.5 or 1 (default 500m)");
    f.StringVar(&memory, "memory", "", "", "memory in MiB or a quantity such as 1Gi (default 512)");
    f.StringVar(&disk, "disk", "", "", "disk in MiB or a quantity (default 1024)");
    f.DurationVar(&ttl, "ttl", "", Duration::zero(),
                  "how long the sandbox may live (default: the region's, 15m)");
    f.DurationVar(&idleTimeout, "idle-timeout", "", Duration::zero(),
                  "remove the sandbox after this long without activity (0 = never; default 10m)");
    f.StringSliceVar(&allow, "allow", "", {},
                     "allow egress to an address, CIDR or host name with optional port (repeatable; "
                     "default: no network)");
    f.StringVar(&region, "region", "", "", "region name or id (default: the first region with sandboxes)");
    f.StringVar(&sandboxClass, "class", "", "",
                "sandbox class: auto, kata, gvisor or a class name such as kata-fc (default auto)");
    f.BoolVar(&writableRoot, "writable-root", "", false, "make the root file system writable");
    f.Int64Var(&pidsLimit, "pids-limit", "", 0, "process limit, 16-4096 (default 256)");
    f.DurationVar(&startTimeout, "start-timeout", "", std::chrono::minutes(2),
                  "how long to wait until the sandbox runs");
}

api::CreateSandboxInput sandboxCreateFlags::input(const cli::Command& c) const {
    api::CreateSandboxInput in;
    in.Runtime = runtime;
    in.Version = version;
    in.Image = image;
    in.CPU = cpu;
    in.Memory = memory;
    in.Disk = disk;
    in.TTLSeconds = ceilSeconds(ttl);
    in.Region = region;
    in.SandboxClass = sandboxClass;
    in.PidsLimit = pidsLimit;
    // Zero is a real choice here (never remove), so the question is whether the flag was typed,
    // not what it holds. Testing the value would lose a typed 0, and sending it regardless would
    // turn an omitted flag into "never".
    if (c.Changed("idle-timeout")) in.IdleTimeout = ceilSeconds(idleTimeout);
    if (!allow.empty()) in.Network = Json{{"egress_allow", allow}};
    in.Env = parseKeyValues("--env", env);
    in.Metadata = parseKeyValues("--label", labels);
    // This and the wait below are set only to switch them off; otherwise the input keeps its own
    // defaults.
    if (writableRoot) in.ReadOnlyRoot = false;
    if (noWait) in.Wait = false;
    // A typed 2s is sent as 5 and 15m as 600, while zero or less leaves the field unset. Only the
    // request is clamped: the wait in createSandbox uses the flag as typed.
    if (int64_t s = ceilSeconds(startTimeout); s > 0) in.StartTimeout = std::clamp<int64_t>(s, 5, 600);
    return in;
}

api::Owned<api::Sandbox> createSandbox(std::stop_token ctx, App& app, const api::Client& c,
                                       const sandboxCreateFlags& f, const api::CreateSandboxInput& in,
                                       SandboxEnd end) {
    auto removal = [](const std::string& id) { return PastedCommand{"zelk", "sandbox", "rm", outside(id), "--yes"}; };
    // The callbacks are handed over with the report, so they copy removal and keptLine rather than
    // refer to locals of this function. They hold app by reference, which must outlive them.
    api::OwnerReport report{.Keep = !end.remove};
    report.Removed = [&app, removal](const std::string& id, const std::exception* err) {
        // Still there: named with what removes it, as a sandbox left on purpose is.
        if (err) app.Warn("could not remove sandbox {}: {}; {} removes it", id, err->what(), shellJoinQuoted(removal(id)));
        else app.Progress("Removed sandbox {}.", id);
    };
    report.Left = [&app, removal, kept = end.keptLine](const std::string& id, bool failed) {
        if (kept) app.Progress("Kept sandbox {} ({} removes it).", id, shellJoin(removal(id)));
        // A failed command may have said nothing of it (--quiet, a closed output).
        if (failed && (!kept || app.Quiet)) warnKeptOnServer(app, "sandbox", id, removal(id));
    };
    // A sandbox removed on every way out is removed after a stop while it is being made too: the
    // answer that names it is still taken for a moment.
    const api::Client maker = end.remove ? c.WithAnswerAfterStop(app.AnswerAfterStop, app.secondStop()) : c;
    api::Owned<api::Sandbox> made =
        madeOnce(app, {"sandbox", "created", scopedListing({"zelk", "sandbox", "ls"}, {{"--region", f.region}, {"--runtime", f.runtime}})},
                 [&] { return api::CreateSandbox(maker, ctx, in, std::move(report)); });
    // Any status other than pending is returned as it is, a failed one too; sandboxStarted then
    // prints that status instead of the running line.
    if (made.value.Status != "pending" || f.noWait) return made;
    app.Progress("Sandbox {} is starting\u2026", made.value.ID);
    // Only the value is replaced, so the owner made above still holds the sandbox during the wait,
    // and an exception from the wait unwinds through it.
    made.value = api::WaitSandbox(c, ctx, made.value.ID, app.waitOptions(f.startTimeout, "Sandbox " + made.value.ID));
    return made;
}

void sandboxStarted(App& app, const api::Sandbox& s) {
    if (s.Status != "running") {
        app.Progress("Sandbox {}: {}", s.ID, s.Status);
        return;
    }
    std::string suffix;
    // The pool is mentioned only along with a start time, as in ", started in 300 ms (warm pool)".
    if (s.StartMS) {
        suffix = fmt::format(", started in {} ms", *s.StartMS);
        if (s.FromPool) suffix += " (warm pool)";
    }
    app.Progress("Sandbox {} running: {} in {}{}", s.ID, output::Dash(s.SandboxClass),
                 output::Dash(s.RegionName()), suffix);
}

}  // namespace zelk::cmd
