// The add-on groups under `zelk regions` (tracing, data services, supply chain, model storage,
// OpenBao) and the functions of theirs that stand alone: the export header reader, the
// data-service checks and labels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {
struct GlobalDNSServer;
struct Region;
struct RegionGlobalDNS;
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

std::unique_ptr<cli::Command> newRegionTracingCmd(App& app);
std::unique_ptr<cli::Command> newRegionDataServicesCmd(App& app);
std::unique_ptr<cli::Command> newRegionOpenBaoCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainCmd(App& app);
std::unique_ptr<cli::Command> newRegionModelStorageCmd(App& app);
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
