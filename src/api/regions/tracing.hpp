// A region's tracing backend: its record, the change body, reading, changing, installing and
// removing it, and the wait for an install.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RegionTracing {
    std::string RegionID{};
    std::string Mode{};    // managed, reuse, external or off
    std::string Status{};  // installing while an install runs, error after a failed one
    std::string StatusMessage{};
    std::string TempoURL{};
    std::string TempoOTLPEndpoint{};
    std::string TempoOrgID{};
    std::string ExportEndpoint{};
    std::vector<std::string> ExportHeaderNames{};  // the values never come back
    std::optional<double> KnativeSampleRate{};
    std::optional<int64_t> RetentionHours{};
    std::string InstalledAt{};
    bool Queryable = false;
    bool AcceptsSpans = false;
};
ZELK_RECORD_DECLARE(RegionTracing)

// The body of a change: only the members that are set are sent; empty headers remove the
// stored ones.
struct RegionTracingInput {
    std::string Mode{};
    std::optional<std::string> TempoURL{};
    std::optional<std::string> TempoOTLPEndpoint{};
    std::optional<std::string> TempoOrgID{};
    std::optional<std::string> ExportEndpoint{};
    std::optional<std::map<std::string, std::string>> ExportHeaders{};
    std::optional<double> KnativeSampleRate{};
    std::optional<int64_t> RetentionHours{};
    bool Install = false;  // sent only when true
};
ZELK_RECORD_DECLARE(RegionTracingInput)

// The answer of a change: the record after it and the server's message.
struct RegionTracingChange {
    RegionTracing Data{};
    std::string Message{};
};

// GET /observability/regions/{id}/tracing.
RegionTracing GetRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID);
// PUT the same path with the input.
RegionTracingChange SetRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID,
                                     const RegionTracingInput& in);
// POST …/tracing/install.
RegionTracingChange InstallRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID);
// DELETE …/tracing; the server's message.
std::string RemoveRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID);

// Polls the backend while it is installing; "error" fails with the whole message. `last`
// keeps the record read last (see addonWait).
RegionTracing WaitRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::string& regionName, const WaitOptions& o,
                                std::optional<RegionTracing>* last = nullptr);

}  // namespace zelk::api
