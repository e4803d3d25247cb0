// The views every region command prints through: the status cell of a component, sizes,
// factors and settings on one line, the key/value view of a region record, the node table and
// the answer of a region action, and the status of a background part with its message.
#include <fmt/format.h>

#include "api/value_text.hpp"
#include "cmd/app/app.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// "<mode>, <status cell>[, <address>]", or "-" without a mode.
std::string serviceCell(const std::string& mode, const std::string& status, const std::string& message,
                        const std::string& address) {
    // Without a mode the status, message and address are all left out.
    if (mode.empty()) return "-";
    std::string out = mode + ", " + rlcStatus(status, message);
    if (!address.empty()) out += ", " + address;
    return out;
}

}  // namespace

// Adds the last line of the message to the status, cut to 100, so "failed" with a log ending in
// "no space left" reads "failed (no space left)". For "ready" and "not_installed" the message is
// dropped.
std::string rlcStatus(const std::string& status, const std::string& message) {
    // A status of blanks shows as a dash, and a message can still follow it in parentheses.
    std::string cell = util::isBlank(status) ? "-" : status;
    std::string line = lastLogLine(message);
    if (line.empty() || status == "ready" || status == "not_installed") return cell;
    return cell + " (" + output::Truncate(line, 100) + ")";
}

// Switches to GiB only for whole multiples of 1024, so nothing is rounded away: 2048 gives "2
// GiB", while 1536 stays "1536 MiB" and 0 is "0 MiB".
std::string rlcMiB(int64_t mib) {
    if (mib >= 1024 && mib % 1024 == 0) return std::to_string(mib / 1024) + " GiB";
    return std::to_string(mib) + " MiB";
}

std::string rlcFactor(double factor) { return "\u00D7" + util::plainDecimal(factor); }

// Puts the settings on one line as key=value, parted by spaces. Null values are skipped and an
// array is joined with commas, so x and y under key k become "k=x,y".
std::string rlcSettingsLabel(const std::optional<std::map<std::string, Json>>& settings) {
    if (!settings || settings->empty()) return "-";
    std::string out;
    for (const auto& [key, value] : *settings) {  // std::map: byte order
        if (value.is_null()) continue;
        std::string text;
        if (value.is_array()) {
            for (size_t i = 0; i < value.size(); ++i) text += (i ? "," : "") + api::plainText(value[i]);
        } else {
            text = api::plainText(value);
        }
        out += (out.empty() ? "" : " ") + key + "=" + text;
    }
    return out;
}

// Draws into a table that is already open, which lets printRegionOperation put a region inside its
// own answer. The overload taking App opens the table and calls this one.
void printRegionDetail(output::TableWriter& t, const api::RegionDetail& d) {
    const api::Region& r = d.Region;
    t.KV("Name", r.Name);
    t.KV("ID", r.ID);
    t.KV("Status", r.Status() + (r.IsDemo ? " (demo)" : ""));
    t.KV("Mode", output::Dash(r.RegionMode));
    t.KV("Namespace", output::Dash(r.ProjectNamespace));
    // A synced region ends here, with its five identity rows; the cluster, service and capacity
    // rows below are for the others.
    if (d.IsSynced) return;

    // One cell gathers the status, the server URL if there is one, and a remark when the
    // kubeconfig is absent: "ready, no kubeconfig" for a region with neither.
    std::string cluster = rlcStatus(d.ClusterStatus, d.ClusterStatusMessage);
    if (!d.ServerURL.empty()) cluster += ", " + d.ServerURL;
    if (!d.HasKubeconfig) cluster += ", no kubeconfig";
    t.KV("Cluster", cluster);
    t.KV("Knative", rlcStatus(r.KnativeStatus, d.KnativeStatusMessage));
    // The leading blanks in this key and the next set the two parts off as sub-rows of Knative.
    t.KV("  operator", rlcStatus(d.OperatorStatus, d.OperatorStatusMessage) + " in " +
                           output::Dash(d.OperatorNamespace));
    t.KV("  serving", rlcStatus(d.ServingStatus, d.ServingStatusMessage) + " in " +
                          output::Dash(d.ServingNamespace));
    t.KV("Redis (queues)", serviceCell(d.RedisMode, d.RedisStatus, d.RedisStatusMessage, d.RedisAddress));
    t.KV("Registry",
         serviceCell(d.RegistryMode, d.RegistryStatus, d.RegistryStatusMessage, d.RegistryAddress));
    std::string workers;
    for (const auto& w : d.SelectedWorkers) workers += (workers.empty() ? "" : ", ") + w;
    // An empty selection does not mean no workers: it stands for all schedulable nodes, so it is
    // spelled out instead of shown as a dash.
    t.KV("Worker nodes", d.SelectedWorkers.empty() ? "every schedulable node" : workers);
    // CPU counts are in thousandths of a core, hence the "m". The memory row below passes its MB
    // fields to rlcMiB, which labels them MiB or GiB.
    t.KV("CPU", fmt::format("{}m reserved of {}m (FaaS overcommit {})", r.UsedCPUm, r.TotalCPUm,
                            rlcFactor(d.FaaSCPUOvercommit)));
    t.KV("Memory", fmt::format("{} reserved of {} (FaaS overcommit {})", rlcMiB(r.UsedMemoryMB),
                               rlcMiB(r.TotalMemoryMB), rlcFactor(d.FaaSMemoryOvercommit)));
    t.KV("Projects", std::to_string(r.ProjectCount));
    t.KV("External IP", output::Dash(d.ExternalIP));
    // The row appears only when there is an instruction. It holds the wildcard name alone, or
    // name, record type and target when a type is set.
    if (d.DNSInstruction) {
        std::string dns = d.DNSInstruction->Wildcard;
        if (!d.DNSInstruction->Type.empty())
            dns += " " + d.DNSInstruction->Type + " " + d.DNSInstruction->Target;
        t.KV("DNS", dns);
    }
    // The expiry is shown only next to a TLS mode; without a mode the row is a dash even if an
    // expiry is set.
    std::string tls = "-";
    if (!d.FunctionTLSMode.empty()) {
        tls = d.FunctionTLSMode;
        if (!d.FunctionTLSExpiresAt.empty()) tls += ", expires " + d.FunctionTLSExpiresAt;
    }
    t.KV("Function TLS", tls);
    t.KV("WebAssembly", output::Dash(d.WasmStatus));
    // These two rows vanish when empty, unlike most others here, which keep their place with a
    // dash.
    if (!d.MigrationStatus.empty()) t.KV("Migration", d.MigrationStatus);
    if (!d.DemoStatus.empty()) t.KV("Demo projects", d.DemoStatus);
    t.KV("Settings", rlcSettingsLabel(d.KnativeSettings));
}

// Hands the printer both the record and the function that draws it as a table.
void printRegionDetail(App& app, const api::RegionDetail& d) {
    app.Printer().Print(d, [&](output::TableWriter& t) { printRegionDetail(t, d); });
}

void regionNodeRows(output::TableWriter& t, const std::vector<api::RegionNode>& nodes) {
    t.Header("NODE", "STATUS", "CPU", "MEMORY", "AVAILABLE CPU", "AVAILABLE MEMORY", "PROJECTS");
    for (const auto& n : nodes)
        t.Row(n.Name, output::Dash(n.Status), std::to_string(n.CPUm) + "m", rlcMiB(n.MemoryMB),
              std::to_string(n.AvailableCPUm) + "m", rlcMiB(n.AvailableMemoryMB), n.IsSelected ? "yes" : "");
    // The header is already out by now, so an empty cluster gets a sentence below it rather than a
    // bare heading.
    if (nodes.empty()) t.Note(std::string("The cluster has no worker nodes."));
}

// Shows the answer to a region action. The answer need not carry a region record; the caller's
// region then supplies at least the name.
void printRegionOperation(App& app, const api::Region& region, const api::RegionOperation& op,
                          const std::string& note) {
    app.Printer().Print(op, [&](output::TableWriter& t) {
        if (op.Region) printRegionDetail(t, *op.Region);
        else t.KV("Region", region.Name);
        // The note is optional: an empty one leaves no line behind.
        if (!note.empty()) t.Note(note);
    });
}

// Differs from rlcStatus in two ways: the message is shown for every status, "ready" included, and
// it is the whole trimmed text rather than the last log line.
std::string scStatus(const std::string& status, const std::string& message) {
    std::string out = output::Dash(status);
    std::string m = util::trimmed(message);
    if (!m.empty()) out += " (" + output::Truncate(m, 100) + ")";
    return out;
}

}  // namespace zelk::cmd
