/*
 * Reads and changes a project's secrets through the API client and merges them with the plain
 * variables of its configuration. List and refresh answers share one decoder, which insists on the
 * secrets but tolerates unreadable flags beside them. EnvDetails combines the parts: configuration
 * first, then the secret list, then, when values are wanted, one more request for each secret that
 * is not external.
 */
#include "api/secrets/secrets.hpp"

#include <algorithm>
#include <set>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/url.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(SecretList, F("secrets", &SecretList::Secrets),
                   F("can_view_values", &SecretList::CanViewValues),
                   F("storage", &SecretList::Storage, OmitEmpty))
ZELK_RECORD_DEFINE(RevealedSecret, F("name", &RevealedSecret::Name),
                   F("value", &RevealedSecret::Value),
                   F("matches_fingerprint", &RevealedSecret::MatchesFingerprint, OmitEmpty))
ZELK_RECORD_DEFINE(SecretReferenceInput, F("store_id", &SecretReferenceInput::StoreID),
                   F("path", &SecretReferenceInput::Path),
                   F("key", &SecretReferenceInput::Key, OmitEmpty))

namespace {

std::string secretsPath(const std::string& projectID) { return "/projects/" + segment(projectID) + "/secrets"; }

// Holds just the flags beside the list, so reading them does not decode the secrets a second time.
struct SecretListTop {
    bool CanViewValues = false;
    std::string Storage;
};
ZELK_RECORD_DEFINE(SecretListTop, F("can_view_values", &SecretListTop::CanViewValues),
                   F("storage", &SecretListTop::Storage))

bool blankOrTab(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

}  // namespace

SecretList decodeSecretList(const std::string& body) {
    SecretList out;
    // Outside the try on purpose: a body whose secrets cannot be read is an error for the caller,
    // while unreadable flags are not.
    out.Secrets = decodeList<Secret>(body, "secrets");
    try {
        auto doc = parseJSON<Json>(body);
        if (doc.is_object()) {
            // Both flags are read into a local first. If reading `storage` throws,
            // `can_view_values` is not taken over either, and the result keeps its defaults.
            SecretListTop top;
            doc.get_to(top);
            out.CanViewValues = top.CanViewValues;
            out.Storage = top.Storage;
        }
    } catch (const std::exception&) {
        // the secrets are what matters; the flags stay off
    }
    return out;
}

SecretList ListSecrets(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = secretsPath(projectID)}, &body);
    return decodeSecretList(body);
}

Secret SetSecretReference(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& name, const std::string& storeID, const std::string& path,
                          const std::string& key) {
    Json payload = Json::object();
    payload["reference"] = SecretReferenceInput{storeID, path, key};
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = secretsPath(projectID) + "/" + segment(name), .Body = payload}, &body);
    return decodeData<Secret>(body, "secret");
}

SecretList RefreshSecrets(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "POST", .Path = secretsPath(projectID) + "/refresh"}, &body);
    } catch (const std::exception& e) {
        // Only a missing endpoint is translated; the bare rethrow below keeps the type and details
        // of other errors for the caller.
        if (isMissingEndpoint(e, true)) throw SentinelError(ErrNotSupported);
        throw;
    }
    return decodeSecretList(body);
}

RevealedSecret RevealSecret(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& name) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = secretsPath(projectID) + "/" + segment(name) + "/value"}, &body);
    return decodeObject<RevealedSecret>(body, "secret value");
}

// Drops the fingerprint result; a caller that needs it has to use RevealSecret.
std::string SecretValue(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& name) {
    return RevealSecret(c, ctx, projectID, name).Value;
}

// For example, "prod:kv/a:b#2#password" gives the store "prod", the path "kv/a:b#2" and the key
// "password".
std::optional<ParsedReference> ParseSecretReference(const std::string& text) {
    std::string s(util::trimSpace(text));
    auto colon = s.find(':');
    // Refuses "prod" (no colon), ":kv/a" (no store) and "prod:" (nothing after the colon).
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return std::nullopt;
    ParsedReference r;
    r.Store = s.substr(0, colon);
    std::string rest = s.substr(colon + 1);
    // A trailing "#", as in "prod:kv/a#", leaves the key empty, the same result as no "#" at all.
    if (auto hash = rest.rfind('#'); hash != std::string::npos) {
        r.Path = rest.substr(0, hash);
        r.Key = rest.substr(hash + 1);
    } else {
        r.Path = rest;
    }
    // "prod:#password" is refused here for its empty path. The store part is not checked for
    // blanks, so "my store:kv/a" is accepted.
    if (r.Path.empty() || blankOrTab(r.Path) || blankOrTab(r.Key)) return std::nullopt;
    return r;
}

std::vector<EnvVar> EnvDetails(const Client& c, std::stop_token ctx, const Project& p, bool reveal) {
    if (p.Config.EnvVarsHidden) throw hiddenEnvError(p);
    std::vector<EnvVar> base = EnvList(p);
    // Without secret keys in the configuration no request is made, and the variables keep the
    // order EnvList gave them.
    if (!hasSecretKeys(p)) return base;

    SecretList list;
    try {
        list = ListSecrets(c, ctx, p.ID);
    } catch (const std::exception& e) {
        const APIError* a = firstAPIError(e);
        if (a && a->StatusCode == 404) return base;  // no secrets endpoint: the configuration's view
        throw;
    }
    // Refused before the first value is requested, so a caller without the right gets one clear
    // error instead of a failure partway through. The 403 is made here, as the list request itself
    // succeeded.
    if (reveal && !list.Secrets.empty() && !list.CanViewValues)
        throw APIError(403, "GET", "/projects/" + p.ID + "/secrets",
                       "reading secret values of " + p.Name + " is not allowed (requires secrets.view_values)", "",
                       {}, {"secrets.view_values"});

    std::set<std::string> listed;
    for (const auto& s : list.Secrets) listed.insert(s.Name);
    std::vector<EnvVar> out;
    // The list replaces the configuration's view of secrets. With A plain, B secret and C plain in
    // the configuration, and B and C listed, only A is taken from here; B and C come from the
    // list.
    for (auto& v : base)
        if (!v.Secret && !listed.count(v.Name)) out.push_back(std::move(v));
    for (const auto& s : list.Secrets) {
        EnvVar v{.Name = s.Name,
                 .Secret = true,
                 .UpdatedAt = s.UpdatedAt,
                 .UpdatedBy = s.UpdatedBy,
                 .Source = s.Source,
                 .StoredIn = s.StoredIn,
                 .Reference = s.Reference,
                 .Sync = s.Sync};
        // A failed read ends the whole call, so a listing never comes back with some of its values
        // silently missing.
        if (reveal && !s.External()) {
            v.Value = RevealSecret(c, ctx, p.ID, s.Name).Value;
            v.Revealed = true;
        }
        out.push_back(std::move(v));
    }
    // Plain variables and secrets were appended as two groups, so they have to be sorted together.
    std::stable_sort(out.begin(), out.end(), [](const EnvVar& a, const EnvVar& b) { return a.Name < b.Name; });
    return out;
}

}  // namespace zelk::api
