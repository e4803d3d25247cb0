// The subcommands of the `metrics` group, and the figure text its tables share.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct FlexFloat;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newMetricsHistoryCmd(App& app);
std::unique_ptr<cli::Command> newMetricsLiveCmd(App& app);

// The figure with `places` decimals, or "-" when absent (metrics_figures.cpp).
std::string metricsFixed(const std::optional<api::FlexFloat>& v, int places);

}  // namespace zelk::cmd
