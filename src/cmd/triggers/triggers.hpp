// The `triggers` command group: constructors, the trigger and stored-event views, and the
// redeploy that brings a saved change of the trigger list to the cluster.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/triggers/triggers_types.hpp"
#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct Project;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;
struct triggerChangeFlags;

std::unique_ptr<cli::Command> newTriggersCmd(App& app);
std::unique_ptr<cli::Command> newTriggersLsCmd(App& app);
std::unique_ptr<cli::Command> newTriggersAddCmd(App& app);
std::unique_ptr<cli::Command> newTriggersUpdateCmd(App& app);
std::unique_ptr<cli::Command> newTriggersRemoveCmd(App& app);
std::unique_ptr<cli::Command> newTriggersEnableCmd(App& app);
std::unique_ptr<cli::Command> newTriggersDisableCmd(App& app);
std::unique_ptr<cli::Command> newTriggersEventsCmd(App& app);
std::unique_ptr<cli::Command> newTriggersReplayCmd(App& app);

// Runs one command's work; an older server's missing trigger list reads as such.
void withTriggerList(const std::function<void()>& f);
// --secret-stdin=NAME with nothing after "=" names no secret.
void checkSecretIn(cli::Command& cmd, const triggerChangeFlags& f);
// Lists the project's triggers: the group run alone and ls.
void runTriggersLs(std::stop_token ctx, App& app);
// Enables or disables the trigger `ref`, then prints, notes and redeploys as every change does.
void setTriggerEnabled(std::stop_token ctx, App& app, const triggerChangeFlags& f, const std::string& ref,
                       bool enable);

// The text without control characters a sender could use to rewrite the terminal; line feeds
// and tabs stay.
std::string dropControls(std::string_view s);

// One line on what a trigger does: its URL, stream, topic, cron, events or configuration.
std::string triggerDetail(const api::Trigger& t, const api::Project* p);
// "queue, no public URL, event gateway, uses the region's Redis".
std::string planSummary(const std::string& workload, bool isPublic, bool gateway, bool requiresRedis);
// The key/value lines of one trigger.
void triggerKV(output::TableWriter& w, const api::Trigger& t, const api::Project* p);
void printTriggerList(App& app, const api::Project& p, const api::TriggerList& list);
// The trigger (the record alone under -o json|yaml), with the message as a note.
void printTrigger(App& app, const api::Trigger& t, const api::Project& p, const std::string& message);

// Deploys the live version again so the cluster picks the list up; with noDeploy, or without a
// live deployment, only says so.
void redeployForTriggers(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                         bool noDeploy, Duration timeout);
// The common end of add, update, enable and disable: print, clean-up notes, redeploy.
void triggerChanged(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                    const api::Trigger& t, const std::string& message, const triggerChangeFlags& f);

// "1023 B", "1.0 KiB", "1024.0 KiB", "1.0 MiB"; MiB from there on.
std::string byteSize(int64_t n);
// The key/value lines and the body note of one stored event.
void triggerEventDetail(output::TableWriter& w, const api::TriggerEvent& e);

}  // namespace zelk::cmd
