/*
 * Reads the MCP answers into records and works out lifetimes, tool selections and permission keys
 * from them. A request function fetches a body and decodes it through the field tables at the top;
 * the record methods then compute from the stored members without sending anything. Lifetimes stay
 * raw JSON in MCPInfo until Lifetimes or DefaultDays passes them to flexDays. Tools picked by
 * ReadOnlyTools or InGroups can go on to ScopesFor. Looking up a client fetches the whole client
 * list, and revoking takes the client id such a lookup returns.
 */
#include "api/mcp/mcp.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"
#include "util/numtext.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(MCPServerIdentity, F("name", &MCPServerIdentity::Name),
                   F("title", &MCPServerIdentity::Title, OmitEmpty),
                   F("version", &MCPServerIdentity::Version, OmitEmpty))

ZELK_RECORD_DEFINE(MCPOAuth, F("enabled", &MCPOAuth::Enabled), F("issuer", &MCPOAuth::Issuer, OmitEmpty),
                   F("resource_metadata", &MCPOAuth::ResourceMetadata, OmitEmpty),
                   F("authorization_endpoint", &MCPOAuth::AuthorizationEndpoint, OmitEmpty),
                   F("token_endpoint", &MCPOAuth::TokenEndpoint, OmitEmpty),
                   F("registration_endpoint", &MCPOAuth::RegistrationEndpoint, OmitEmpty))

ZELK_RECORD_FIELDS(MCPInfo, F("endpoint", &MCPInfo::Endpoint), F("server", &MCPInfo::Server),
                   F("protocol_versions", &MCPInfo::ProtocolVersions), F("oauth", &MCPInfo::OAuth),
                   F("token_lifetimes", &MCPInfo::TokenLifetimes, OmitEmpty),
                   F("default_token_lifetime", &MCPInfo::DefaultLifetime, OmitEmpty))

// The raw members keep an explicit null, which the field reader would skip.
void from_json(const Json& j, MCPInfo& v) {
    // This must run first: the assignments below then overwrite the two lifetime members with
    // exactly what was sent, null included.
    rec::read(j, v);
    if (!j.is_object()) return;
    if (auto it = j.find("token_lifetimes"); it != j.end()) v.TokenLifetimes = *it;
    if (auto it = j.find("default_token_lifetime"); it != j.end()) v.DefaultLifetime = *it;
}
void to_json(Json& j, const MCPInfo& v) { rec::write(j, v); }

ZELK_RECORD_DEFINE(MCPTool, F("name", &MCPTool::Name), F("title", &MCPTool::Title, OmitEmpty),
                   F("description", &MCPTool::Description, OmitEmpty), F("group", &MCPTool::Group),
                   F("permissions", &MCPTool::Permissions), F("allowed", &MCPTool::Allowed),
                   F("annotations", &MCPTool::Annotations, OmitEmpty), F("streams", &MCPTool::Streams),
                   F("input_schema", &MCPTool::InputSchema, OmitEmpty))

ZELK_RECORD_DEFINE(MCPToolCatalog, F("data", &MCPToolCatalog::Tools), F("groups", &MCPToolCatalog::Groups))

ZELK_RECORD_DEFINE(MCPClientToken, F("id", &MCPClientToken::ID), F("name", &MCPClientToken::Name),
                   F("abilities", &MCPClientToken::Abilities),
                   F("resource", &MCPClientToken::Resource, OmitEmpty),
                   F("created_at", &MCPClientToken::CreatedAt, OmitEmpty),
                   F("last_used_at", &MCPClientToken::LastUsedAt, OmitEmpty),
                   F("expires_at", &MCPClientToken::ExpiresAt, OmitEmpty))

ZELK_RECORD_DEFINE(MCPClient, F("client_id", &MCPClient::ClientID), F("name", &MCPClient::Name),
                   F("client_uri", &MCPClient::ClientURI, OmitEmpty),
                   F("redirect_hosts", &MCPClient::RedirectHosts), F("tokens", &MCPClient::Tokens),
                   F("connected_at", &MCPClient::ConnectedAt, OmitEmpty),
                   F("last_used_at", &MCPClient::LastUsedAt, OmitEmpty))

const std::vector<std::string>& MCPClientNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<std::string> names = {"claude-code", "claude-desktop", "cursor", "vscode"};
    return names;
}

namespace {

// A fraction must not turn a limited lifetime into an unlimited one: it counts as its whole
// days, and at least one.
int64_t fractionDays(double d) {
    // The cast to int64_t is undefined for NaN, infinity or a value out of range, so these leave
    // here. The bound sits a little below the int64_t maximum of about 9.22e18.
    if (!std::isfinite(d) || d <= 0 || d >= 9.2e18) return 0;
    // 2.7 gives 2, while 0.5 floors to 0 and is raised to 1, because 0 days means until revoked.
    return std::max<int64_t>(1, static_cast<int64_t>(std::floor(d)));
}

}  // namespace

int64_t flexDays(const Json& v) {
    if (util::isNumberText(v)) return util::numberTextDouble(v) ? flexDays(util::plainNumber(v)) : 0;  // past the doubles: as out of range
    if (v.is_number_integer()) {
        // The library counts unsigned values as integers too. Read as signed, one above INT64_MAX
        // would wrap, 2^64-1 becoming -1, so it counts as 0. Negative integers are returned
        // unchanged, unlike negative fractions, which become 0.
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 0;
        return v.get<int64_t>();
    }
    if (v.is_number_float()) return fractionDays(v.get<double>());
    if (!v.is_string()) return 0;
    std::string_view s = util::trimSpace(v.get_ref<const std::string&>());
    if (s.empty()) return 0;
    // Whole numbers are tried before the double path, since a double cannot hold every integer
    // above 2^53.
    if (const std::optional<int64_t> n = util::decimalInteger<int64_t>(s)) return *n;
    // from_chars would also take exponents, signs and words such as "inf". With only digits and
    // points let through, "1e3" and "never" both give 0.
    if (s.find_first_not_of("0123456789.") != std::string_view::npos) return 0;
    double d = 0;
    auto [q, ed] = std::from_chars(s.data(), s.data() + s.size(), d);
    // Parsing can stop early: "1.2.3" is read as 1.2 with text left over, and so gives 0 instead
    // of 1.
    if (ed != std::errc() || q != s.data() + s.size()) return 0;
    return fractionDays(d);
}

std::vector<int64_t> MCPInfo::Lifetimes() const {
    std::vector<int64_t> out;
    if (!TokenLifetimes || !TokenLifetimes->is_array()) return out;
    // An unreadable element becomes 0 and is not dropped, so the result lines up with the server's
    // list: [30, "90", null] gives 30, 90, 0.
    for (const auto& e : *TokenLifetimes) out.push_back(flexDays(e));
    return out;
}

// Absent and null differ here: without the member the answer is 30, but an explicit null reaches
// flexDays and gives 0. This relies on from_json keeping the null.
int64_t MCPInfo::DefaultDays() const { return DefaultLifetime ? flexDays(*DefaultLifetime) : 30; }

bool MCPTool::ReadOnly() const {
    auto it = Annotations.find("readOnlyHint");
    // The type is checked before get<bool>(), which throws for other kinds. A text "true"
    // therefore does not make a tool read-only.
    return it != Annotations.end() && it->second.is_boolean() && it->second.get<bool>();
}

std::vector<MCPTool> MCPToolCatalog::ReadOnlyTools() const {
    std::vector<MCPTool> out;
    for (const auto& t : Tools)
        if (t.ReadOnly()) out.push_back(t);
    return out;
}

// An empty list of groups selects no tools, and a group named twice does not repeat its tools.
std::vector<MCPTool> MCPToolCatalog::InGroups(const std::vector<std::string>& groups) const {
    std::vector<MCPTool> out;
    for (const auto& t : Tools)
        if (std::find(groups.begin(), groups.end(), t.Group) != groups.end()) out.push_back(t);
    return out;
}

std::vector<std::string> ScopesFor(const std::vector<MCPTool>& tools) {
    std::set<std::string> keys;
    for (const auto& t : tools)
        for (const auto& p : t.Permissions) {
            // Without a bar, find returns npos and substr takes the whole entry. "a:read |
            // a:write" gives "a:read " here, and the trim below removes the space.
            std::string_view first = std::string_view(p).substr(0, p.find('|'));
            std::string_view key = util::trimSpace(first);
            // An entry starting with a bar yields an empty key and is skipped; its later
            // alternatives are not tried.
            if (!key.empty()) keys.emplace(key);
        }
    return {keys.begin(), keys.end()};
}

MCPInfo GetMCPInfo(const Client& c, std::stop_token ctx) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = "/mcp"}, &body);
    MCPInfo info = decodeObject<MCPInfo>(body, "GET /mcp");
    try {
        // The body is parsed a second time because the field table does not fill Raw. If parsing
        // or conversion throws, the assignment never happens and Raw stays empty.
        info.Raw = parseJSON<Json>(body).get<RawObject>();
    } catch (const std::exception&) {
        // The document itself was read; only the member-by-member copy is missing.
    }
    return info;
}

MCPToolCatalog MCPTools(const Client& c, std::stop_token ctx) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = "/mcp/tools"}, &body);
    return decodeObject<MCPToolCatalog>(body, "GET /mcp/tools");
}

std::vector<MCPClient> MCPClients(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/mcp/clients"}, &body);
    return decodeList<MCPClient>(body, "GET /mcp/clients");
}

static MCPClient findMCPClientAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    std::vector<MCPClient> byName;
    for (auto& cl : MCPClients(c, ctx)) {
        // An exact id returns at once, even after earlier clients matched by name. The name
        // matches are therefore judged only when the whole list has been searched.
        if (cl.ClientID == ref) return cl;
        if (EqualFold(cl.Name, ref)) byName.push_back(cl);
    }
    if (byName.size() == 1) return byName.front();
    if (byName.empty()) throw NotFoundError("MCP client", ref);
    throw Error(std::to_string(byName.size()) + " connected clients are named " + util::quote(ref) +
                "; use the client id");
}

// What a lookup finds is acted on by its id.
MCPClient FindMCPClient(const Client& c, std::stop_token ctx, const std::string& ref) {
    MCPClient found = findMCPClientAnswer(c, ctx, ref);
    requireMember(found.ClientID, "MCP client", "client_id");
    return found;
}

int64_t RevokeMCPClient(const Client& c, std::stop_token ctx, const std::string& clientID) {
    Json answer;
    c.do_(ctx, {.Method = "DELETE", .Path = "/mcp/clients/" + segment(clientID)}, &answer);
    // Stays 0 when the answer is no object or has no numeric "revoked" member, so 0 can also mean
    // that no count was given.
    int64_t revoked = 0;
    if (answer.is_object())
        if (auto it = answer.find("revoked"); it != answer.end() && util::isNumber(*it))
            rec::as_member("revoked", [&] { rec::read_integer(*it, revoked); });
    return revoked;
}

}  // namespace zelk::api
