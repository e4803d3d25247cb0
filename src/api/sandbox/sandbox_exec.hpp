// Commands and code run in a sandbox: streamed over an event stream (output written as it
// arrives) or in one request that returns the whole result.
#pragma once

#include <iosfwd>
#include <stop_token>
#include <string>

#include "api/sandbox/sandbox_types.hpp"

namespace zelk::api {

class Client;

// Writes the bytes of a `stdout` or `stderr` event ({"data","data_base64"}) to w (none: the
// event is still decoded). Throws "decode EVENT event: …" or the write's error.
void writeOutputEvent(const std::string& event, const std::string& data, std::ostream* w);

// POST /sandboxes/{id}/exec with `stream` true. On an error the thrown error is what the
// stream reported; `out` (when given) holds what arrived before it.
SandboxStreamResult StreamSandboxExec(const Client& c, std::stop_token ctx, const std::string& id,
                                      SandboxExecInput in, const SandboxStream& s,
                                      SandboxStreamResult* out = nullptr);
// POST /sandboxes/{id}/run with `stream` true.
SandboxStreamResult StreamSandboxRun(const Client& c, std::stop_token ctx, const std::string& id,
                                     SandboxRunInput in, const SandboxStream& s,
                                     SandboxStreamResult* out = nullptr);
// The common body of the two: the event handling of a streamed command.
SandboxStreamResult streamSandbox(const Client& c, std::stop_token ctx, const std::string& path,
                                  const Json& body, const SandboxStream& s,
                                  SandboxStreamResult* out = nullptr);

// The whole result in one answer (`stream` left out), without a client time limit.
SandboxExecResult ExecSandbox(const Client& c, std::stop_token ctx, const std::string& id,
                              SandboxExecInput in);
SandboxExecResult RunSandboxCode(const Client& c, std::stop_token ctx, const std::string& id,
                                 SandboxRunInput in);

}  // namespace zelk::api
