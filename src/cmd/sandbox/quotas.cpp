// `zelk sandbox quotas`: the sandbox limits and usage of organizations, shown and changed.
#include "api/client.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Shows and changes sandbox quotas, for one's own organization or for one named by argument. For
// output, limitLabel turns a limit of 0 or less into "unlimited", and the row functions set it
// beside the usage. For changes, quotaChange turns the flags into a map of API field names: a
// missing key leaves a limit alone, 0 lifts it and null clears the stored value. That map is built
// before a client is made, so bad flags send nothing. set prints the quota that the API returns,
// and reset asks for confirmation first.
std::string limitLabel(int64_t n, const std::string& unit) {
    if (n <= 0) return "unlimited";
    return unit.empty() ? std::to_string(n) : std::to_string(n) + " " + unit;
}

void quotaRows(output::TableWriter& t, const api::SandboxQuota& q) {
    t.Header("LIMIT", "USED", "MAXIMUM");
    const auto& l = q.Limits;
    // Takes a pointer to a member, so one function can read every usage column. With a memory use
    // of 2048 and the unit MiB it gives "2048 MiB"; without usage data each cell is a dash, which
    // keeps "unknown" apart from 0.
    auto used = [&](int64_t api::SandboxQuotaUsage::*m, const std::string& unit) {
        if (!q.Usage) return std::string("-");
        std::string n = std::to_string((*q.Usage).*m);
        return unit.empty() ? n : n + " " + unit;
    };
    t.Row("concurrent sandboxes", used(&api::SandboxQuotaUsage::Concurrent, ""), limitLabel(l.MaxConcurrent, ""));
    t.Row("CPU", used(&api::SandboxQuotaUsage::CPUm, "m"), limitLabel(l.MaxCPUm, "m"));
    t.Row("memory", used(&api::SandboxQuotaUsage::MemoryMB, "MiB"), limitLabel(l.MaxMemoryMB, "MiB"));
    t.Row("sandbox time this month", used(&api::SandboxQuotaUsage::SandboxSecondsMonth, "s"),
          limitLabel(l.MaxSandboxSecondsMonth, "s"));
    t.Row("warm pool sandboxes", used(&api::SandboxQuotaUsage::PoolSize, ""), limitLabel(l.MaxPoolSize, ""));
    // Classes are a list of names and have no usage figure, hence the fixed dash. An empty list
    // means no restriction, not that no class is allowed.
    t.Row("sandbox classes", "-",
          l.AllowedClasses.empty() ? "every class of the region" : util::join(l.AllowedClasses, ", "));
}

// The printer gets the whole quota for machine output, while the table is built only in the
// callback.
void printQuota(App& app, const api::SandboxQuota& q) {
    app.Printer().Print(q, [&](output::TableWriter& t) { quotaRows(t, q); });
}

void tenantQuotaRows(output::TableWriter& t, const std::vector<api::SandboxTenantQuota>& list) {
    t.Header("ORGANIZATION", "ID", "OWN", "CONCURRENT", "CPU", "MEMORY", "TIME/MONTH", "POOLS", "CLASSES");
    for (const auto& q : list) {
        // Unlike quotaRows, missing usage counts as zeros here, since each cell joins use and
        // limit in one text.
        api::SandboxQuotaUsage u = q.Usage.value_or(api::SandboxQuotaUsage{});
        const auto& l = q.Limits;
        // A use of 3 with a limit of 20 gives "3/20", and with a limit of 0 "3/unlimited". Units
        // are left out: CPU is in millicores, memory in MiB and time in seconds.
        auto cell = [](int64_t use, int64_t limit) { return std::to_string(use) + "/" + limitLabel(limit, ""); };
        // A row without a tenant is the defaults row. Its ID cell reads "default", the same word
        // that set and reset take as their argument.
        t.Row(q.Tenant ? q.Tenant->Name : "(defaults)", q.Tenant ? q.Tenant->ID.String() : "default",
              q.Custom ? "yes" : "", cell(u.Concurrent, l.MaxConcurrent), cell(u.CPUm, l.MaxCPUm),
              cell(u.MemoryMB, l.MaxMemoryMB), cell(u.SandboxSecondsMonth, l.MaxSandboxSecondsMonth),
              cell(u.PoolSize, l.MaxPoolSize), l.AllowedClasses.empty() ? "all" : util::join(l.AllowedClasses, ","));
    }
}

// The zeros are start values only. Since 0 is also a real limit that means unlimited, quotaChange
// asks the flag set whether a number was given.
struct QuotaSetOptions {
    int64_t maxConcurrent = 0, maxPoolSize = 0;
    std::string maxCPU, maxMemory;
    Duration maxTime{0};
    std::vector<std::string> allowedClasses, unset;
    bool allClasses = false;
};

// Maps the names that --unset takes to API fields. The fields must match the keys that quotaChange
// writes, and the names must match the list in its error text and in the help of set.
const std::pair<const char*, const char*> kQuotaUnset[] = {
    {"concurrent", "max_concurrent"}, {"cpu", "max_cpu_m"},          {"memory", "max_memory_mb"},
    {"time", "max_sandbox_seconds_month"}, {"pool-size", "max_pool_size"}, {"classes", "allowed_classes"},
};

api::SandboxQuotaChange quotaChange(cli::Command& c, const QuotaSetOptions& o) {
    const auto& f = c.Flags();
    api::SandboxQuotaChange ch;
    // Without the Changed test, every call would send 0 for the flags left out and so lift limits
    // that the user never mentioned.
    if (f.Changed("max-concurrent")) {
        if (o.maxConcurrent < 0) throw usageError("--max-concurrent must not be negative");
        ch["max_concurrent"] = o.maxConcurrent;
    }
    if (f.Changed("max-cpu")) {
        // The parser knows nothing of flags, so its error is caught and raised again as a usage
        // error that names the flag. The memory limit below does the same.
        try {
            ch["max_cpu_m"] = sbxParseMillicores(o.maxCPU);
        } catch (const Error& e) {
            throw usageErrorf("--max-cpu: {}", e.what());
        }
    }
    if (f.Changed("max-memory")) {
        try {
            ch["max_memory_mb"] = sbxParseMiB(o.maxMemory);
        } catch (const Error& e) {
            throw usageErrorf("--max-memory: {}", e.what());
        }
    }
    if (f.Changed("max-time")) {
        // Checked as a duration, before the conversion to whole seconds. A value of 200h is then
        // sent as 720000, and 0 is allowed because it means unlimited.
        if (o.maxTime < Duration::zero()) throw usageError("--max-time must not be negative");
        ch["max_sandbox_seconds_month"] = ceilSeconds(o.maxTime);
    }
    if (f.Changed("max-pool-size")) {
        if (o.maxPoolSize < 0) throw usageError("--max-pool-size must not be negative");
        ch["max_pool_size"] = o.maxPoolSize;
    }
    // The list and the switch are tested by value, not with Changed, so --all-classes=false counts
    // as not given.
    if (!o.allowedClasses.empty()) {
        if (o.allClasses) throw usageError("give --allowed-class or --all-classes, not both");
        ch["allowed_classes"] = o.allowedClasses;
    } else if (o.allClasses) {
        // Lifting the restriction is sent as null, not as an empty list.
        ch["allowed_classes"] = nullptr;
    }
    for (const auto& name : o.unset) {
        // Names match in any ASCII case: --unset CPU becomes "cpu" and selects max_cpu_m. The
        // error below still quotes the name as it was typed.
        std::string lower = util::asciiLower(name);
        const char* key = nullptr;
        // Comparing a std::string with the table entry compares the text, not the pointers. The
        // names in the table differ, so at most one entry matches.
        for (const auto& [n, k] : kQuotaUnset)
            if (lower == n) key = k;
        if (!key)
            throw usageErrorf("--unset takes concurrent, cpu, memory, time, pool-size or classes, not {}",
                              util::quote(name));
        ch[key] = nullptr;
    }
    // Reached with an empty map when no flag asked for a change, for example `quotas set 42`
    // alone. It is refused here, so no empty change is sent.
    if (ch.empty()) throw usageError("give at least one limit to change");
    return ch;
}

// The tenant text is passed on as typed, without a lookup, and the same text appears in the
// question and the messages. As confirm's result isn't used, only an exception from it can keep
// the reset from running.
void runQuotaReset(std::stop_token ctx, App& app, bool yes, const std::string& tenant) {
    app.confirm("Reset the sandbox limits of " + tenant, yes);
    auto client = app.Client();
    api::ResetSandboxQuota(*client, ctx, tenant);
    app.Progress("The limits of {} are the defaults again.", tenant);
    if (app.Printer().Machine()) app.Printer().Print(Json{{"tenant", tenant}, {"reset", true}});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxQuotasCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "quotas";
    group->Aliases = {"quota"};
    group->Short = "Sandbox quotas: limits and usage";
    group->Long =
        "Every organization has sandbox limits: concurrent sandboxes, their CPU and memory together,\n"
        "sandbox time per month, the size of its warm pools and the classes it may use (0 = unlimited).\n"
        "get shows your organization; ls, set and reset are for platform administrators (every user\n"
        "with sandboxes.manage on a single-tenant installation). default names the defaults row, which\n"
        "applies to organizations without limits of their own.";
    group->Args = cli::NoArgs();
    // Used for the bare group and for get, so `quotas` alone shows the user's own organization.
    auto get = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto client = app.Client();
        printQuota(app, api::GetSandboxQuota(*client, cmd.Context()));
    };
    group->Run = get;

    auto g = std::make_unique<cli::Command>();
    g->Use = "get";
    g->Short = "Show the limits and usage of your organization";
    g->Args = cli::NoArgs();
    g->Run = get;
    group->AddCommand(std::move(g));

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the defaults row and every organization's limits and usage";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto client = app.Client();
        auto list = api::ListSandboxQuotas(*client, cmd.Context());
        app.Printer().Print(list, [&](output::TableWriter& t) { tenantQuotaRows(t, list); });
    };
    group->AddCommand(std::move(ls));

    auto o = std::make_shared<QuotaSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set [ORGANIZATION|default]";
    set->Short = "Change the limits of an organization (default: the defaults row)";
    set->Long =
        "Change limits; flags left out are kept, 0 means unlimited. --unset NAME puts a limit back\n"
        "to the default (names: concurrent, cpu, memory, time, pool-size, classes).";
    set->Example =
        "  zelk sandbox quotas set default --max-concurrent 20 --max-cpu 16 --max-memory 32Gi\n"
        "  zelk sandbox quotas set 42 --max-time 200h --allowed-class kata --allowed-class gvisor\n"
        "  zelk sandbox quotas set 42 --unset concurrent";
    set->Args = cli::MaximumNArgs(1);
    auto& f = set->Flags();
    f.Int64Var(&o->maxConcurrent, "max-concurrent", "", 0, "concurrent sandboxes (0 = unlimited)");
    f.StringVar(&o->maxCPU, "max-cpu", "", "", "CPU of all sandboxes together: cores (16) or millicores (16000m)");
    f.StringVar(&o->maxMemory, "max-memory", "", "",
                "memory of all sandboxes together: MiB or a quantity such as 32Gi");
    f.DurationVar(&o->maxTime, "max-time", "", Duration::zero(), "sandbox time per month, e.g. 200h (0 = unlimited)");
    f.Int64Var(&o->maxPoolSize, "max-pool-size", "", 0, "sandboxes in warm pools (0 = unlimited)");
    f.StringArrayVar(&o->allowedClasses, "allowed-class", "", {},
                     "a sandbox class the organization may use (repeatable): kata, gvisor, kata-fc, …");
    f.BoolVar(&o->allClasses, "all-classes", "", false, "allow every class of the region");
    f.StringArrayVar(&o->unset, "unset", "", {}, "put a limit back to the default (repeatable)");
    set->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // Without an argument, set changes the defaults row and not the user's own organization.
        // reset is stricter and demands the argument, even for default.
        std::string tenant = args.empty() ? "default" : args[0];
        // Comes before the client on purpose: wrong or missing flags end the command before a
        // request can be sent.
        auto change = quotaChange(cmd, *o);
        auto client = app.Client();
        printQuota(app, api::SetSandboxQuota(*client, cmd.Context(), tenant, change));
    };
    group->AddCommand(std::move(set));

    auto yes = std::make_shared<bool>(false);
    auto reset = std::make_unique<cli::Command>();
    reset->Use = "reset ORGANIZATION|default";
    reset->Short = "Remove an organization's own limits (the defaults apply again)";
    reset->Args = cli::ExactArgs(1);
    reset->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    // The flag writes to the shared bool that this function also holds, so the value is read when
    // the command runs, not when it is built.
    reset->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runQuotaReset(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(reset));
    return group;
}

}  // namespace zelk::cmd
