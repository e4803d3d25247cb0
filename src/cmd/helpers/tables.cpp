// The constant tables of the command layer; see tables.hpp for who reads what.
#include "cmd/helpers/tables.hpp"

#include <re2/re2.h>

namespace zelk::cmd {

// The pattern carries its own ^ and $, so PartialMatch still has to cover the whole tag:
// "v1.2.3-rc.1" matches, while "1.2.3", "v1.2" and "v1.2.3 beta" do not.
bool isReleaseTag(std::string_view tag) {
    // Compiled once, on the first call, and shared by later ones.
    static const re2::RE2 re(releaseTagPattern);
    return re2::RE2::PartialMatch(tag, re);
}

namespace {

// Keys must be unique within a table, because lookup returns the first row that matches. A state
// with no row gives nothing, which the caller has to handle.
constexpr TextPair delegationRows[] = {
    {"ok", "the parent zone delegates the zone to the servers"},
    {"partial", "the parent zone names only some of the servers"},
    {"missing", "the parent zone does not delegate the zone yet"},
    {"unknown", "not checked"},
};

constexpr TextPair globalModeRows[] = {
    {"ha", "the primary region answers; the others when its copy is unhealthy"},
    {"proximity", "the healthy region closest to the client answers"},
};

constexpr TextPair failoverRows[] = {
    {"automatic", "Zelk moves the primary when its health check fails"},
    {"manual", "the primary stays until an operator moves it"},
};

// Canonical keys are listed as mapping to themselves, since lookup would otherwise report them as
// unknown. The last two rows are aliases: "aws_access_key_id" fills "access_key_id".
constexpr TextPair radmCredentialRows[] = {
    {"admin_token", "admin_token"},
    {"access_key_id", "access_key_id"},
    {"secret_access_key", "secret_access_key"},
    {"aws_access_key_id", "access_key_id"},
    {"aws_secret_access_key", "secret_access_key"},
};

// The canonical names differ from the table above: here "access_key_id" is itself an alias and
// fills "access_key". The two tables therefore cannot be merged or swapped.
constexpr TextPair s3CredentialRows[] = {
    {"endpoint", "endpoint"},
    {"bucket", "bucket"},
    {"region", "region"},
    {"access_key", "access_key"},
    {"secret_key", "secret_key"},
    {"access_key_id", "access_key"},
    {"secret_access_key", "secret_key"},
    {"aws_access_key_id", "access_key"},
    {"aws_secret_access_key", "secret_key"},
    {"aws_region", "region"},
};

constexpr TextPair registryCredentialRows[] = {
    {"username", "username"},
    {"password", "password"},
    {"user", "username"},
};

// The "ca" label spells out a zelk command as plain text, so renaming that command means changing
// it here by hand.
constexpr TextPair issuerKindRows[] = {
    {"acme", "Let's Encrypt (ACME), publicly trusted"},
    {"ca", "the region CA (clients trust it once it is installed: zelk regions cert-manager ca)"},
    {"own", "an issuer of yours"},
};

// Position matters as well as order: regionMonitoringKeys is cut out of this array by index. A key
// added or removed before "prometheus_url" shifts that window.
constexpr std::string_view regionSetRows[] = {
    "status",
    // region settings
    "request_timeout", "agent_ws_url", "cert_manager_cluster_issuer", "cert_manager_issuer_mode",
    "cert_manager_acme_email", "ingress_trusted_ips", "internal_auth",
    // monitoring
    "prometheus_url", "loki_url", "loki_org_id",
};

// Codes are matched exactly; one that is not listed has no text, and the caller must choose what
// to show instead.
constexpr TextPair kataReasonRows[] = {
    {"arch_mismatch", "the node architecture is not supported"},
    {"no_kvm", "no hardware virtualization (/dev/kvm) on the nodes"},
    {"no_devmapper", "needs containerd's devmapper snapshotter (containerd, k3s or RKE2 nodes)"},
    {"no_gpu", "no NVIDIA GPU was detected"},
    {"no_iommu", "IOMMU is not available (bare metal required)"},
    {"no_snp", "AMD SEV-SNP was not detected"},
    {"no_tdx", "Intel TDX was not detected"},
};

constexpr TextPair wasmNodeReasonRows[] = {
    {"not_linux", "not a Linux node"},
    {"not_dedicated", "projects run on the dedicated workers only"},
    {"tainted", "tainted or cordoned: projects cannot run there"},
    {"runtime", "the container runtime is not containerd"},
    {"arch", "the shims are published for amd64 and arm64"},
};

using enum SupplyChainKind;
// The kind decides which values a key can take: "gate_max_critical" may become null through
// "none", while "rescan_interval_hours" must be a whole number. A new row needs the kind that fits
// its JSON type, at the place where it should be displayed.
constexpr SupplyChainKey supplyChainRows[] = {
    {"sbom_enabled", scOnOff},
    {"scan_enabled", scOnOff},
    {"scan_external_images", scOnOff},
    {"rescan_interval_hours", scInt},
    {"scanner_db_mode", scText},
    {"scanner_db_source", scTextOrNull},
    {"gate_mode", scText},
    {"gate_max_critical", scIntOrNone},
    {"gate_max_high", scIntOrNone},
    {"gate_only_fixable", scOnOff},
    {"gate_require_scan", scOnOff},
    {"signing_enabled", scOnOff},
    {"verify_on_deploy", scOnOff},
    {"attest_enabled", scOnOff},
    {"admission_mode", scText},
    {"admission_require_sbom", scOnOff},
    {"admission_exempt_images", scList},
    {"caas_policy", scText},
    {"caas_allowed_registries", scList},
    {"caas_trusted_keys", scList},  // only clears the list: a non-empty value is refused
    {"data_location", scTextOrNull},
};

struct SeverityRank {
    std::string_view severity;
    int rank;
};
// A higher rank is more severe. The lowest listed rank is 1, which keeps 0 free for severities
// that are not in the table.
constexpr SeverityRank severityRows[] = {
    {"critical", 4}, {"high", 3}, {"medium", 2}, {"low", 1},
};

}  // namespace

// These spans only point at the arrays above, which live as long as the program. constinit has
// them set up at compile time, so initialisers of other static objects can already read them.
constinit const TextTable delegationLabels = delegationRows;
constinit const TextTable globalModeLabels = globalModeRows;
constinit const TextTable failoverLabels = failoverRows;
constinit const TextTable radmCredentialKeys = radmCredentialRows;
constinit const TextTable s3CredentialKeys = s3CredentialRows;
constinit const TextTable registryCredentialKeys = registryCredentialRows;
constinit const TextTable issuerKindLabels = issuerKindRows;
constinit const KeyList regionSetKeys = regionSetRows;
// Index 0 is "status" and 1 to 7 are the region settings, so the three monitoring keys sit at 8, 9
// and 10.
constinit const KeyList regionMonitoringKeys = KeyList(regionSetRows).subspan(8, 3);
constinit const TextTable kataReasonTexts = kataReasonRows;
constinit const TextTable wasmNodeReasonTexts = wasmNodeReasonRows;
constinit const std::span<const SupplyChainKey> supplyChainKeys = supplyChainRows;

// The comparison is case-sensitive: "high" ranks 3, but "High" ranks 0 like an unknown word.
int severityRank(std::string_view severity) {
    for (const auto& s : severityRows)
        if (s.severity == severity) return s.rank;
    return 0;
}

}  // namespace zelk::cmd
