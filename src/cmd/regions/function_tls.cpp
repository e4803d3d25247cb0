// The smaller service groups of a region: `zelk regions function-tls` (the certificate of its
// function domains), `skupper`, `capacity` (budgets and overcommit factors) and `demo` (demo
// projects).
#include <cctype>
#include <cmath>

#include "api/client.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

struct RegionFunctionTLSSetOptions {
    std::string mode;
    std::string cert;
    std::string key;
    bool replaceExisting = false;
};

struct RegionYesOptions {
    bool yes = false;
};

struct RegionCapacitySetOptions {
    std::vector<std::string> set;
};

struct RegionDemoOptions {
    bool wait = false;
    Duration timeout = 15min;
    bool yes = false;
};

// A command group whose bare form runs its first subcommand with the same argument.
cli::RunFunc regionArgRun(App& app, void (*run)(std::stop_token, App&, const std::vector<std::string>&)) {
    return [&app, run](cli::Command& c, const std::vector<std::string>& args) { run(c.Context(), app, args); };
}

std::unique_ptr<cli::Command> regionArgCmd(const char* use, std::vector<std::string> aliases, const char* short_,
                                           cli::RunFunc run) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = use;
    cmd->Aliases = std::move(aliases);
    cmd->Short = short_;
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = std::move(run);
    return cmd;
}

// --- function TLS -------------------------------------------------------------------------

void runFunctionTLSGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionDetail d = api::GetRegionDetail(*c, ctx, region.ID);
    Json value = {{"region", region.Name}, {"mode", d.FunctionTLSMode}, {"expires_at", d.FunctionTLSExpiresAt}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Mode", d.FunctionTLSMode.empty() ? "not set (the region's default certificate)" : output::Dash(d.FunctionTLSMode));
        t.KV("Expires", output::Dash(d.FunctionTLSExpiresAt));
        if (d.DNSInstruction) t.KV("Domains", d.DNSInstruction->Wildcard);
    });
}

void runFunctionTLSSet(std::stop_token ctx, App& app, const RegionFunctionTLSSetOptions& o, const std::string& ref) {
    std::string cert, key;
    if (o.mode == "custom") {
        if (o.cert.empty() || o.key.empty()) throw usageError("--mode custom needs --cert and --key");
        rlcOneStdin({{"cert", o.cert}, {"key", o.key}});
        cert = readFileArg(app, o.cert, "--cert");
        key = readFileArg(app, o.key, "--key");
        if (cert.find("BEGIN CERTIFICATE") == std::string::npos) throw usageErrorf("{} is not a PEM certificate", o.cert);
        if (key.find("PRIVATE KEY") == std::string::npos) throw usageErrorf("{} is not a PEM private key", o.key);
    } else if (o.mode == "console") {
        if (!o.cert.empty() || !o.key.empty()) throw usageError("--cert and --key apply to --mode custom");
    } else {
        throw usageError("--mode must be console or custom");
    }
    auto [c, region] = radmRegion(ctx, app, ref);
    api::RegionOperation op = api::SetRegionFunctionTLS(*c, ctx, region.ID, o.mode, cert, key, o.replaceExisting);
    app.Progress("{}", op.Message);
    printRegionOperation(app, region, op, "");
}

void runFunctionTLSRm(std::stop_token ctx, App& app, const RegionYesOptions& o, const std::string& ref) {
    auto [c, region] = radmRegion(ctx, app, ref);
    app.confirm("Remove the function-domain certificate of " + region.Name, o.yes);
    api::RegionOperation op = api::RemoveRegionFunctionTLS(*c, ctx, region.ID);
    app.Progress("{}", op.Message);
    printRegionOperation(app, region, op, "");
}

// --- Skupper ------------------------------------------------------------------------------

void runSkupperStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionSkupper s = api::GetRegionSkupper(*c, ctx, region.ID);
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Skupper", s.Available ? "installed (" + output::Dash(s.APIVersion) + ")" : "not installed");
        t.KV("Namespace", output::Dash(s.Namespace));
        std::string site = "-";
        if (s.Site) {
            site = s.Site->Name + ", " + output::Dash(s.Site->Status);
            if (!s.Site->Message.empty()) site += " (" + s.Site->Message + ")";
        }
        t.KV("Site", site);
        if (s.Available && !s.Site) t.Note("zelk regions skupper site {} creates the site.", region.Name);
    });
}

void runSkupperSite(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::SkupperSite site = api::EnsureRegionSkupperSite(*c, ctx, region.ID);
    app.Progress("Skupper site {} of {}: {}.", site.Name, region.Name, output::Dash(site.Status));
    app.Printer().Print(site, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Site", site.Name);
        t.KV("Status", output::Dash(site.Status));
    });
}

// --- capacity -----------------------------------------------------------------------------

std::string budgetCell(const std::optional<double>& utilization) {
    return utilization ? fmt::format("{:.1f}%", *utilization) : "-";
}

void printRegionCapacity(App& app, const api::Region& region, const api::RegionCapacityState& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("FaaS overcommit", "CPU " + rlcFactor(s.FaaSCPUOvercommit) + ", memory " + rlcFactor(s.FaaSMemoryOvercommit));
        t.Header("RESOURCE", "CAPACITY", "ALWAYS-ON USED", "ALWAYS-ON FREE", "FAAS BUDGET", "FAAS USED", "FAAS FREE",
                 "UTILIZATION");
        for (const auto& [label, b] : {std::pair{"cpu (m)", &s.CPUm}, {"memory (MiB)", &s.MemoryMB}})
            t.Row(label, std::to_string(b->Capacity), std::to_string(b->AlwaysOnUsed),
                  std::to_string(b->AlwaysOnAvailable), std::to_string(b->FaaSBudget), std::to_string(b->FaaSUsed),
                  std::to_string(b->FaaSAvailable), budgetCell(b->Utilization));
    });
}

void runCapacityGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionCapacity(app, region, api::RegionCapacity(*c, ctx, region.ID));
}

void runCapacitySet(std::stop_token ctx, App& app, const RegionCapacitySetOptions& o, const std::string& ref) {
    std::optional<double> cpu, memory;
    for (const auto& [key, value] : parseKeyValues("--set", o.set)) {
        std::optional<double> factor = util::parseFloat64(util::trimSpace(value));
        if (!factor || !std::isfinite(*factor) || *factor < 1 || *factor > 10)
            throw usageErrorf("--set {} must be a factor between 1 and 10", key);
        std::string name = key;
        for (auto& ch : name) ch = ch == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "faas_cpu_overcommit" || name == "cpu") cpu = factor;
        else if (name == "faas_memory_overcommit" || name == "memory") memory = factor;
        else throw usageError("--set takes faas_cpu_overcommit or faas_memory_overcommit");
    }
    if (!cpu && !memory) throw usageError("give at least one --set KEY=VALUE");
    auto [c, region] = radmRegion(ctx, app, ref);
    api::RegionCapacityState s = api::SetRegionCapacity(*c, ctx, region.ID, cpu, memory);
    app.Progress("{}", output::Dash(s.Message));
    printRegionCapacity(app, region, s);
}

// --- demo projects ------------------------------------------------------------------------

void printDemoStatus(App& app, const api::Region& region, const std::string& status, bool noneWhenEmpty) {
    Json value = {{"region", region.Name}, {"region_demo_status", status}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Demo projects", status.empty() && noneWhenEmpty ? "none" : status);
    });
}

void runDemoStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printRegionDemo(app, region, api::GetRegionDetail(*c, ctx, region.ID));
}

void regionDemo(std::stop_token ctx, App& app, const std::string& ref, bool install, const RegionDemoOptions& o) {
    auto [c, region] = radmRegion(ctx, app, ref);
    std::string status;
    if (install) {
        status = api::SeedRegionDemo(*c, ctx, region.ID);
    } else {
        app.confirm("Remove the demo projects of " + region.Name, o.yes);
        status = api::RemoveRegionDemo(*c, ctx, region.ID);
    }
    app.Progress("Demo projects of {}: {}.", region.Name, status);
    if (!o.wait) {
        printDemoStatus(app, region, status, false);
        return;
    }
    std::optional<api::RegionDetail> last;
    waitThenShow(
        [&] {
            api::WaitRegionDemo(*c, ctx, region.ID, region.Name,
                                app.waitOptions(o.timeout, "Demo projects of " + region.Name), &last);
        },
        [&] {
            if (last) printRegionDemo(app, region, *last);
        });
}

}  // namespace

void printRegionDemo(App& app, const api::Region& region, const api::RegionDetail& d) {
    printDemoStatus(app, region, d.DemoStatus, true);
}

std::unique_ptr<cli::Command> newRegionFunctionTLSCmd(App& app) {
    auto group = regionArgCmd("function-tls [REGION]", {}, "The TLS certificate of a region's function domains",
                              regionArgRun(app, runFunctionTLSGet));
    group->Long =
        "The region's Traefik serves its function domains (the wildcard under the region's domain)\n"
        "with the console's certificate (console) or one of your own (custom: --cert and --key PEM\n"
        "files, - for standard input).\n"
        "\n"
        "Reading needs regions.view, changes regions.manage.";
    group->Example =
        "  zelk regions function-tls eu-1\n"
        "  zelk regions function-tls set eu-1 --mode custom --cert wildcard.crt --key wildcard.key\n"
        "  zelk regions function-tls set eu-1 --mode console";
    group->AddCommand(regionArgCmd("get [REGION]", {}, "Show the function-domain certificate of a region",
                                   regionArgRun(app, runFunctionTLSGet)));

    auto so = std::make_shared<RegionFunctionTLSSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION --mode console|custom";
    set->Short = "Set the certificate of a region's function domains (regions.manage)";
    set->Long =
        "console: the console's certificate; custom: your own, --cert (the PEM certificate chain)\n"
        "and --key (the PEM private key), files or - for standard input. The key is never shown in\n"
        "zelk's output. --replace-existing replaces a default TLS store of the region's Traefik that\n"
        "Zelk did not create.";
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runFunctionTLSSet(c.Context(), app, *so, args[0]);
    };
    set->Flags().StringVar(&so->mode, "mode", "", "", "console or custom");
    set->Flags().StringVar(&so->cert, "cert", "", "", "custom: PEM certificate (chain) file, - for stdin");
    set->Flags().StringVar(&so->key, "key", "", "", "custom: PEM private key file, - for stdin");
    set->Flags().BoolVar(&so->replaceExisting, "replace-existing", "", false,
                         "replace a default TLS store Zelk did not create");
    group->AddCommand(std::move(set));

    auto ro = std::make_shared<RegionYesOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "off"};
    rm->Short = "Switch function-domain TLS off: the region's Traefik default certificate (regions.manage)";
    rm->Long =
        "Removes the certificate Zelk set for the region's function domains (its Secret and default\n"
        "TLS store); Traefik then answers HTTPS with its own default certificate again.";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runFunctionTLSRm(c.Context(), app, *ro, args[0]);
    };
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    return group;
}

std::unique_ptr<cli::Command> newRegionSkupperCmd(App& app) {
    auto group = regionArgCmd("skupper [REGION]", {}, "Skupper on a region: private connections of database bindings",
                              regionArgRun(app, runSkupperStatus));
    group->Long =
        "Private database connections of bindings run over Skupper v2, which the cluster's\n"
        "operators install. Zelk detects it and creates the Skupper site of the region's project\n"
        "namespace (site).\n"
        "\n"
        "Reading needs regions.view, creating the site regions.manage.";
    group->Example = "  zelk regions skupper eu-1\n  zelk regions skupper site eu-1";
    group->AddCommand(regionArgCmd("status [REGION]", {"get"},
                                   "Show whether a region runs Skupper and the site of its project namespace",
                                   regionArgRun(app, runSkupperStatus)));
    auto site = regionArgCmd("site REGION", {}, "Create the Skupper site of a region's project namespace (regions.manage)",
                             regionArgRun(app, runSkupperSite));
    site->Args = cli::ExactArgs(1);
    group->AddCommand(std::move(site));
    return group;
}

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

    auto so = std::make_shared<RegionCapacitySetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION --set KEY=VALUE...";
    set->Short = "Change the FaaS overcommit factors of a region (regions.manage)";
    set->Long =
        "--set KEY=VALUE changes faas_cpu_overcommit and faas_memory_overcommit (1 to 10, at most two\n"
        "decimals); a factor left out is kept.";
    set->Args = cli::ExactArgs(1);
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runCapacitySet(c.Context(), app, *so, args[0]);
    };
    set->Flags().StringArrayVar(&so->set, "set", "", {},
                                "KEY=VALUE: faas_cpu_overcommit or faas_memory_overcommit (repeatable)");
    group->AddCommand(std::move(set));
    return group;
}

std::unique_ptr<cli::Command> newRegionDemoCmd(App& app) {
    auto group = regionArgCmd("demo [REGION]", {}, "Demo projects of a region: deploy and remove them",
                              regionArgRun(app, runDemoStatus));
    group->Long =
        "install deploys the demo projects (Knative Serving must be ready), rm removes them; both\n"
        "run in the background and --wait waits.\n"
        "\n"
        "Reading needs regions.view, installing and removing regions.manage.";
    group->Example = "  zelk regions demo install eu-1 --wait\n  zelk regions demo rm eu-1 --yes";
    group->AddCommand(regionArgCmd("status [REGION]", {"get"}, "Show whether a region has demo projects",
                                   regionArgRun(app, runDemoStatus)));

    auto io = std::make_shared<RegionDemoOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION";
    install->Aliases = {"deploy"};
    install->Short = "Deploy the demo projects to a region (regions.manage)";
    install->Args = cli::ExactArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        regionDemo(c.Context(), app, args[0], true, *io);
    };
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the demo projects run (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    auto ro = std::make_shared<RegionDemoOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "uninstall"};
    rm->Short = "Remove the demo projects of a region (regions.manage)";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        regionDemo(c.Context(), app, args[0], false, *ro);
    };
    rm->Flags().BoolVar(&ro->wait, "wait", "", false, "wait until the demo projects are removed");
    rm->Flags().DurationVar(&ro->timeout, "timeout", "", 15min, "how long --wait waits");
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
