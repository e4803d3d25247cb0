// Client operations on bindings and their attachments: listing and lookup, kinds and quota,
// creation, change, deletion, restore and rotation, status with health, credentials, usage,
// the wait until a binding settles, and the project-side attachment calls.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/bindings/bindings_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

std::vector<Binding> ListBindings(const Client& c, std::stop_token ctx, const BindingFilter& f);
Binding GetBinding(const Client& c, std::stop_token ctx, const std::string& id);

// The binding a reference names: id or name exactly, then ignoring case. At each step a live
// binding wins over a deleted one (a deleted one over a live one with preferDeleted), else
// the first in list order. Nothing matching: none.
std::optional<Binding> PickBinding(const std::vector<Binding>& list, const std::string& ref,
                                   bool preferDeleted = false);
// PickBinding over the organisation's bindings (deleted ones included) with the trimmed
// reference; a miss is NotFoundError "binding".
Binding FindBinding(const Client& c, std::stop_token ctx, const std::string& ref,
                    bool preferDeleted = false);

BindingTypesInfo GetBindingTypes(const Client& c, std::stop_token ctx);
BindingQuota GetBindingQuota(const Client& c, std::stop_token ctx);
Binding CreateBinding(const Client& c, std::stop_token ctx, const CreateBindingInput& in);
Binding UpdateBinding(const Client& c, std::stop_token ctx, const std::string& id,
                      const UpdateBindingInput& in);
// DELETE with the name as confirmation; the binding and the answer's message (may be empty).
std::pair<Binding, std::string> DeleteBinding(const Client& c, std::stop_token ctx, const Binding& b);
Binding RestoreBinding(const Client& c, std::stop_token ctx, const std::string& id);
Binding RotateBinding(const Client& c, std::stop_token ctx, const std::string& id);
// The binding (its `data`, required) and its live health (empty when the answer has none).
std::pair<Binding, BindingHealth> BindingStatus(const Client& c, std::stop_token ctx,
                                                const std::string& id);
std::map<std::string, std::string> BindingCredentials(const Client& c, std::stop_token ctx,
                                                      const std::string& id);
// days <= 0: the server's default period.
std::vector<BindingUsageRecord> BindingUsage(const Client& c, std::stop_token ctx,
                                             const std::string& id, int days);

// Polls until the binding is ready: "error" and a deletion are FailedError, the limit
// (default 10 minutes) TimeoutError, Ctrl+C the cancellation. A binding that is already
// settled needs no request. `last` receives the latest binding read on every way out.
Binding WaitBinding(const Client& c, std::stop_token ctx, const Binding& b, const WaitOptions& o,
                    Binding* last = nullptr);

ProjectBindings ProjectEnvironmentBindings(const Client& c, std::stop_token ctx,
                                           const std::string& projectID, const std::string& env);
ProjectBindings ProjectBindingsOf(const Client& c, std::stop_token ctx, const std::string& projectID);

// The attachment a reference names: its id, binding id or binding name exactly, then the
// binding id or name ignoring case.
std::optional<BindingAttachment> PickAttachment(const std::vector<BindingAttachment>& list,
                                                const std::string& ref);
// A miss is NotFoundError "attached binding".
BindingAttachment FindEnvironmentAttachment(const Client& c, std::stop_token ctx,
                                            const std::string& projectID, const std::string& env,
                                            const std::string& ref);
BindingAttachment FindAttachment(const Client& c, std::stop_token ctx, const std::string& projectID,
                                 const std::string& ref);

// An inline binding is sent without its region: the server places it with the project.
BindingAttachment AttachBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const AttachBindingInput& in);
BindingAttachment UpdateAttachment(const Client& c, std::stop_token ctx, const std::string& projectID,
                                   const std::string& attachmentID, const std::string& prefix);
BindingAttachment SetAttachmentCredentials(const Client& c, std::stop_token ctx,
                                           const std::string& projectID,
                                           const std::string& attachmentID, const std::string& mode);
void DetachBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                   const std::string& attachmentID);

}  // namespace zelk::api
