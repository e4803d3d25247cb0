#include "cmd/metrics/metrics.hpp"

#include "api/types.hpp"
#include "cmd/observability_views/obs_text.hpp"

namespace zelk::cmd {

// The figure with `places` decimals, or "-" when absent.
std::string metricsFixed(const std::optional<api::FlexFloat>& v, int places) {
    return v ? decimalFixed(v->value, 0, places) : "-";
}

}  // namespace zelk::cmd
