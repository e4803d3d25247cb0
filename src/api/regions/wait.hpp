// Following a region component until it settles: the common region wait and the Knative wait
// built on it.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// The state to watch in a region record and its message.
using RegionSelector = std::function<std::pair<std::string, std::string>(const RegionDetail&)>;

// Polls the region record until the selected state is none of `transient`. "error" throws a
// FailedError ("<what> of region <name> failed: <last message line>"); the limit (10 minutes
// unless given) a TimeoutError ("… waiting for <what> of <name>"); Ctrl+C the cancellation; a
// failed status request its own error. `last` receives the record the wait ended with (also
// on failure and time-out) and is cleared when a status request fails.
RegionDetail waitRegion(const Client& c, std::stop_token ctx, const std::string& id,
                        const std::string& name, const std::string& what, const WaitOptions& o,
                        const RegionSelector& select, const std::vector<std::string>& transient,
                        std::optional<RegionDetail>* last = nullptr);

// Waits while a Knative component ("", "all", "operator" or "serving") is installing or
// uninstalling; an empty state counts as not_installed.
RegionDetail WaitKnative(const Client& c, std::stop_token ctx, const std::string& id,
                         const std::string& name, const std::string& component, const WaitOptions& o,
                         std::optional<RegionDetail>* last = nullptr);

}  // namespace zelk::api
