// What the region commands share: the region argument, the views of a region record, its
// nodes and a region action's answer, the waits with their outcome, the registry flags, and
// the constructors of the commands the `regions` group mounts.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/regions/regions_types.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {
class Client;
struct GlobalDNSServer;
struct RegistryConfig;
struct RegionGlobalDNS;
struct RegionMigration;
struct RegionRedisStatus;
struct RegionSandboxStatus;
struct SandboxRuntimeStatus;
}
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

using api::lastLogLine;

// The API client and the region row a reference names; an empty reference takes the one
// active region.
std::pair<std::shared_ptr<api::Client>, api::Region> radmRegion(std::stop_token ctx, App& app,
                                                               const std::string& ref);
// The first argument, or "" without one.
std::string radmArg(const std::vector<std::string>& args);
// A storage size the region commands accept: at most five characters that read as an integer,
// then Mi, Gi or Ti ("512Mi", "10Gi", "1Ti").
bool radmSize(const std::string& text);
// The run of a command that takes the region argument, as a command's run.
std::function<void(cli::Command&, const std::vector<std::string>&)> regionArgRun(
    App& app, void (*run)(std::stop_token, App&, const std::vector<std::string>&));
// A command that takes at most the region argument; a group built so runs its first subcommand
// with the same argument when it runs alone.
std::unique_ptr<cli::Command> regionArgCmd(const char* use, std::vector<std::string> aliases, const char* short_,
                                           std::function<void(cli::Command&, const std::vector<std::string>&)> run);

std::unique_ptr<cli::Command> newRegionsLsCmd(App& app);
std::unique_ptr<cli::Command> newRegionGetCmd(App& app);
std::unique_ptr<cli::Command> newRegionStatusCmd(App& app);
std::unique_ptr<cli::Command> newRegionKnativeCmd(App& app);

// The status cell of a component: the status ("-" when blank), then the message's last line
// in parentheses (cut to 100 characters) unless the status is ready or not_installed.
std::string rlcStatus(const std::string& status, const std::string& message);
// Whole mebibytes as "3 GiB" when a multiple of 1024, else "1536 MiB".
std::string rlcMiB(int64_t mib);
// An overcommit factor: "×1.5", "×2".
std::string rlcFactor(double factor);
// Settings on one line, keys in byte order: "a=x b=1,2"; nulls left out; "-" for none.
std::string rlcSettingsLabel(const std::optional<std::map<std::string, Json>>& settings);
// A part's status ("-" when blank), then its message on one line in parentheses (at most 100
// characters) when there is one.
std::string scStatus(const std::string& status, const std::string& message);

// The key/value view of a region record (only the identity for a synchronised region).
void printRegionDetail(output::TableWriter& t, const api::RegionDetail& d);
// A region record: that view, or the record itself in machine formats.
void printRegionDetail(App& app, const api::RegionDetail& d);
// The node table, with a note when there are none.
void regionNodeRows(output::TableWriter& t, const std::vector<api::RegionNode>& nodes);
// A region action's answer: the region after it (or its name), then the note.
void printRegionOperation(App& app, const api::Region& region, const api::RegionOperation& op,
                          const std::string& note);

// The Knative component argument (the second): all, operator or serving in any case.
std::string knativeComponentArg(const std::vector<std::string>& args);
// A component's state ("-" when blank) and message in a region record.
std::pair<std::string, std::string> knativeStatus(const api::RegionDetail& d, const std::string& component);
// Runs a wait that keeps the record it read last, then shows it: `settled` (the line after a
// wait that ended well) and `print`. A failure, a time-out or an interrupt found after a read
// still prints that record before the wait's error is thrown; a wait that ends without one
// (a failed status request) prints nothing. A printer's error counts only after a good wait.
template <class T>
void showWaitResult(const std::function<void(std::optional<T>& last)>& wait,
                    const std::function<void(const T&)>& settled, const std::function<void(const T&)>& print) {
    std::optional<T> last;
    std::exception_ptr failure;
    try {
        wait(last);
    } catch (...) {
        failure = std::current_exception();
    }
    if (last) {
        if (!failure && settled) settled(*last);
        try {
            print(*last);
        } catch (...) {
            if (!failure) throw;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Follows a Knative action to its end, then prints the region, also after a failure or a
// time-out; throws the wait's error after that.
void regionKnativeWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                       const std::string& component, Duration limit);

// Runs a wait, then shows what it last read (also after a failure or a time-out); throws the
// wait's error after that, and an error of showing only when the wait had none.
void waitThenShow(const std::function<void()>& wait, const std::function<void()>& show);

// The registry flags of `regions registry set` and `regions create`, as given.
struct registryFlags {
    std::string registry;         // --registry
    std::string storage;          // --registry-storage
    std::string storageClass;     // --storage-class
    std::string size;             // --registry-size
    std::string s3File;           // --registry-s3
    std::string registryAddress;  // --registry-address
    std::string credFile;         // --registry-credentials
};
// Declares the seven registry flags on a command, --registry with that help.
void addRegistryFlags(cli::Command& cmd, registryFlags& f, const char* modeHelp);
// Declares the registry flags on a command (as `regions create` offers them).
void bindRegistryFlags(cli::Command& cmd, registryFlags& f);
// The registry settings the flags ask for; a flag counts as given when it was on the command
// line, even empty. defaultClass names the cluster's default StorageClass; it is called only
// for a volume without --storage-class.
api::RegistryConfig readRegistryConfig(const cli::Command& cmd, App& app,
                                       const std::function<std::string()>& defaultClass,
                                       const registryFlags& f);
// The first StorageClass the cluster marks as default, or "".
std::string clusterDefaultStorageClass(std::stop_token ctx, const api::Client& c, const std::string& kubeconfig);
// Follows a background registry setup and prints the region it made; after a failure it warns
// how to retry (also under --quiet) and, as JSON or YAML, prints the last status it read.
void regionSetupWait(std::stop_token ctx, App& app, const api::Client& c, const std::string& token,
                     const std::string& name, Duration limit);
std::unique_ptr<cli::Command> newRegionRegistryCmd(App& app);
std::unique_ptr<cli::Command> newRegionRegistryTestCmd(App& app);
std::unique_ptr<cli::Command> newRegionRegistrySetCmd(App& app);

// The Redis status view: region, mode, status, address and whether queue triggers can run.
void printRegionRedis(App& app, const api::Region& region, const api::RegionRedisStatus& s);
// Follows a Redis change and prints the last status read, also after a failure or time-out.
void regionRedisWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                     Duration timeout);
std::unique_ptr<cli::Command> newRegionRedisCmd(App& app);
std::unique_ptr<cli::Command> newRegionRedisSetCmd(App& app);
std::unique_ptr<cli::Command> newRegionRedisRmCmd(App& app);

std::unique_ptr<cli::Command> newRegionCreateCmd(App& app);
std::unique_ptr<cli::Command> newRegionCheckCmd(App& app);

std::unique_ptr<cli::Command> newRegionSetCmd(App& app);
std::unique_ptr<cli::Command> newRegionRmCmd(App& app);
std::unique_ptr<cli::Command> newRegionKubeconfigCmd(App& app);
std::unique_ptr<cli::Command> newRegionNodesCmd(App& app);
std::unique_ptr<cli::Command> newRegionNodesSetCmd(App& app);

// A region's migration: state, times, addresses, the redeployed projects and the next step.
void printRegionMigration(App& app, const api::Region& region, const api::RegionMigration& m);
std::unique_ptr<cli::Command> newRegionMigrationCmd(App& app);
std::unique_ptr<cli::Command> newRegionFunctionTLSCmd(App& app);
std::unique_ptr<cli::Command> newRegionSkupperCmd(App& app);
std::unique_ptr<cli::Command> newRegionCapacityCmd(App& app);
// The demo status of a region ("none" when it has none).
void printRegionDemo(App& app, const api::Region& region, const api::RegionDetail& d);
std::unique_ptr<cli::Command> newRegionDemoCmd(App& app);

// The add-on groups and what of theirs stands alone: the export header reader, the
// data-service checks and labels, the sandbox, WebAssembly and GPU flags and views.
std::unique_ptr<cli::Command> newRegionTracingCmd(App& app);
std::unique_ptr<cli::Command> newRegionDataServicesCmd(App& app);
std::unique_ptr<cli::Command> newRegionOpenBaoCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainCmd(App& app);
std::unique_ptr<cli::Command> newRegionModelStorageCmd(App& app);
// Whole GiB from "200", "200Gi" or "2Ti"; Error "%q is not a size such as 200, 200Gi or 2Ti".
int64_t parseSizeGi(const std::string& text);
std::unique_ptr<cli::Command> newRegionSandboxCmd(App& app);
std::unique_ptr<cli::Command> newRegionSandboxShimsCmd(App& app);
std::unique_ptr<cli::Command> newRegionSandboxInstallCmd(App& app);
std::unique_ptr<cli::Command> newRegionSandboxUninstallCmd(App& app);
std::unique_ptr<cli::Command> newRegionSandboxMapCmd(App& app);

// The sandbox runtime an argument names, lower-cased: kata or gvisor; a usage error otherwise.
std::string sandboxRuntimeArg(const std::string& arg);
// A runtime's state: the status ("-" when blank), ": " and the hypervisors when there are any,
// then the message's last line in parentheses (cut to 100 characters) unless the status is
// ready or not_installed.
std::string sandboxRuntimeLabel(const api::SandboxRuntimeStatus& s);
// The sandbox view: the region, both runtimes and the class of each project type.
void printRegionSandbox(App& app, const api::Region& region, const api::RegionSandboxStatus& s);
std::unique_ptr<cli::Command> newRegionWasmCmd(App& app);
std::unique_ptr<cli::Command> newRegionWasmInstallCmd(App& app);
std::unique_ptr<cli::Command> newRegionWasmUninstallCmd(App& app);
std::unique_ptr<cli::Command> newRegionGPUCmd(App& app);

// The WebAssembly shims --shim names: trimmed and lower-cased, each once in the order given;
// spin when none. A usage error names an unknown one.
std::vector<std::string> wasmShims(const std::vector<std::string>& given);

// The common flags of `regions gpu install` and `set`, as parsed.
struct GPUCommonFlags {
    int64_t timeSlicing = 0;
    bool noTimeSlicing = false;
    std::string runtimeClass;
    std::vector<std::string> gpuNodes;
    bool restrictToGPUNodes = true;
};
// The request fields of the common GPU flags: only those given (by name) add a field, and
// --no-time-slicing sends a null; the first bad value or clash is a usage error.
Json gpuCommonFields(const GPUCommonFlags& f, const std::function<bool(const std::string&)>& given);
std::unique_ptr<cli::Command> newRegionCertManagerCmd(App& app);
// The global DNS group: status, then enable, disable and geoip.
std::unique_ptr<cli::Command> newRegionGlobalDNSCmd(App& app);
std::unique_ptr<cli::Command> newRegionGlobalDNSEnableCmd(App& app);
std::unique_ptr<cli::Command> newRegionGlobalDNSDisableCmd(App& app);
std::unique_ptr<cli::Command> newRegionGlobalDNSGeoIPCmd(App& app);

// The key/value lines of a region's DNS server of the global zone: status, address, name
// server, reachability, then zone, certificate and GeoIP when the server reports them.
void printGlobalDNSServer(output::TableWriter& t, const api::GlobalDNSServer& s);
// The region's server with its eligibility and the enable note; the record in machine formats.
void printRegionGlobalDNS(App& app, const api::Region& region, const api::RegionGlobalDNS& r);
// The GeoIP part of the region's server; its `geoip` member alone (null when absent) in
// machine formats.
void printRegionGeoIP(App& app, const api::Region& region, const api::RegionGlobalDNS& r);

// Export headers from "Name: value" lines or a JSON object: names of letters, digits and "-",
// values without control characters, at most 10 names. Throws zelk::Error with the reason.
std::map<std::string, std::string> radmParseHeaders(const std::string& text);

// The canonical data service (kv, object, postgres) an argument names; a usage error otherwise.
std::string radmService(const std::string& arg);
// A data service's settings on one line: "key=value" in key order, nulls left out, cut to 70
// characters; "-" for none.
std::string radmSettingsLabel(const std::map<std::string, Json>& config);
// The credentials of an external object store from KEY=VALUE lines of a file or standard
// input ("-"), by body key.
std::map<std::string, std::string> radmReadCredentials(App& app, const std::string& path);

}  // namespace zelk::cmd
