// A project's secrets beyond plain writes: the listing with writers and store references,
// reading values back, references to secret stores, their synchronisation, and the merged
// listing of plain and secret variables.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/env/env.hpp"

namespace zelk::api {

class Client;

// The answer of the secret list and refresh.
struct SecretList {
    std::vector<Secret> Secrets{};
    bool CanViewValues = false;
    std::string Storage{};  // the server's word, kept as is
};
ZELK_RECORD_DECLARE(SecretList)

// A secret's value read back.
struct RevealedSecret {
    std::string Name{};
    std::string Value{};
    std::optional<bool> MatchesFingerprint{};
};
ZELK_RECORD_DECLARE(RevealedSecret)

// The reference sent when a secret becomes external.
struct SecretReferenceInput {
    std::string StoreID{};
    std::string Path{};
    std::string Key{};
};
ZELK_RECORD_DECLARE(SecretReferenceInput)

// The secrets of a list or refresh answer (a bare list or a `data` list) with the top-level
// `can_view_values` and `storage` when the answer is an object.
SecretList decodeSecretList(const std::string& body);

// GET /projects/{project}/secrets.
SecretList ListSecrets(const Client& c, std::stop_token ctx, const std::string& projectID);
// PUT /projects/{project}/secrets/{name} with {"reference": {store_id, path, key}}.
Secret SetSecretReference(const Client& c, std::stop_token ctx, const std::string& projectID,
                          const std::string& name, const std::string& storeID, const std::string& path,
                          const std::string& key);
// POST /projects/{project}/secrets/refresh. A 404 or 405 is ErrNotSupported.
SecretList RefreshSecrets(const Client& c, std::stop_token ctx, const std::string& projectID);
// GET /projects/{project}/secrets/{name}/value; the answer object is the record.
RevealedSecret RevealSecret(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& name);
std::string SecretValue(const Client& c, std::stop_token ctx, const std::string& projectID,
                        const std::string& name);

struct ParsedReference {
    std::string Store, Path, Key{};
};
// STORE:PATH[#KEY]: split at the first ":" and the last "#"; nothing for an empty store, path
// or rest, or a blank or tab in the path or the key.
std::optional<ParsedReference> ParseSecretReference(const std::string& text);

// The listing of `env ls`: the configuration's plain variables and the listed secrets (their
// values read back with `reveal`, external ones never), sorted by name.
std::vector<EnvVar> EnvDetails(const Client& c, std::stop_token ctx, const Project& p, bool reveal);

}  // namespace zelk::api
