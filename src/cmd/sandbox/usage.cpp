// `zelk sandbox usage`: daily sandbox usage of the organization.
#include <chrono>
#include <string>

#include "api/client.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/numtext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Compares with ASCII digits directly, so the locale plays no part and a negative char is simply
// not a digit.
bool dateDigit(char c) { return c >= '0' && c <= '9'; }

// A calendar day written YYYY-MM-DD.
bool isDate(const std::string& s) {
    // The length comes first: it makes every index used below valid.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // With every other position known to be a digit, a sign or a space cannot reach the number
    // parser.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!dateDigit(s[i])) return false;
    const std::string_view t = s;
    int y = util::decimalInteger<int>(t.substr(0, 4)).value_or(0);
    unsigned m = util::decimalInteger<unsigned>(t.substr(5, 2)).value_or(0);
    unsigned d = util::decimalInteger<unsigned>(t.substr(8, 2)).value_or(0);
    // ok() knows the length of each month and leap years: 2026-02-29 is refused, 2028-02-29
    // passes, and a month or day of 00 fails.
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}.ok();
}

// Takes an amount multiplied by milliseconds, with perUnit parts to one whole unit. 2000
// thousandths of a core over 3600000 ms is 7200000000, which gives 2.00 core-hours.
std::string hours(double unitMs, double perUnit) {
    return fmt::format("{:.2f}", unitMs / perUnit / 3600 / 1000);
}

struct UsageOptions {
    std::string from, to;
};

void runUsage(std::stop_token ctx, App& app, const UsageOptions& o) {
    // An empty value means the flag was not given and goes to the API as it is. Both are checked
    // before the request.
    for (const auto* d : {&o.from, &o.to})
        if (!d->empty() && !isDate(*d)) throw usageError("--from and --to are dates such as 2026-10-01");
    auto client = app.Client();
    auto list = api::SandboxUsage(*client, ctx, o.from, o.to);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("DATE", "REGION", "SANDBOXES", "TIME", "CPU CORE-HOURS", "MEMORY GIB-HOURS");
        // The server's counts: the time saturates at the longest a duration holds, and the
        // totals are summed where no count can wrap them.
        Duration secs{};
        // Raw amounts are summed and rounded once at the end, so the total can differ from the sum
        // of the printed rows: two rows of 0.004 hours show 0.00 each and 0.01 in total.
        double cpu = 0, mem = 0;
        for (const auto& r : list) {
            const Duration time = util::saturatingDuration(r.SandboxSeconds, std::chrono::seconds(1));
            t.Row(r.RecordDate, sbxRegionCell(r.RegionID), std::to_string(r.SandboxCount), output::Duration(time),
                  hours(static_cast<double>(r.CPUmcMS), 1000), hours(static_cast<double>(r.MemoryMiBMS), 1024));
            secs = util::saturatingAdd(secs, time);
            cpu += static_cast<double>(r.CPUmcMS);
            mem += static_cast<double>(r.MemoryMiBMS);
        }
        // With no records only the header is printed, without a total of zeros.
        if (!list.empty())
            t.Note("Total: {}, {} CPU core-hours, {} memory GiB-hours", output::Duration(secs), hours(cpu, 1000),
                   hours(mem, 1024));
    });
}

}  // namespace

// The flags write into the shared options and Run reads them afterwards, so the closure keeps them
// alive.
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

}  // namespace zelk::cmd
