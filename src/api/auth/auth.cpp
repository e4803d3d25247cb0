/*
 * Turns account, token and organisation calls into single HTTP requests: a function hands a method
 * and path to Client::do_, which fills a local body string, and then decodes that text into a
 * record. The field tables tie JSON names to struct members, and the structs in the unnamed
 * namespace mirror whole answers, whose parts are handed out in the public types. Login and
 * ServerVersion ask for no authentication. Nothing is stored between calls, so the session token
 * that Login returns is the caller's to keep and use. The ability presets at the end need no
 * request.
 */
#include "api/auth/auth.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(User, F("id", &User::ID), F("name", &User::Name), F("username", &User::Username),
                   F("email", &User::Email))
ZELK_RECORD_DEFINE(Token, F("id", &Token::ID), F("name", &Token::Name),
                   F("abilities", &Token::Abilities),
                   F("last_used_at", &Token::LastUsedAt, OmitEmpty),
                   F("expires_at", &Token::ExpiresAt, OmitEmpty),
                   F("created_at", &Token::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(CreateTokenInput, F("name", &CreateTokenInput::Name),
                   F("abilities", &CreateTokenInput::Abilities, OmitEmpty),
                   F("expires_at", &CreateTokenInput::ExpiresAt, OmitEmpty))
ZELK_RECORD_DEFINE(ExecutorImage, F("id", &ExecutorImage::ID),
                   F("runtime", &ExecutorImage::Runtime), F("version", &ExecutorImage::Version),
                   F("is_default", &ExecutorImage::IsDefault),
                   F("sort_order", &ExecutorImage::SortOrder),
                   F("eol_at", &ExecutorImage::EOLAt, OmitEmpty))
ZELK_RECORD_DEFINE(TenantRef, F("id", &TenantRef::ID), F("name", &TenantRef::Name),
                   F("slug", &TenantRef::Slug))

namespace {

struct LoginAnswer {
    std::string Token;
    // The type is written with its namespace because a member called User would otherwise change
    // the meaning of that name inside the struct, which C++ does not allow.
    api::User User;
    bool Requires2FA = false;
};
ZELK_RECORD_DEFINE(LoginAnswer, F("token", &LoginAnswer::Token), F("user", &LoginAnswer::User),
                   F("requires_2fa", &LoginAnswer::Requires2FA))

struct VersionAnswer {
    std::string Version;
};
ZELK_RECORD_DEFINE(VersionAnswer, F("version", &VersionAnswer::Version))

struct TokenListAnswer {
    std::vector<Token> Tokens;
    // Optional, so that an answer without the list stays distinct from one whose list is empty;
    // ListTokens passes that difference on.
    std::optional<std::vector<std::string>> AvailableAbilities;
};
ZELK_RECORD_DEFINE(TokenListAnswer, F("tokens", &TokenListAnswer::Tokens),
                   F("available_abilities", &TokenListAnswer::AvailableAbilities))

struct CreatedAnswer {
    std::string PlainToken;
    api::Token Token;
};
ZELK_RECORD_DEFINE(CreatedAnswer, F("plain_token", &CreatedAnswer::PlainToken),
                   F("token", &CreatedAnswer::Token))

struct SettingsAnswer {
    std::vector<ExecutorImage> Images;
};
ZELK_RECORD_DEFINE(SettingsAnswer, F("executor_images", &SettingsAnswer::Images))

struct TenantAnswer {
    std::optional<TenantRef> Tenant;
};
ZELK_RECORD_DEFINE(TenantAnswer, F("tenant", &TenantAnswer::Tenant))


}  // namespace

User Me(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/auth/me"}, &body);
    return decodeObject<User>(body, "user");
}

LoginResult Login(const Client& c, std::stop_token ctx, const std::string& login,
                  const std::string& password, const std::string& twoFactorCode) {
    Json in = {{"login", login}, {"password", password}};
    // The key is left out rather than sent empty, so a first attempt without a code carries just
    // the login and password.
    if (!twoFactorCode.empty()) in["two_factor_code"] = twoFactorCode;
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/auth/login", .Body = std::move(in), .NoAuth = true}, &body);
    auto a = decodeData<LoginAnswer>(body, "login");
    // Both conditions count. With requires_2fa true and a token present, the login has succeeded
    // and is returned; with the flag false and no token, the result is returned with an empty
    // Token, which callers must be ready for.
    if (a.Requires2FA && a.Token.empty()) throw SentinelError(ErrTwoFactorRequired);
    return {a.Token, a.User};
}

void Logout(const Client& c, std::stop_token ctx) { c.do_(ctx, {.Method = "POST", .Path = "/auth/logout"}); }

std::string ServerVersion(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/version", .NoAuth = true}, &body);
    return decodeData<VersionAnswer>(body, "version").Version;
}

TokenList ListTokens(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/tokens"}, &body);
    auto a = decodeData<TokenListAnswer>(body, "tokens");
    return {std::move(a.Tokens), std::move(a.AvailableAbilities)};
}

CreatedToken CreateToken(const Client& c, std::stop_token ctx, const CreateTokenInput& in) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/tokens", .Body = Json(in)}, &body);
    auto a = decodeData<CreatedAnswer>(body, "token");
    return {std::move(a.PlainToken), std::move(a.Token)};
}

void DeleteToken(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = "/tokens/" + segment(id)});
}

std::vector<ExecutorImage> ExecutorImages(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/settings"}, &body);
    // The decoded answer is a temporary, so its Images member is moved into the result, not
    // copied.
    return decodeData<SettingsAnswer>(body, "settings").Images;
}

std::optional<TenantRef> CurrentTenant(const Client& c, std::stop_token ctx) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "GET", .Path = "/tenant/current"}, &body);
    } catch (const std::exception& e) {
        // A server without this endpoint becomes ErrNotSupported, with the original error nested
        // inside it for callers that want the cause. Any other failure is rethrown unchanged by
        // the bare throw, which keeps its dynamic type.
        if (isMissingEndpoint(e)) std::throw_with_nested(SentinelError(ErrNotSupported));
        throw;
    }
    // An empty optional here is a successful answer that names no organisation; it must not be
    // confused with the ErrNotSupported case above.
    return decodeData<TenantAnswer>(body, "tenant").Tenant;
}

const std::vector<std::string>& deployAbilities() {
    // Built once on first use, and initialised just once even when threads race for it. The
    // returned reference stays valid after the call because the list is static.
    static const std::vector<std::string> v = {"projects.view",   "regions.view", "projects.update",
                                               "env.edit",        "code.edit",    "projects.deploy"};
    return v;
}

const std::vector<std::string>& deployCreateAbilities() {
    // The lambda runs once, on the first call, and extends a copy, so the deploy preset keeps its
    // 6 entries while this one has 7.
    static const std::vector<std::string> v = [] {
        auto out = deployAbilities();  // a copy of its own
        out.push_back("projects.create");
        return out;
    }();
    return v;
}

const std::vector<std::string>& terraformAbilities() {
    // Written out in full because it does not extend the deploy preset: it lacks code.edit and
    // adds projects.create, projects.delete and domains.manage, so 6 - 1 + 3 gives 8. A change to
    // deployAbilities does not reach this list.
    static const std::vector<std::string> v = {"projects.view",   "regions.view",   "projects.create",
                                               "projects.update", "projects.delete", "env.edit",
                                               "domains.manage",  "projects.deploy"};
    return v;
}

}  // namespace zelk::api
