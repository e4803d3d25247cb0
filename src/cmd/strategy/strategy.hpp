// The `zelk strategy` commands and what they share with deploy and rollback: the --strategy
// reader of deploy and rollback, the readers of the option flags of `zelk strategy set`, and the
// table view of a project's strategy settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/rollouts/nullable.hpp"

namespace zelk::api {
struct Project;
struct DeployStrategy;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newStrategyShowCmd(App& app);
std::unique_ptr<cli::Command> newStrategySetCmd(App& app);
std::unique_ptr<cli::Command> newStrategyResetCmd(App& app);

// The canonical strategy name of a --strategy value; empty (no override) for an empty or blank
// value. Usage error for a name that is not a strategy.
std::string strategyFlag(const std::string& value);

// True for an empty or blank text and for off, none or null in any case.
bool offValue(const std::string& text);

// Whole minutes from "15" or a duration of whole minutes ("15m", "1h"), within [lowest, highest];
// usage errors name `flag`.
int64_t parseMinutes(const std::string& flag, const std::string& text, int64_t lowest, int64_t highest);

// Canary steps from "10,50,100" (a "%" after each is allowed); usage error otherwise.
std::vector<int64_t> parseSteps(const std::string& text);

// --max-error-rate: off, or a percentage from 0 to 100 ("2.5" or "2.5%").
api::Nullable<double> parseErrorRate(const std::string& text);

// --max-p95: off, or milliseconds ("800") or a duration of whole milliseconds ("1.5s"), from
// 1 ms to 10 minutes.
api::Nullable<int64_t> parseP95(const std::string& text);

// The table view of a project's or an environment's strategy settings.
void strategyDetail(output::TableWriter& t, const api::Project& project, const api::DeployStrategy& s);

// 45 -> "45m", 120 -> "2h", 90 -> "1h30m".
std::string minutesLabel(int64_t minutes);

// The project's settings, or an environment's, from `call`: a server without strategies says so.
api::DeployStrategy strategyCall(const std::function<api::DeployStrategy()>& call);
// Prints the settings' table view (or the machine form).
void printStrategy(App& app, const api::Project& p, const api::DeployStrategy& s);

}  // namespace zelk::cmd
