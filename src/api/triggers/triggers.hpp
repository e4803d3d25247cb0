// The client of a project's trigger list: listing, finding, creating, changing and deleting
// one trigger, replacing the whole list (the deploy road does that from zelk.yaml), and the
// events a trigger stores with their replay.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "api/triggers/triggers_types.hpp"
#include "api/types.hpp"

namespace zelk::api {

class Client;

// GET /projects/{project}/triggers. A 404 is ErrNotSupported.
TriggerList ListTriggers(const Client& c, std::stop_token ctx, const std::string& projectID);

// The first trigger whose id or name equals the trimmed reference; none is the NotFoundError
// of kind "trigger" naming the reference as given. There is no request for a single trigger.
Trigger FindTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                    const std::string& ref);

// POST /projects/{project}/triggers. A 404 is ErrNotSupported.
Trigger CreateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const TriggerInput& in);

// PATCH /projects/{project}/triggers/{ref}; the type is never sent. The answer's clean-up
// notes land in the trigger's Cleanup. A 404 is the NotFoundError of kind "trigger".
Trigger UpdateTrigger(const Client& c, std::stop_token ctx, const std::string& projectID,
                      const std::string& ref, TriggerInput in);

// DELETE /projects/{project}/triggers/{ref}; returns the clean-up notes. A 404 is the
// NotFoundError of kind "trigger".
std::vector<TriggerCleanup> DeleteTrigger(const Client& c, std::stop_token ctx,
                                          const std::string& projectID, const std::string& ref);

// PUT /projects/{project}/triggers with {"triggers": [...]} in the given order. A 404 is
// ErrNotSupported; every other error (field errors included) passes through unchanged.
TriggerList ReplaceTriggers(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::vector<TriggerSpec>& specs);

// Reads a list or replace answer ({data, plan, cleanup}); missing or null data is an empty
// list. Failures read "decode triggers: …".
TriggerList decodeTriggerList(const std::string& body);

// GET /projects/{project}/triggers/{trigger}/events with the filter's query; the page when
// asked for. A 404 is the NotFoundError of kind "trigger with stored events".
std::vector<TriggerEvent> ListTriggerEvents(const Client& c, std::stop_token ctx,
                                            const std::string& projectID, const std::string& trigger,
                                            const TriggerEventFilter& f, Page* page = nullptr);

// GET .../events/{event}, with headers and body. A 404 is the NotFoundError "trigger event".
TriggerEvent GetTriggerEvent(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& trigger, const std::string& event);

// POST .../events/{event}/replay; the event after the change. A 404 is "trigger event".
TriggerEvent ReplayTriggerEvent(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const std::string& trigger, const std::string& event);

// POST .../events/replay with {"status": status} (failed or all); the number replayed. A 404 is
// the NotFoundError of kind "trigger with stored events".
int64_t ReplayTriggerEvents(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& trigger, const std::string& status);

}  // namespace zelk::api
