// `zelk sandbox pools`, `quotas`, `usage` and `metrics`, and the CPU and memory quantities of
// quotas and region settings.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdlib>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits, without the sign's "+" in `out`; false for anything else.
bool decimalInt(std::string_view s, int64_t& out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    if (digits.empty()) return false;
    for (char c : digits)
        if (!isDigit(c)) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// A decimal number (sign, digits with an optional point, optional exponent) times factor,
// rounded half up, when it is not negative and the result fits in int64.
bool decimalQuantity(std::string_view s, double factor, int64_t& out) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t mant = 0;
    while (i < s.size() && isDigit(s[i])) i++, mant++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && isDigit(s[i])) i++, mant++;
    }
    if (mant == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        size_t exp = 0;
        while (i < s.size() && isDigit(s[i])) i++, exp++;
        if (exp == 0) return false;
    }
    if (i != s.size()) return false;
    std::string text(s);
    errno = 0;
    double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= 0) || v == HUGE_VAL) return false;
    double r = v * factor + 0.5;
    if (!(r < 9223372036854775808.0)) return false;
    out = static_cast<int64_t>(r);
    return true;
}

}  // namespace

int64_t sbxParseMillicores(const std::string& text) {
    std::string s = util::trimmed(text);
    int64_t v = 0;
    bool ok = s.ends_with('m') ? decimalInt(std::string_view(s).substr(0, s.size() - 1), v) && v >= 0
                               : decimalQuantity(s, 1000, v);
    if (!ok)
        throw Error(util::quote(s) + " is not a CPU quantity (cores such as 4, or millicores such as 4000m)");
    return v;
}

int64_t sbxParseMiB(const std::string& text) {
    std::string s = util::trimmed(text);
    double factor = 1;
    for (auto [suffix, f] : {std::pair{"Mi", 1.0}, std::pair{"Gi", 1024.0}, std::pair{"Ti", 1048576.0}}) {
        if (s.ends_with(suffix)) {
            s.resize(s.size() - 2);
            factor = f;
            break;
        }
    }
    int64_t v = 0;
    if (!decimalQuantity(s, factor, v)) throw Error(util::quote(s) + " is not a memory quantity (MiB, or 512Mi, 16Gi)");
    return v;
}

namespace {

std::string regionCell(const std::string& name) { return util::trimSpace(name).empty() ? "-" : name; }

// ---- pools ----

void poolRows(output::TableWriter& t, const std::vector<api::SandboxPool>& list) {
    t.Header("ID", "REGION", "RUNTIME", "CLASS", "SIZE", "WARM", "STARTING", "HITS", "MISSES", "ENABLED", "ERROR");
    for (const auto& p : list) {
        std::string runtime = p.Runtime;
        if (!p.RuntimeVersion.empty()) runtime += " " + p.RuntimeVersion;
        std::string err = util::trimSpace(p.LastError).empty() ? "-" : output::Truncate(p.LastError, 40);
        t.Row(p.ID, regionCell(p.RegionName()), runtime, output::Dash(p.SandboxClass), std::to_string(p.Size),
              std::to_string(p.Warm), std::to_string(p.Starting), std::to_string(p.Hits), std::to_string(p.Misses),
              p.IsEnabled ? "yes" : "", err);
    }
}

void printPools(App& app, const std::vector<api::SandboxPool>& list) {
    app.Printer().Print(list, [&](output::TableWriter& t) { poolRows(t, list); });
}

void printPool(App& app, const api::SandboxPool& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) { poolRows(t, {p}); });
}

struct PoolCreateOptions {
    api::CreateSandboxPoolInput in;
};

void runPoolCreate(std::stop_token ctx, App& app, const api::CreateSandboxPoolInput& in) {
    if (in.Region.empty() || in.Runtime.empty()) throw usageError("--region and --runtime are required");
    if (in.Size < 0) throw usageError("--size must not be negative");
    auto client = app.Client();
    auto p = api::CreateSandboxPool(*client, ctx, in);
    app.Progress("Created pool {} ({} sandboxes of {} in {}).", p.ID, p.Size, p.Runtime, regionCell(p.RegionName()));
    printPool(app, p);
}

struct PoolUpdateOptions {
    int64_t size = 0;
    bool enable = false, disable = false;
};

void runPoolUpdate(std::stop_token ctx, App& app, cli::Command& c, const PoolUpdateOptions& o,
                   const std::string& id) {
    if (o.enable && o.disable) throw usageError("give --enable or --disable, not both");
    api::UpdateSandboxPoolInput in;
    if (c.Flags().Changed("size")) {
        if (o.size < 0) throw usageError("--size must not be negative");
        in.Size = o.size;
    }
    if (o.enable) in.IsEnabled = true;
    if (o.disable) in.IsEnabled = false;
    if (!in.Size && !in.IsEnabled) throw usageError("give --size, --enable or --disable");
    auto client = app.Client();
    printPool(app, api::UpdateSandboxPool(*client, ctx, id, in));
}

void runPoolRm(std::stop_token ctx, App& app, bool yes, const std::string& id) {
    app.confirm("Remove pool " + id + " and its warm sandboxes", yes);
    auto client = app.Client();
    api::DeleteSandboxPool(*client, ctx, id);
    app.Progress("Removed pool {}.", id);
    if (app.Printer().Machine()) app.Printer().Print(Json{{"id", id}, {"deleted", true}});
}

std::unique_ptr<cli::Command> newSandboxPoolsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "pools";
    group->Aliases = {"pool"};
    group->Short = "Warm pools: pre-started sandboxes that make creates fast";
    group->Long =
        "A warm pool keeps sandboxes of one runtime, version, size and class running in a region; a\n"
        "create that matches gets one at once (from_pool). The pool refills in the background.\n"
        "Changing pools needs sandboxes.manage; the pools of an organization count against its\n"
        "pool size quota.";
    group->Args = cli::NoArgs();
    auto list = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto client = app.Client();
        printPools(app, api::ListSandboxPools(*client, cmd.Context()));
    };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the warm pools";
    ls->Args = cli::NoArgs();
    ls->Run = list;
    group->AddCommand(std::move(ls));

    auto co = std::make_shared<PoolCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create";
    create->Short = "Create a warm pool";
    create->Example = "  zelk sandbox pools create --region eu-1 --runtime python --size 3 --memory 1Gi";
    create->Args = cli::NoArgs();
    auto& f = create->Flags();
    f.StringVar(&co->in.Region, "region", "", "", "region name or id");
    f.StringVar(&co->in.Runtime, "runtime", "", "", "runtime of the catalog");
    f.StringVar(&co->in.Version, "version", "", "", "runtime version (default: the runtime's default)");
    f.Int64Var(&co->in.Size, "size", "", 1, "how many sandboxes to keep warm");
    f.StringVar(&co->in.CPU, "cpu", "", "", "CPU of each sandbox: 500m, 0.5 or 1 (default 500m)");
    f.StringVar(&co->in.Memory, "memory", "", "",
                "memory of each sandbox in MiB or a quantity such as 1Gi (default 512)");
    f.StringVar(&co->in.Disk, "disk", "", "", "disk of each sandbox in MiB or a quantity (default 1024)");
    f.StringVar(&co->in.SandboxClass, "class", "", "", "sandbox class (default: the region's default)");
    create->Run = [&app, co](cli::Command& cmd, const std::vector<std::string>&) {
        runPoolCreate(cmd.Context(), app, co->in);
    };
    group->AddCommand(std::move(create));

    auto uo = std::make_shared<PoolUpdateOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update POOL";
    update->Short = "Change the size of a pool or switch it on or off";
    update->Args = cli::ExactArgs(1);
    update->Flags().Int64Var(&uo->size, "size", "", 0, "how many sandboxes to keep warm");
    update->Flags().BoolVar(&uo->enable, "enable", "", false, "switch the pool on");
    update->Flags().BoolVar(&uo->disable, "disable", "", false, "switch the pool off (its warm sandboxes are removed)");
    update->Run = [&app, uo](cli::Command& cmd, const std::vector<std::string>& args) {
        runPoolUpdate(cmd.Context(), app, cmd, *uo, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm POOL";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a pool and its warm sandboxes";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runPoolRm(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

// ---- quotas ----

std::string limitLabel(int64_t n, const std::string& unit) {
    if (n <= 0) return "unlimited";
    return unit.empty() ? std::to_string(n) : std::to_string(n) + " " + unit;
}

std::string joinWith(const std::vector<std::string>& items, const std::string& sep) {
    return fmt::format("{}", fmt::join(items, sep));
}

void quotaRows(output::TableWriter& t, const api::SandboxQuota& q) {
    t.Header("LIMIT", "USED", "MAXIMUM");
    const auto& l = q.Limits;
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
    t.Row("sandbox classes", "-",
          l.AllowedClasses.empty() ? "every class of the region" : joinWith(l.AllowedClasses, ", "));
}

void printQuota(App& app, const api::SandboxQuota& q) {
    app.Printer().Print(q, [&](output::TableWriter& t) { quotaRows(t, q); });
}

void tenantQuotaRows(output::TableWriter& t, const std::vector<api::SandboxTenantQuota>& list) {
    t.Header("ORGANIZATION", "ID", "OWN", "CONCURRENT", "CPU", "MEMORY", "TIME/MONTH", "POOLS", "CLASSES");
    for (const auto& q : list) {
        api::SandboxQuotaUsage u = q.Usage.value_or(api::SandboxQuotaUsage{});
        const auto& l = q.Limits;
        auto cell = [](int64_t use, int64_t limit) { return std::to_string(use) + "/" + limitLabel(limit, ""); };
        t.Row(q.Tenant ? q.Tenant->Name : "(defaults)", q.Tenant ? q.Tenant->ID.String() : "default",
              q.Custom ? "yes" : "", cell(u.Concurrent, l.MaxConcurrent), cell(u.CPUm, l.MaxCPUm),
              cell(u.MemoryMB, l.MaxMemoryMB), cell(u.SandboxSecondsMonth, l.MaxSandboxSecondsMonth),
              cell(u.PoolSize, l.MaxPoolSize), l.AllowedClasses.empty() ? "all" : joinWith(l.AllowedClasses, ","));
    }
}

struct QuotaSetOptions {
    int64_t maxConcurrent = 0, maxPoolSize = 0;
    std::string maxCPU, maxMemory;
    Duration maxTime{0};
    std::vector<std::string> allowedClasses, unset;
    bool allClasses = false;
};

const std::pair<const char*, const char*> kQuotaUnset[] = {
    {"concurrent", "max_concurrent"}, {"cpu", "max_cpu_m"},          {"memory", "max_memory_mb"},
    {"time", "max_sandbox_seconds_month"}, {"pool-size", "max_pool_size"}, {"classes", "allowed_classes"},
};

api::SandboxQuotaChange quotaChange(cli::Command& c, const QuotaSetOptions& o) {
    const auto& f = c.Flags();
    api::SandboxQuotaChange ch;
    if (f.Changed("max-concurrent")) {
        if (o.maxConcurrent < 0) throw usageError("--max-concurrent must not be negative");
        ch["max_concurrent"] = o.maxConcurrent;
    }
    if (f.Changed("max-cpu")) {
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
        if (o.maxTime < Duration::zero()) throw usageError("--max-time must not be negative");
        ch["max_sandbox_seconds_month"] = ceilSeconds(o.maxTime);
    }
    if (f.Changed("max-pool-size")) {
        if (o.maxPoolSize < 0) throw usageError("--max-pool-size must not be negative");
        ch["max_pool_size"] = o.maxPoolSize;
    }
    if (!o.allowedClasses.empty()) {
        if (o.allClasses) throw usageError("give --allowed-class or --all-classes, not both");
        ch["allowed_classes"] = o.allowedClasses;
    } else if (o.allClasses) {
        ch["allowed_classes"] = nullptr;
    }
    for (const auto& name : o.unset) {
        std::string lower = sbxLower(name);
        const char* key = nullptr;
        for (const auto& [n, k] : kQuotaUnset)
            if (lower == n) key = k;
        if (!key)
            throw usageErrorf("--unset takes concurrent, cpu, memory, time, pool-size or classes, not {}",
                              util::quote(name));
        ch[key] = nullptr;
    }
    if (ch.empty()) throw usageError("give at least one limit to change");
    return ch;
}

void runQuotaReset(std::stop_token ctx, App& app, bool yes, const std::string& tenant) {
    app.confirm("Reset the sandbox limits of " + tenant, yes);
    auto client = app.Client();
    api::ResetSandboxQuota(*client, ctx, tenant);
    app.Progress("The limits of {} are the defaults again.", tenant);
    if (app.Printer().Machine()) app.Printer().Print(Json{{"tenant", tenant}, {"reset", true}});
}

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
        std::string tenant = args.empty() ? "default" : args[0];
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
    reset->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runQuotaReset(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(reset));
    return group;
}

// ---- usage and metrics ----

// A calendar day written YYYY-MM-DD.
bool isDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(s[i])) return false;
    int y = std::stoi(s.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(s.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(s.substr(8, 2)));
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}.ok();
}

std::string hours(double unitMs, double perUnit) {
    return fmt::format("{:.2f}", unitMs / perUnit / 3600 / 1000);
}

struct UsageOptions {
    std::string from, to;
};

void runUsage(std::stop_token ctx, App& app, const UsageOptions& o) {
    for (const auto* d : {&o.from, &o.to})
        if (!d->empty() && !isDate(*d)) throw usageError("--from and --to are dates such as 2026-10-01");
    auto client = app.Client();
    auto list = api::SandboxUsage(*client, ctx, o.from, o.to);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("DATE", "REGION", "SANDBOXES", "TIME", "CPU CORE-HOURS", "MEMORY GIB-HOURS");
        int64_t secs = 0, cpu = 0, mem = 0;
        for (const auto& r : list) {
            t.Row(r.RecordDate, regionCell(r.RegionID), std::to_string(r.SandboxCount),
                  output::Duration(std::chrono::seconds(r.SandboxSeconds)),
                  hours(static_cast<double>(r.CPUmcMS), 1000), hours(static_cast<double>(r.MemoryMiBMS), 1024));
            secs += r.SandboxSeconds;
            cpu += r.CPUmcMS;
            mem += r.MemoryMiBMS;
        }
        if (!list.empty())
            t.Note("Total: {}, {} CPU core-hours, {} memory GiB-hours", output::Duration(std::chrono::seconds(secs)),
                   hours(static_cast<double>(cpu), 1000), hours(static_cast<double>(mem), 1024));
    });
}

struct MetricsOptions {
    std::string window = "24h", region;
    bool allOrgs = false, prometheus = false;
};

void runMetrics(std::stop_token ctx, App& app, cli::Command& c, const MetricsOptions& o) {
    if (o.prometheus) {
        if (app.Printer().Machine())
            throw usageError("--prometheus prints the Prometheus text format; leave out -o");
        if (c.Flags().Changed("window") || !o.region.empty() || o.allOrgs)
            throw usageError("--prometheus takes no --window, --region or --all-organizations");
        auto client = app.Client();
        api::WriteSandboxPrometheus(*client, ctx, *app.Out);
        return;
    }
    if (!o.window.empty() && o.window != "1h" && o.window != "24h" && o.window != "7d" && o.window != "30d")
        throw usageError("--window must be 1h, 24h, 7d or 30d");
    auto client = app.Client();
    api::SandboxMetricsOptions mo{.Window = o.window, .AllTenants = o.allOrgs};
    if (!o.region.empty()) mo.Region = api::FindRegion(*client, ctx, o.region).ID;
    auto m = api::GetSandboxMetrics(*client, ctx, mo);
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Window", m.Window);
        t.KV("Active sandboxes", std::to_string(m.Active));
        t.KV("Warm sandboxes", std::to_string(m.Warm));
        std::string rate = m.Pool.HitRate ? fmt::format("{:.1f} %", *m.Pool.HitRate * 100) : "-";
        t.KV("Warm pool", fmt::format("{} hits, {} misses, hit rate {}", m.Pool.Hits, m.Pool.Misses, rate));
        t.KV("Starts from a pool",
             fmt::format("{}, {} ms on average", m.Starts.PoolHit, m.StartTime.PoolHit.AverageMS()));
        t.KV("Cold starts", fmt::format("{}, {} ms on average", m.Starts.Cold, m.StartTime.Cold.AverageMS()));
    });
}

std::unique_ptr<cli::Command> newSandboxUsageCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<UsageOptions>();
    c->Use = "usage";
    c->Short = "Daily sandbox usage of your organization (default: this month)";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(&o->from, "from", "", "", "first day (YYYY-MM-DD; default: the first of this month)");
    c->Flags().StringVar(&o->to, "to", "", "", "last day (YYYY-MM-DD; default: today)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runUsage(cmd.Context(), app, *o); };
    return c;
}

std::unique_ptr<cli::Command> newSandboxMetricsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<MetricsOptions>();
    c->Use = "metrics";
    c->Short = "Active and warm sandboxes, warm pool hit rate and start times";
    c->Long =
        "Active and warm sandboxes, the warm pool hit rate and the average start time from a pool\n"
        "and cold, for your organization (--all-organizations: every organization, for platform\n"
        "administrators). --prometheus prints the installation's sandbox metrics in the Prometheus\n"
        "text format instead, as the scrape endpoint serves them (platform administrators; on a\n"
        "single-tenant installation every user with sandboxes.manage).";
    c->Example =
        "  zelk sandbox metrics --window 7d --region eu-1\n"
        "  zelk sandbox metrics --prometheus | grep zelk_sandbox";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->window, "window", "", "24h", "1h, 24h, 7d or 30d");
    f.StringVar(&o->region, "region", "", "", "only this region (name or id)");
    f.BoolVar(&o->allOrgs, "all-organizations", "", false, "every organization together (platform administrators)");
    f.BoolVar(&o->prometheus, "prometheus", "", false,
              "print the installation's sandbox metrics in the Prometheus text format");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runMetrics(cmd.Context(), app, cmd, *o);
    };
    return c;
}

}  // namespace

std::vector<std::unique_ptr<cli::Command>> sandboxAdminCmds(App& app) {
    std::vector<std::unique_ptr<cli::Command>> out;
    out.push_back(newSandboxPoolsCmd(app));
    out.push_back(newSandboxQuotasCmd(app));
    out.push_back(newSandboxUsageCmd(app));
    out.push_back(newSandboxMetricsCmd(app));
    return out;
}

}  // namespace zelk::cmd
