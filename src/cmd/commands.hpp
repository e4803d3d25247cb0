// Constructors of the built-in top-level commands, which the root adds in its fixed order.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct Permissions;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newLoginCmd(App& app);
std::unique_ptr<cli::Command> newLogoutCmd(App& app);
std::unique_ptr<cli::Command> newWhoamiCmd(App& app);
std::unique_ptr<cli::Command> newContextCmd(App& app);
std::unique_ptr<cli::Command> newInitCmd(App& app);
std::unique_ptr<cli::Command> newTokensCmd(App& app);
std::unique_ptr<cli::Command> newRuntimesCmd(App& app);
std::unique_ptr<cli::Command> newVersionCmd(App& app);
std::unique_ptr<cli::Command> newDeployCmd(App& app);
std::unique_ptr<cli::Command> newProjectsCmd(App& app);
std::unique_ptr<cli::Command> newVersionsCmd(App& app);
std::unique_ptr<cli::Command> newRollbackCmd(App& app);
std::unique_ptr<cli::Command> newLogsCmd(App& app);
std::unique_ptr<cli::Command> newScaleCmd(App& app);
std::unique_ptr<cli::Command> newPromoteCmd(App& app);
std::unique_ptr<cli::Command> newOpenCmd(App& app);
std::unique_ptr<cli::Command> newRegionsCmd(App& app);
std::unique_ptr<cli::Command> newStatusCmd(App& app);
std::unique_ptr<cli::Command> newDevCmd(App& app);
std::unique_ptr<cli::Command> newImagesCmd(App& app);
std::unique_ptr<cli::Command> newNetworkCmd(App& app);
std::unique_ptr<cli::Command> newDomainsCmd(App& app);
std::unique_ptr<cli::Command> newGlobalDNSCmd(App& app);
std::unique_ptr<cli::Command> newMetricsCmd(App& app);
std::unique_ptr<cli::Command> newLoadTestCmd(App& app);
// The `projects rightsizing` group of size recommendations.
std::unique_ptr<cli::Command> newRightsizingCmd(App& app);
std::unique_ptr<cli::Command> newPrivateConnectionsCmd(App& app);
// The `projects global` group: a global project's regions, mode, failover and roll-out.
std::unique_ptr<cli::Command> newProjectGlobalCmd(App& app);

// Log text on standard output, with a line end added when it lacks one; nothing when empty.
void writeLogs(App& app, const std::string& text);
// What a moved window of log lines adds after the old one: the lines after the latest line
// equal to the old text's last line, or the whole new text when no line matches.
std::string newTail(const std::string& oldText, const std::string& newText);
std::unique_ptr<cli::Command> newRolloutCmd(App& app);
// API gateways with routes, domain, developer page, consumers, keys, plans and usage.
std::unique_ptr<cli::Command> newGatewayCmd(App& app);
std::unique_ptr<cli::Command> newGitCmd(App& app);
std::unique_ptr<cli::Command> newPreviewsCmd(App& app);
std::unique_ptr<cli::Command> newTracesCmd(App& app);
std::unique_ptr<cli::Command> newMCPCmd(App& app);
std::unique_ptr<cli::Command> newMCPServerCmd(App& app);
std::unique_ptr<cli::Command> newUptimeCmd(App& app);
std::unique_ptr<cli::Command> newAlertsCmd(App& app);
std::unique_ptr<cli::Command> newStatusPageCmd(App& app);
// Organisation export and import, and the transfers between them.
std::unique_ptr<cli::Command> newOrgCmd(App& app);
// The audit log: events, their export and the retention.
std::unique_ptr<cli::Command> newAuditCmd(App& app);
// Data residency and an organisation's security policy.
std::unique_ptr<cli::Command> newResidencyCmd(App& app);
std::unique_ptr<cli::Command> newStrategyCmd(App& app);
std::unique_ptr<cli::Command> newSecretStoresCmd(App& app);
// The supply-chain report of a project.
std::unique_ptr<cli::Command> newSecurityCmd(App& app);
std::unique_ptr<cli::Command> newSandboxCmd(App& app);
std::unique_ptr<cli::Command> newShellCmd(App& app);
std::unique_ptr<cli::Command> newBindingsCmd(App& app);

// "never" without an expiry; otherwise the expiry in local time, followed by " (in 90d)" while
// it lies ahead, or preceded by "expired " once it has passed.
std::string tokenExpiryLabel(std::optional<std::chrono::system_clock::time_point> expiry,
                             std::chrono::system_clock::time_point now);
// The moment a lifetime given by a flag ends (now + d, to the whole second); a lifetime the
// clock cannot hold is the usage error "<flag>: invalid duration <text>".
std::chrono::system_clock::time_point expiryAfter(Duration d, const std::string& flag,
                                                  const std::string& text);
// One line on what the token may do: all the user's permissions, or the scoped keys.
std::string scopeSummary(const api::Permissions& p);

}  // namespace zelk::cmd
