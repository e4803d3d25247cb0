// Fixed vocabularies of the command layer: the release-tag pattern, label texts for API
// states, alias tables that map accepted names to canonical keys, fixed key lists and the
// severity ranks. Constant data, read only; lookups take keys already trimmed and lower-cased.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelk::cmd {

struct TextPair {
    std::string_view key;
    std::string_view value;
};
using TextTable = std::span<const TextPair>;
using KeyList = std::span<const std::string_view>;

// The value of key in table, or nothing when the table lacks it.
constexpr std::optional<std::string_view> lookup(TextTable table, std::string_view key) {
    for (const auto& p : table)
        if (p.key == key) return p.value;
    return std::nullopt;
}

// Release tags of the feed: "v", three numbers, an optional "-" suffix (v1.2.3-rc.1).
inline constexpr std::string_view releaseTagPattern =
    R"(^v[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$)";
bool isReleaseTag(std::string_view tag);

// Global DNS zone delegation states (ok, partial, missing, unknown) to what they mean.
extern const TextTable delegationLabels;
// Global routing modes (ha, proximity) and failover modes (automatic, manual) to what they mean.
extern const TextTable globalModeLabels;
extern const TextTable failoverLabels;

// Keys of a data-service credentials file to the body key each one fills.
extern const TextTable radmCredentialKeys;
// Keys of an object-storage credentials file to endpoint, bucket, region, access_key, secret_key.
extern const TextTable s3CredentialKeys;
// Keys of a registry credentials file to username and password.
extern const TextTable registryCredentialKeys;

// cert-manager issuer kinds (acme, ca, own) to their labels.
extern const TextTable issuerKindLabels;

// The keys `regions set --set` takes, in the order its messages list them: status, then the
// 7 region settings, then the monitoring keys.
extern const KeyList regionSetKeys;
extern const KeyList regionMonitoringKeys;  // prometheus_url, loki_url, loki_org_id

// Why a node cannot run a sandbox runtime class (reason code to text).
extern const TextTable kataReasonTexts;
// Why a node cannot run the WebAssembly shims (reason code to text).
extern const TextTable wasmNodeReasonTexts;

// How a supply-chain `--set` value becomes JSON.
enum class SupplyChainKind : std::uint8_t {
    scOnOff,       // true or false
    scInt,         // a whole number
    scIntOrNone,   // a whole number, or null for empty or "none"
    scText,        // the text
    scTextOrNull,  // the text, or null when empty
    scList,        // comma-separated texts
};
struct SupplyChainKey {
    std::string_view key;
    SupplyChainKind kind;
};
// The 21 supply-chain setting keys in display order; each is also the JSON key it changes.
extern const std::span<const SupplyChainKey> supplyChainKeys;

// Finding severities (critical, high, medium, low) to their rank; any other severity ranks 0.
int severityRank(std::string_view severity);

}  // namespace zelk::cmd
