// Client operations on sandboxes: create, fetch, list, remove, and the wait until one runs.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/sandbox/sandbox_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// POST /sandboxes. An answer with status "failed" throws FailedError (the record in `out`
// when given); a 502 with a message becomes a FailedError naming the image or runtime.
Sandbox CreateSandbox(const Client& c, std::stop_token ctx, const CreateSandboxInput& in);
Sandbox GetSandbox(const Client& c, std::stop_token ctx, const std::string& id);
// The page record is all zero when the answer has no `meta`.
std::pair<std::vector<Sandbox>, SandboxPage> ListSandboxes(const Client& c, std::stop_token ctx,
                                                           const SandboxListOptions& o);
// An empty answer gives an empty record.
Sandbox DeleteSandbox(const Client& c, std::stop_token ctx, const std::string& id);

// Polls until the sandbox runs (or is paused). An ended, failed or ending sandbox throws
// FailedError; a passed limit TimeoutError; `last` keeps the latest record seen.
Sandbox WaitSandbox(const Client& c, std::stop_token ctx, const std::string& id,
                    const WaitOptions& o, std::optional<Sandbox>* last = nullptr);

}  // namespace zelk::api
