// A project's variables, plain (in the configuration: a change saves a new version) or secret
// (write-only, stored apart, listed by name): the listing records, the secret limits, and the
// one change that turns a request into the fewest API requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "api/projects/projects_types.hpp"
#include "api/errors.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// Who wrote a secret.
struct SecretRef {
    FlexID ID{};
    std::string Name{};
};
ZELK_RECORD_DECLARE(SecretRef)

// Where an external secret's value lives.
struct SecretReference {
    std::string StoreID{};
    std::string StoreName{};
    std::string Provider{};
    std::string Path{};
    std::string Key{};

    // "<store name or id>:<path>[#<key>]".
    std::string String() const;
};
ZELK_RECORD_DECLARE(SecretReference)

// "<store>:<path>[#<key>]" of a reference; empty when there is none.
std::string referenceText(const std::optional<SecretReference>& r);

// The last synchronisation of an external secret.
struct SecretSync {
    std::string Status{};
    std::string Message{};
    std::string SyncedAt{};
};
ZELK_RECORD_DECLARE(SecretSync)

// One variable as listed.
struct EnvVar {
    std::string Name{};
    std::string Value{};
    bool Secret = false;
    bool Revealed = false;
    std::string UpdatedAt{};
    std::optional<SecretRef> UpdatedBy{};
    std::string Source{};    // "external": a reference to a secret store
    std::string StoredIn{};  // where the server keeps the value
    std::optional<SecretReference> Reference{};
    std::optional<SecretSync> Sync{};
};
ZELK_RECORD_DECLARE(EnvVar)

// A project secret as the API returns it; never its value.
struct Secret {
    std::string Name{};
    std::string Source{};
    int64_t Version = 0;
    std::string UpdatedAt{};
    std::optional<SecretRef> UpdatedBy{};
    std::string StoredIn{};
    std::string Fingerprint{};
    std::optional<SecretReference> Reference{};
    std::optional<SecretSync> Sync{};

    // The value lives in a secret store; the platform never holds it.
    bool External() const { return Source == "external"; }
};
ZELK_RECORD_DECLARE(Secret)

// The outcome of ApplyEnv.
struct EnvResult {
    api::Project Project{};          // after the change (as given when nothing changed)
    bool SecretStoredPlain = false;  // secrets asked for, but the API keeps all in the config
    bool Changed = false;
    bool NewVersion = false;       // went through a configuration update
    std::vector<std::string> SecretsSet{};      // byte order
    std::vector<std::string> SecretsRemoved{};  // byte order
};

inline constexpr int64_t maxSecretBytes = 32 * 1024;
inline constexpr size_t maxSecrets = 100;

// True when the configuration answer has `secret_env_keys` or `secret_env_vars` (any value):
// the API stores secrets apart from the configuration.
bool hasSecretKeys(const Project& p);

// The variables of the configuration alone, by name: secrets (no value), then plain ones not
// among them; sorted in byte order.
std::vector<EnvVar> EnvList(const Project& p);

// The 403 of a configuration whose variables are withheld from the token.
APIError hiddenEnvError(const Project& p);

// The 422 of secrets over the limits (a value over 32 KiB, more than 100 secrets); nothing
// when no secret is set or both limits hold.
void checkSecretLimits(const Project& p, const std::set<std::string>& current,
                       const std::map<std::string, std::string>& set,
                       const std::set<std::string>& remove);

// Sets `set` (secret with `secret` on an API that stores secrets apart) or removes `remove`,
// moving names between the kinds in one update. Plain changes go through one configuration
// update with `message`; secret-only changes go name by name, then read the project again.
EnvResult ApplyEnv(const Client& c, std::stop_token ctx, const Project& p,
                   const std::map<std::string, std::string>& set, const std::vector<std::string>& remove,
                   bool secret, const std::string& message);

// PUT /projects/{project}/secrets/{name} with {"value": …}.
Secret SetSecret(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& name,
                 const std::string& value);
// DELETE /projects/{project}/secrets/{name}.
void DeleteSecret(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& name);

}  // namespace zelk::api
