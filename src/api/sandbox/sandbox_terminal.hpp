// Interactive shells through the platform's web shell: a terminal in a sandbox, or in a pod of
// a project's deployment. The one-time session request, the session's WebSocket and its
// messages (typed input and window sizes up; output, status and the connection notice down).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;
class wsConn;

struct SandboxTerminalSession {
    std::string SessionID{};
    std::string URL{};
    std::string WebSocketURL{};
};
ZELK_RECORD_DECLARE(SandboxTerminalSession)

struct TerminalFrame {
    std::optional<std::string> Output{};
    std::string Status{};
    bool Connected = false;
    std::string Pod{};
    std::string Error{};
};

class SandboxTerminal {
public:
    explicit SandboxTerminal(std::unique_ptr<wsConn> ws);
    ~SandboxTerminal();

    void SendInput(std::string_view bytes);
    void Resize(int64_t cols, int64_t rows);
    // The next message that decodes; read failures pass unchanged (the end as ErrWSEnd).
    TerminalFrame Next();
    void Close();
    // Whether the server ended the session with a close frame, and its code (0: none given).
    std::optional<int> peerClose() const;

private:
    std::unique_ptr<wsConn> ws;
};

// POST /sandboxes/{id}/terminal.
SandboxTerminalSession OpenSandboxTerminal(const Client& c, std::stop_token ctx, const std::string& id,
                                           int64_t cols, int64_t rows);
// POST /projects/{project}/deployments/{deployment}/exec: a shell in a pod of the deployment.
SandboxTerminalSession OpenDeploymentShell(const Client& c, std::stop_token ctx, const std::string& project,
                                           const std::string& deployment, int64_t cols, int64_t rows);
std::unique_ptr<SandboxTerminal> DialSandboxTerminal(const Client& c, std::stop_token ctx,
                                                     const SandboxTerminalSession& s);

}  // namespace zelk::api
