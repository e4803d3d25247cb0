// The table view of a blue-green or canary rollout, shared by `zelk rollout`, the deploy result
// and the status view: the key/value lines, the history table and the note on the next command.
#pragma once

#include "cmd/helpers/pasted_command.hpp"

#include <string>

namespace zelk::api {
struct Project;
struct Rollout;
struct RolloutStep;
struct RolloutHealth;
struct RolloutMetrics;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

// The whole view of `zelk rollout status`.
void rolloutDetail(output::TableWriter& t, const api::Project& project, const api::Rollout& r);
// The rollout part of a deploy's result view. `project` may be null (no notes then); `url` is
// the result's live URL (left out when empty).
void deployRolloutDetail(output::TableWriter& t, const api::Project* project, const std::string& url,
                         const api::Rollout& r);
// Test URL, previous URL, step, health checks, metrics and when the previous revision goes.
void rolloutKVs(output::TableWriter& t, const api::Rollout& r);
// At most one note naming the next command for the rollout's status.
void rolloutNextNotes(output::TableWriter& t, const api::Project& project, const api::Rollout& r);

// The environment as labels and suggested commands show it: none for the project's own workload.
bool namedEnvironment(const std::string& env);

// `zelk rollout VERB -p PROJECT [--env ENV]` and the words after it: the project by its name when
// a shell reads that as it stands, else by its slug, else by its name quoted.
PastedCommand rolloutCommand(const api::Project& project, const std::string& env, const char* verb,
                             std::initializer_list<CommandWord> after = {});

// "waiting promotion"
std::string rolloutStatusLabel(const api::Rollout& r);
// "50 % on the new revision, 50 % on the previous one"
std::string trafficLabel(const api::Rollout& r);
std::string stepLabel(const api::RolloutStep& s);
std::string healthLabel(const api::RolloutHealth& h);
std::string metricsLabel(const api::RolloutMetrics& m);
// "in 2h" for a time ahead, "5m ago" for one past, the text itself when it is not a time.
std::string rolloutWhen(const std::string& text);

}  // namespace zelk::cmd
