// `zelk regions capacity`: a region's capacity budgets (get) and its FaaS overcommit factors (set).
#include <algorithm>
#include <cmath>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// The raw KEY=VALUE texts of the repeatable flag; runCapacitySet parses and checks them.
struct RegionCapacitySetOptions {
    std::vector<std::string> set;
};

// The utilization is already a percentage and is not multiplied by 100: 0.4 gives "0.4%", not
// "40.0%". A missing value gives "-".
std::string budgetCell(const std::optional<double>& utilization) {
    return utilization ? fmt::format("{:.1f}%", *utilization) : "-";
}

void printRegionCapacity(App& app, const api::Region& region, const api::RegionCapacityState& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("FaaS overcommit", "CPU " + rlcFactor(s.FaaSCPUOvercommit) + ", memory " + rlcFactor(s.FaaSMemoryOvercommit));
        t.Header("RESOURCE", "CAPACITY", "ALWAYS-ON USED", "ALWAYS-ON FREE", "FAAS BUDGET", "FAAS USED", "FAAS FREE",
                 "UTILIZATION");
        // Both resources go through one row layout. The first pair fixes the element type, so the
        // braces of the second work only while the two members have the same type.
        for (const auto& [label, b] : {std::pair{"cpu (m)", &s.CPUm}, {"memory (MiB)", &s.MemoryMB}})
            t.Row(label, std::to_string(b->Capacity), std::to_string(b->AlwaysOnUsed),
                  std::to_string(b->AlwaysOnAvailable), std::to_string(b->FaaSBudget), std::to_string(b->FaaSUsed),
                  std::to_string(b->FaaSAvailable), budgetCell(b->Utilization));
    });
}

// Serves both the bare group and its get subcommand, so the two give the same output.
void runCapacityGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionCapacity(app, region, api::RegionCapacity(*c, ctx, region.ID));
}

// Checks every --set entry before the region is looked up, so bad input costs no request and never
// changes one factor while rejecting the other. If two entries name the same factor, for instance
// cpu and faas_cpu_overcommit, the one parseKeyValues yields last wins.
void runCapacitySet(std::stop_token ctx, App& app, const RegionCapacitySetOptions& o, const std::string& ref) {
    std::optional<double> cpu, memory;
    for (const auto& [key, value] : parseKeyValues("--set", o.set)) {
        std::optional<double> factor = util::parseFloat64(util::trimSpace(value));
        // Both ends of the range are allowed. The finiteness test is needed for NaN, which
        // compares false against 1 and against 10 and would otherwise pass.
        if (!factor || !std::isfinite(*factor) || *factor < 1 || *factor > 10)
            throw usageErrorf("--set {} must be a factor between 1 and 10", key);
        // Spelling is normalized before the comparison: "FaaS-CPU-Overcommit" becomes
        // "faas_cpu_overcommit". The messages for a bad factor still show the key as
        // parseKeyValues gave it.
        std::string name = util::asciiLower(key);
        std::replace(name.begin(), name.end(), '-', '_');
        if (name == "faas_cpu_overcommit" || name == "cpu") cpu = factor;
        else if (name == "faas_memory_overcommit" || name == "memory") memory = factor;
        else throw usageError("--set takes faas_cpu_overcommit or faas_memory_overcommit");
    }
    // One factor is enough. The other stays an empty optional in the request, which is how it is
    // told apart from a factor set to 1.
    if (!cpu && !memory) throw usageError("give at least one --set KEY=VALUE");
    auto [c, region] = radmRegion(ctx, app, ref);
    // The answer to the change is itself the capacity state, so it is printed directly without a
    // second read.
    api::RegionCapacityState s = api::SetRegionCapacity(*c, ctx, region.ID, cpu, memory);
    // The server's message is passed as an argument, not as the format, so braces in it are
    // printed as they are.
    app.Progress("{}", output::Dash(s.Message));
    printRegionCapacity(app, region, s);
}

}  // namespace

// Builds the group, which shows the budgets when run without a subcommand, and adds get as an
// explicit name for the same action and set for changing the factors.
std::unique_ptr<cli::Command> newRegionCapacityCmd(App& app) {
    auto group = regionArgCmd("capacity [REGION]", {}, "Capacity budgets of a region and its FaaS overcommit factors",
                              regionArgRun(app, runCapacityGet));
    group->Long =
        "A region admits always-on workloads against its plain capacity, and scale-to-zero projects\n"
        "and model services against a FaaS budget: the capacity times the FaaS overcommit factor,\n"
        "minus the always-on reservations. set changes the factors of CPU and memory (1 to 10, two\n"
        "decimals; 1 = no overcommit).\n"
        "\n"
        "Reading needs regions.view, changes regions.manage.";
    group->Example =
        "  zelk regions capacity eu-1\n"
        "  zelk regions capacity set eu-1 --set faas_cpu_overcommit=4 --set faas_memory_overcommit=1.25";
    group->AddCommand(regionArgCmd("get [REGION]", {}, "Show the capacity budgets of a region",
                                   regionArgRun(app, runCapacityGet)));

    // Shared between the flag, which fills it during parsing, and the Run callback, which reads it
    // after this function has returned.
    auto so = std::make_shared<RegionCapacitySetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION --set KEY=VALUE...";
    set->Short = "Change the FaaS overcommit factors of a region (regions.manage)";
    set->Long =
        "--set KEY=VALUE changes faas_cpu_overcommit and faas_memory_overcommit (1 to 10, at most two\n"
        "decimals); a factor left out is kept.";
    // Exactly one argument is required here, unlike for reading, where the region may be left out;
    // the callback relies on it when it takes args[0].
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runCapacitySet(c.Context(), app, *so, args[0]);
    };
    set->Flags().StringArrayVar(&so->set, "set", "", {},
                                "KEY=VALUE: faas_cpu_overcommit or faas_memory_overcommit (repeatable)");
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
