// Who the caller is and the caller's API tokens: the user of a token, password login and its
// session, the server's version, token listing, creation and revocation, the runtime images
// the server offers, the caller's organisation, and the ability presets of new tokens.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/errors.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct User {
    FlexID ID;
    std::string Name;
    std::string Username;
    std::string Email;
};
ZELK_RECORD_DECLARE(User)

// An API token as the server lists it; times are the server's RFC 3339 texts.
struct Token {
    FlexID ID;
    std::string Name;
    std::vector<std::string> Abilities;
    std::string LastUsedAt;
    std::string ExpiresAt;
    std::string CreatedAt;
};
ZELK_RECORD_DECLARE(Token)

struct CreateTokenInput {
    std::string Name{};
    std::vector<std::string> Abilities{};  // empty: every permission of the owner
    std::string ExpiresAt{};               // RFC 3339; empty: no expiry
};
ZELK_RECORD_DECLARE(CreateTokenInput)

struct TokenList {
    std::vector<Token> Tokens;
    // Every ability a new token may get, as the server sent it (none when absent).
    std::optional<std::vector<std::string>> AvailableAbilities;
};

// A new token: its secret value, which the server shows only this once, and its record.
struct CreatedToken {
    std::string PlainToken;
    api::Token Token;
};

struct ExecutorImage {
    FlexID ID;
    std::string Runtime;
    std::string Version;
    bool IsDefault = false;
    int64_t SortOrder = 0;
    std::string EOLAt;
};
ZELK_RECORD_DECLARE(ExecutorImage)

// The caller's organisation.
struct TenantRef {
    FlexID ID;
    std::string Name;
    std::string Slug;
};
ZELK_RECORD_DECLARE(TenantRef)

// The account needs a second factor and the login sent none, or a wrong one.
inline const Sentinel ErrTwoFactorRequired{"two-factor authentication code required"};

struct LoginResult {
    std::string Token;  // the session token; may be empty
    api::User User;
};

// GET /auth/me: the owner of the client's token.
User Me(const Client& c, std::stop_token ctx);
// POST /auth/login without a token. Throws ErrTwoFactorRequired when the server asks for a
// code and sends no token.
LoginResult Login(const Client& c, std::stop_token ctx, const std::string& login,
                  const std::string& password, const std::string& twoFactorCode);
// POST /auth/logout: ends the session of the client's token.
void Logout(const Client& c, std::stop_token ctx);
// GET /version without a token.
std::string ServerVersion(const Client& c, std::stop_token ctx);
TokenList ListTokens(const Client& c, std::stop_token ctx);
CreatedToken CreateToken(const Client& c, std::stop_token ctx, const CreateTokenInput& in);
// DELETE /tokens/{id}, the id escaped as one path segment.
void DeleteToken(const Client& c, std::stop_token ctx, const std::string& id);
std::vector<ExecutorImage> ExecutorImages(const Client& c, std::stop_token ctx);
// GET /tenant/current. None for a caller outside any organisation; ErrNotSupported when the
// server has no such endpoint.
std::optional<TenantRef> CurrentTenant(const Client& c, std::stop_token ctx);

// Ability presets of `tokens create --preset`.
const std::vector<std::string>& deployAbilities();        // 6
const std::vector<std::string>& deployCreateAbilities();  // deploy + projects.create
const std::vector<std::string>& terraformAbilities();     // 8

}  // namespace zelk::api
