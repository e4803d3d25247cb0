// `zelk approvals`: promotions that wait for an approver, listed and decided (approve, reject,
// cancel).
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newApprovalsCmd(App& app);
// ls lists with the --status it binds to `status`, which the group shares to list when run alone.
std::unique_ptr<cli::Command> newApprovalsLsCmd(App& app, std::shared_ptr<std::string> status);
std::unique_ptr<cli::Command> newApprovalsApproveCmd(App& app);
std::unique_ptr<cli::Command> newApprovalsRejectCmd(App& app);
std::unique_ptr<cli::Command> newApprovalsCancelCmd(App& app);

// The promotions of the approval inbox with `status` (empty: the server's default).
void runApprovalsLs(std::stop_token ctx, App& app, const std::string& status);

struct DecideOptions {
    std::string comment;
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

// Sends `decision` ("approve", "reject" or "cancel") for the promotion `id` and prints the
// outcome; an approval with --wait waits for the promoted deployment.
void runDecide(std::stop_token ctx, App& app, const std::string& decision, const DecideOptions& o,
               const std::string& id);

}  // namespace zelk::cmd
