// The organisation's external secret stores (Vault / OpenBao, AWS, GCP, Azure): their records,
// the client operations, the lookup of a store a user names, and what a store has to trust so
// that a region's cluster may read from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

struct SecretStoreRegionStatus {
    std::string Status{};
    std::string Message{};
    std::string CheckedAt{};
};
ZELK_RECORD_DECLARE(SecretStoreRegionStatus)

struct SecretStore {
    std::string ID{};
    std::string Name{};
    std::string Provider{};
    std::string Auth{};
    std::map<std::string, std::string> Settings{};
    int64_t RefreshInterval = 0;
    std::string KubernetesName{};
    std::string Audience{};
    std::map<std::string, SecretStoreRegionStatus> Regions{};
    int64_t References = 0;
    std::string CreatedAt{};
    std::string UpdatedAt{};
};
// `settings` and `regions` are read only from objects; any other form (or a failure inside
// them) leaves them empty.
void from_json(const Json& j, SecretStore& s);
void to_json(Json& j, const SecretStore& s);

// The body of a new store.
struct SecretStoreInput {
    std::string Name{};
    std::string Provider{};
    std::string Auth{};
    std::map<std::string, std::string> Settings{};  // always sent
    int64_t RefreshInterval = 0;
};
ZELK_RECORD_DECLARE(SecretStoreInput)

// A change to a store: only given members are sent; a setting without a text, or a refresh
// interval of 0, is sent as null (the server drops it).
struct SecretStoreUpdate {
    std::optional<std::string> Name{};
    std::optional<std::string> Auth{};
    std::optional<std::map<std::string, std::optional<std::string>>> Settings{};
    std::optional<int64_t> RefreshInterval{};

    Json body() const;
};

struct SecretStoreTrust {
    Ref Region{};
    std::string Issuer{};
    std::string JWKSURI{};
    std::optional<Json> JWKS{};  // passed through as received
    std::vector<std::string> PEMKeys{};
    bool PubliclyReachable = false;
    std::string Namespace{};
    std::string ServiceAccount{};
    std::string Subject{};
    std::string Audience{};
    std::string ESOStatus{};
};
ZELK_RECORD_DECLARE(SecretStoreTrust)

// GET /secret-stores, sorted by name. A 404 is ErrNotSupported.
std::vector<SecretStore> ListSecretStores(const Client& c, std::stop_token ctx);
// ListSecretStores, then PickSecretStore.
SecretStore FindSecretStore(const Client& c, std::stop_token ctx, const std::string& ref);
// The store whose id is the trimmed reference, else the first whose name equals it ignoring
// case; otherwise an error naming the stores there are.
SecretStore PickSecretStore(const std::vector<SecretStore>& stores, const std::string& ref);
// GET /secret-stores/{id}/trust?region_id=…
SecretStoreTrust GetSecretStoreTrust(const Client& c, std::stop_token ctx, const std::string& storeID,
                                     const std::string& regionID);
SecretStore GetSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID);
SecretStore CreateSecretStore(const Client& c, std::stop_token ctx, const SecretStoreInput& in);
SecretStore UpdateSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID,
                              const SecretStoreUpdate& u);
void DeleteSecretStore(const Client& c, std::stop_token ctx, const std::string& storeID);

}  // namespace zelk::api
