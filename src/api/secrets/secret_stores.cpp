/*
 * Sends the HTTP requests for external secret stores and turns the JSON answers into records.
 * Requests go out through the client into a string, which is then decoded; deleting reads no
 * answer. A lookup by reference fetches the whole list, picks from it in memory and passes the
 * result through requireID. The functions share no state, so each call asks the server afresh.
 */
#include "api/secrets/secret_stores.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::api {

// SecretStore only lists its fields here, with its from_json and to_json written out separately,
// because reading `settings` and `regions` needs more care than the other members.
ZELK_RECORD_DEFINE(SecretStoreRegionStatus, F("status", &SecretStoreRegionStatus::Status),
                   F("message", &SecretStoreRegionStatus::Message, OmitEmpty),
                   F("checked_at", &SecretStoreRegionStatus::CheckedAt, OmitEmpty))
ZELK_RECORD_FIELDS(SecretStore, F("id", &SecretStore::ID), F("name", &SecretStore::Name),
                   F("provider", &SecretStore::Provider), F("auth", &SecretStore::Auth),
                   F("settings", &SecretStore::Settings),
                   F("refresh_interval", &SecretStore::RefreshInterval),
                   F("kubernetes_name", &SecretStore::KubernetesName),
                   F("audience", &SecretStore::Audience, OmitEmpty),
                   F("regions", &SecretStore::Regions), F("references", &SecretStore::References),
                   F("created_at", &SecretStore::CreatedAt, OmitEmpty),
                   F("updated_at", &SecretStore::UpdatedAt, OmitEmpty))

void to_json(Json& j, const SecretStore& s) { rec::write(j, s); }
ZELK_RECORD_DEFINE(SecretStoreInput, F("name", &SecretStoreInput::Name),
                   F("provider", &SecretStoreInput::Provider),
                   F("auth", &SecretStoreInput::Auth, OmitEmpty),
                   F("settings", &SecretStoreInput::Settings),
                   F("refresh_interval", &SecretStoreInput::RefreshInterval, OmitEmpty))
ZELK_RECORD_DEFINE(SecretStoreTrust, F("region", &SecretStoreTrust::Region),
                   F("issuer", &SecretStoreTrust::Issuer),
                   F("jwks_uri", &SecretStoreTrust::JWKSURI, OmitEmpty),
                   F("jwks", &SecretStoreTrust::JWKS, OmitEmpty),
                   F("pem_keys", &SecretStoreTrust::PEMKeys),
                   F("publicly_reachable", &SecretStoreTrust::PubliclyReachable),
                   F("namespace", &SecretStoreTrust::Namespace),
                   F("service_account", &SecretStoreTrust::ServiceAccount),
                   F("subject", &SecretStoreTrust::Subject),
                   F("audience", &SecretStoreTrust::Audience, OmitEmpty),
                   F("eso_status", &SecretStoreTrust::ESOStatus, OmitEmpty))

namespace {

// Every request about one existing store builds its path from this, so the id passes through
// segment in a single place.
std::string storePath(const std::string& id) { return "/secret-stores/" + segment(id); }

// Fills `field` from an object member and otherwise leaves it as it was: the member may be
// missing, null, or another form such as `"settings": []`.
template <class T>
void objectMember(const Json& j, const char* key, T& field) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return;
    try {
        // Read into a fresh value and moved over only when complete, so a failure halfway cannot
        // leave a partly filled map.
        T v;
        it->get_to(v);
        field = std::move(v);
    } catch (const std::exception&) {
        // a malformed map stays empty
    }
}

}  // namespace

void from_json(const Json& j, SecretStore& s) {
    if (!j.is_object()) {
        rec::read(j, s);
        return;
    }
    // The two maps are taken out of a copy before the record is read, so a malformed one cannot
    // fail the whole store. The original `j` stays intact because objectMember still has to find
    // them there.
    Json rest = j;
    rest.erase("settings");
    rest.erase("regions");
    rec::read(rest, s);
    objectMember(j, "settings", s.Settings);
    objectMember(j, "regions", s.Regions);
}

Json SecretStoreUpdate::body() const {
    Json j = Json::object();
    // Tests whether a name was given, not whether it has text: an empty name is still sent.
    if (Name) j["name"] = *Name;
    if (Auth) j["auth"] = *Auth;
    if (Settings) {
        Json m = Json::object();
        // Settings of a = "x" and b without a text become {"a":"x","b":null}. A map that is given
        // but empty is sent as {}.
        for (const auto& [k, v] : *Settings) m[k] = v ? Json(*v) : Json(nullptr);
        j["settings"] = std::move(m);
    }
    if (RefreshInterval) j["refresh_interval"] = *RefreshInterval ? Json(*RefreshInterval) : Json(nullptr);
    return j;
}

std::vector<SecretStore> ListSecretStores(const Client& c, std::stop_token ctx) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = "/secret-stores"}, &body);
    auto stores = decodeList<SecretStore>(body, "GET /secret-stores");
    // Names compare byte by byte, so "Prod" comes before "prod", and equal names keep the server's
    // order. PickSecretStore takes the first match, so this order decides which of two names
    // differing only in case is found.
    std::stable_sort(stores.begin(), stores.end(),
                     [](const SecretStore& a, const SecretStore& b) { return a.Name < b.Name; });
    return stores;
}

// The reference may be an id or a name, so the list is searched instead of asking for one store by
// id.
static SecretStore findSecretStoreAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    return PickSecretStore(ListSecretStores(c, ctx), ref);
}

// What a lookup finds is acted on by its id.
SecretStore FindSecretStore(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findSecretStoreAnswer(c, ctx, ref), "secret store");
}

SecretStore PickSecretStore(const std::vector<SecretStore>& stores, const std::string& ref) {
    const std::string r(util::trimSpace(ref));
    // Ids are tried over the whole list before any name. With a store named "b2" first and one
    // whose id is "b2" second, the reference "b2" finds the second.
    for (const auto& s : stores)
        if (s.ID == r) return s;
    for (const auto& s : stores)
        if (EqualFold(s.Name, r)) return s;
    if (stores.empty())
        throw Error("secret store " + util::quote(r) +
                    " not found: the organization has none (create one in Settings \u2192 Secret stores)");
    std::vector<std::string> names;
    for (const auto& s : stores) names.push_back(s.Name);
    throw Error(fmt::format("secret store {} not found (stores: {})", util::quote(r), fmt::join(names, ", ")));
}

SecretStoreTrust GetSecretStoreTrust(const Client& c, std::stop_token ctx, const std::string& storeID,
                                     const std::string& regionID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = storePath(storeID) + "/trust", .Query = {{"region_id", {regionID}}}},
          &body);
    return decodeData<SecretStoreTrust>(body, "secret store trust");
}

SecretStore GetSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = storePath(storeID)}, &body);
    return decodeData<SecretStore>(body, "secret store");
}

SecretStore CreateSecretStore(const Client& c, std::stop_token ctx, const SecretStoreInput& in) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/secret-stores", .Body = Json(in)}, &body);
    return decodeData<SecretStore>(body, "secret store");
}

// Although the method is PUT, the body holds only the members set in `u`. The record returned is
// decoded from the server's answer, not built from the change.
SecretStore UpdateSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID,
                              const SecretStoreUpdate& u) {
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = storePath(storeID), .Body = u.body()}, &body);
    return decodeData<SecretStore>(body, "secret store");
}

void DeleteSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID) {
    c.do_(ctx, {.Method = "DELETE", .Path = storePath(storeID)});
}

}  // namespace zelk::api
