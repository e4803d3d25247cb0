// What `zelk logout` takes from `zelk login`: revoking the API token a password login created.
#pragma once

#include <stop_token>
#include <string>

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

// Revokes a token; a token the server no longer knows counts as revoked. Failures only warn:
// the caller's own outcome does not depend on them.
void revokeToken(App& app, const api::Client& c, std::stop_token ctx, const std::string& id,
                 const std::string& warning);

}  // namespace zelk::cmd
