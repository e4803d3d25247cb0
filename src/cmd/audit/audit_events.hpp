// What several `audit` commands share: the filter flags of ls and export, the listing (the group
// runs it too) and the texts of an event's actor and target.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct AuditActor;
struct AuditFilter;
struct AuditTarget;
}

namespace zelk::cmd {

struct App;

// The filter flags, which `ls` and `export` each register for themselves.
struct auditFlags {
    std::string actor, action, targetType, targetID, target, result, since, until, requestID, query, tenant;
    bool project = false;

    void registerOn(cli::Command& cmd);

    // Checks in a fixed order, so the first fault found is the one reported.
    api::AuditFilter filter(std::stop_token ctx, App& app) const;
};

struct AuditLsOptions {
    auditFlags filters;
    int limit = 25;
};

// The actor's name, e-mail or id, with its type unless it is a user.
std::string auditActorText(const api::AuditActor& a);

// The target's type and name (or id); "-" for none.
std::string auditTargetText(const std::optional<api::AuditTarget>& t);

// The newest events that match, with a note when there are more.
void runAuditLs(std::stop_token ctx, App& app, const AuditLsOptions& o);

}  // namespace zelk::cmd
