// What others take from `zelk login`: revoking the API token a password login created (`zelk
// logout`), and the name such a token gets when none is given.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

// "zelk-cli@" and the machine's host name ("cli" when it has none), valid UTF-8 whatever bytes
// the host name holds.
std::string defaultTokenName(std::string_view host);

// Revokes a token; a token the server no longer knows counts as revoked. Failures only warn:
// the caller's own outcome does not depend on them.
void revokeToken(App& app, const api::Client& c, std::stop_token ctx, const std::string& id,
                 const std::string& warning);

}  // namespace zelk::cmd
