// Client operations on sandboxes: create, fetch, list, remove, and the wait until one runs.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/owner.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// POST /sandboxes. The sandbox is owned from the answer that names it: its owner removes it
// (DELETE) or names it, as `report` says, on every way out the caller does not settle. An
// answer with status "failed" throws FailedError, its sandbox already ended so; a 502 with a
// message becomes a FailedError naming the image or runtime.
Owned<Sandbox> CreateSandbox(const Client& c, std::stop_token ctx, const CreateSandboxInput& in,
                             OwnerReport report);
Sandbox GetSandbox(const Client& c, std::stop_token ctx, const std::string& id);
// The page record is all zero when the answer has no `meta`.
std::pair<std::vector<Sandbox>, SandboxPage> ListSandboxes(const Client& c, std::stop_token ctx,
                                                           const SandboxListOptions& o);
// ListSandboxes for a listing too long to hold as records: each sandbox goes to `give` as soon
// as it is read, and the answer's text is let go once read; `restart` takes back those given so
// far (the list sent again). Returns the page. Errors as ListSandboxes's.
SandboxPage EachSandbox(const Client& c, std::stop_token ctx, const SandboxListOptions& o,
                        const std::function<void()>& restart, const std::function<void(Sandbox&&)>& give);
// An empty answer gives an empty record.
Sandbox DeleteSandbox(const Client& c, std::stop_token ctx, const std::string& id);

// Polls until the sandbox runs (or is paused). An ended, failed or ending sandbox throws
// FailedError; a passed limit TimeoutError; `last` keeps the latest record seen.
Sandbox WaitSandbox(const Client& c, std::stop_token ctx, const std::string& id,
                    const WaitOptions& o, std::optional<Sandbox>* last = nullptr);

}  // namespace zelk::api
