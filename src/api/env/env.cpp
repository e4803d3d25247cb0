/*
 * Works out what a change to a project's variables means for the API and sends it. ApplyEnv
 * compares the request with the configuration of the given project and sorts it into plain values,
 * secrets to set and secrets to remove. It then takes one of two routes: a single configuration
 * update when a plain variable changes, or one request per secret through SetSecret and
 * DeleteSecret. Nothing is sent until the checks have passed.
 */
#include "api/env/env.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/projects/projects.hpp"
#include "api/url.hpp"
#include "util/env_names.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(SecretRef, F("id", &SecretRef::ID), F("name", &SecretRef::Name))
ZELK_RECORD_DEFINE(SecretReference, F("store_id", &SecretReference::StoreID),
                   F("store_name", &SecretReference::StoreName, OmitEmpty),
                   F("provider", &SecretReference::Provider, OmitEmpty),
                   F("path", &SecretReference::Path), F("key", &SecretReference::Key, OmitEmpty))
ZELK_RECORD_DEFINE(SecretSync, F("status", &SecretSync::Status),
                   F("message", &SecretSync::Message, OmitEmpty),
                   F("synced_at", &SecretSync::SyncedAt, OmitEmpty))
ZELK_RECORD_DEFINE(EnvVar, F("name", &EnvVar::Name), F("value", &EnvVar::Value, OmitEmpty),
                   F("secret", &EnvVar::Secret), F("revealed", &EnvVar::Revealed, OmitEmpty),
                   F("updated_at", &EnvVar::UpdatedAt, OmitEmpty),
                   F("updated_by", &EnvVar::UpdatedBy, OmitEmpty),
                   F("source", &EnvVar::Source, OmitEmpty),
                   F("stored_in", &EnvVar::StoredIn, OmitEmpty),
                   F("reference", &EnvVar::Reference, OmitEmpty),
                   F("sync", &EnvVar::Sync, OmitEmpty))
ZELK_RECORD_DEFINE(Secret, F("name", &Secret::Name), F("source", &Secret::Source, OmitEmpty),
                   F("version", &Secret::Version, OmitEmpty),
                   F("updated_at", &Secret::UpdatedAt, OmitEmpty),
                   F("updated_by", &Secret::UpdatedBy, OmitEmpty),
                   F("stored_in", &Secret::StoredIn, OmitEmpty),
                   F("fingerprint", &Secret::Fingerprint, OmitEmpty),
                   F("reference", &Secret::Reference, OmitEmpty),
                   F("sync", &Secret::Sync, OmitEmpty))

namespace {

std::string secretPath(const std::string& projectID, const std::string& name) {
    return "/projects/" + segment(projectID) + "/secrets/" + segment(name);
}

std::vector<std::string> sortedNames(const std::set<std::string>& names) {
    return {names.begin(), names.end()};  // std::set keeps byte order
}

}  // namespace

std::string SecretReference::String() const {
    // The id stands in when the store has no name: StoreID "7", Path "app/db" and Key "pw" give
    // "7:app/db#pw".
    std::string s = (StoreName.empty() ? StoreID : StoreName) + ":" + Path;
    if (!Key.empty()) s += "#" + Key;
    return s;
}

std::string referenceText(const std::optional<SecretReference>& r) { return r ? r->String() : ""; }

bool hasSecretKeys(const Project& p) {
    return p.Config.Raw.Has("secret_env_keys") || p.Config.Raw.Has("secret_env_vars");
}

std::vector<EnvVar> EnvList(const Project& p) {
    std::vector<EnvVar> out;
    // The set drops repeated names and is looked up below, so a name that is both secret and plain
    // is listed once, as the secret. Secrets {B} with plain A=1 and B=2 give A with its value and
    // B without one.
    std::set<std::string> secrets(p.Config.SecretEnvKeys.begin(), p.Config.SecretEnvKeys.end());
    for (const auto& name : secrets) out.push_back(EnvVar{.Name = name, .Secret = true});
    for (const auto& [name, value] : p.Config.EnvVars)
        if (!secrets.count(name)) out.push_back(EnvVar{.Name = name, .Value = value});
    std::stable_sort(out.begin(), out.end(), [](const EnvVar& a, const EnvVar& b) { return a.Name < b.Name; });
    return out;
}

APIError hiddenEnvError(const Project& p) {
    return APIError(403, "GET", "/projects/" + p.ID,
                    "the environment variables of " + p.Name + " are hidden from this token (requires env.view)",
                    "", {}, {"env.view"});
}

void checkSecretLimits(const Project& p, const std::set<std::string>& current,
                       const std::map<std::string, std::string>& set, const std::set<std::string>& remove) {
    // Without a secret to set there is nothing to limit, so a project already over the maximum can
    // still remove secrets.
    if (set.empty()) return;
    std::map<std::string, std::vector<std::string>> fields;
    for (const auto& [name, value] : set)
        if (static_cast<int64_t>(value.size()) > maxSecretBytes)
            fields["value." + name].push_back(
                fmt::format("A secret value may be at most {} KiB ({} has {} bytes).", maxSecretBytes / 1024,
                            name, value.size()));
    // Counts the secrets as they will be after the change. With 100 stored, setting one of them
    // again stays at 100 and passes, a new name makes 101 and fails, and a new name with one
    // stored name removed passes.
    std::set<std::string> names = current;
    for (const auto& [name, value] : set) names.insert(name);
    for (const auto& name : remove) names.erase(name);
    if (names.size() > maxSecrets)
        fields["secrets"].push_back(fmt::format("A project may have at most {} secret variables.", maxSecrets));
    // Both kinds of failure are gathered first, so one error reports the oversized values and the
    // count together.
    if (!fields.empty())
        throw APIError(422, "PUT", "/projects/" + p.ID + "/secrets", "the secret variables cannot be stored", "",
                       std::move(fields));
}

EnvResult ApplyEnv(const Client& c, std::stop_token ctx, const Project& p,
                   const std::map<std::string, std::string>& set, const std::vector<std::string>& remove,
                   bool secret, const std::string& message) {
    // The update below sends the whole variable map, and one built from a configuration with
    // withheld variables would lack them.
    if (p.Config.EnvVarsHidden) throw hiddenEnvError(p);
    // Names in remove are not checked, so a stored name that would fail the check can still be
    // removed.
    for (const auto& [name, value] : set) util::ValidateEnvName(name);

    const bool secretKeys = hasSecretKeys(p);
    std::map<std::string, std::string> plain(p.Config.EnvVars.begin(), p.Config.EnvVars.end());
    const std::set<std::string> current(p.Config.SecretEnvKeys.begin(), p.Config.SecretEnvKeys.end());
    const bool secretMode = secret && secretKeys;

    EnvResult res;
    res.SecretStoredPlain = secret && !secretKeys;
    std::map<std::string, std::string> toSet;
    std::set<std::string> toRemove;
    bool plainChanged = false;

    for (const auto& [name, value] : set) {
        // A secret's old value cannot be read, so there is nothing to compare and the name is set
        // even if it is secret already. Erasing it from the plain map moves a plain variable over.
        if (secretMode) {
            toSet[name] = value;
            if (plain.erase(name)) plainChanged = true;
            continue;
        }
        const bool wasSecret = current.count(name) > 0;
        if (wasSecret) toRemove.insert(name);
        auto it = plain.find(name);
        // A former secret counts as a plain change even with an equal plain value, so that its new
        // value and the removal of the secret travel in the same update.
        if (it == plain.end() || it->second != value || wasSecret) plainChanged = true;
        plain[name] = value;
    }
    for (const auto& name : remove) {
        if (plain.erase(name)) plainChanged = true;
        if (current.count(name)) toRemove.insert(name);
    }

    // Equal plain values and the removal of unknown names end here without a request;
    // SecretStoredPlain is already set and still reaches the caller.
    if (!plainChanged && toSet.empty() && toRemove.empty()) {
        res.Project = p;
        return res;
    }
    checkSecretLimits(p, current, toSet, toRemove);
    for (const auto& [name, value] : toSet) res.SecretsSet.push_back(name);
    res.SecretsRemoved = sortedNames(toRemove);

    if (plainChanged) {
        ConfigInput cfg;
        cfg.EnvVars = plain;
        // Secret changes join the same update. A variable moved from plain to secret is thus
        // absent from EnvVars and present here, with no moment between two requests when it is in
        // neither.
        if (secretKeys && (!toSet.empty() || !toRemove.empty())) {
            std::map<std::string, std::string> secrets = toSet;
            for (const auto& name : toRemove) secrets[name] = "";  // the server removes it
            cfg.SecretEnvVars = std::move(secrets);
        }
        UpdateProjectInput in;
        in.Config = std::move(cfg);
        in.ConfigMessage = message;
        res.Project = UpdateProject(c, ctx, p.ID, in);
        res.Changed = true;
        res.NewVersion = true;
        return res;
    }

    // Names go one at a time without rollback: if the third fails, the first two stay stored and
    // the wrapped error names the third.
    for (const auto& name : res.SecretsSet) {
        try {
            SetSecret(c, ctx, p.ID, name, toSet.at(name));
        } catch (const std::exception&) {
            rethrow_wrapped("set secret " + name);
        }
    }
    for (const auto& name : res.SecretsRemoved) {
        try {
            DeleteSecret(c, ctx, p.ID, name);
        } catch (const std::exception& e) {
            const APIError* a = firstAPIError(e);
            if (a && a->StatusCode == 404) continue;  // already gone
            rethrow_wrapped("remove secret " + name);
        }
    }
    // The requests above return no project, and p still shows the state before them. NewVersion
    // stays false because the configuration was not updated.
    res.Project = GetProject(c, ctx, p.ID);
    res.Changed = true;
    return res;
}

Secret SetSecret(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& name,
                 const std::string& value) {
    Json payload = Json::object();
    payload["value"] = value;
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = secretPath(projectID, name), .Body = payload}, &body);
    return decodeData<Secret>(body, "secret");
}

void DeleteSecret(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& name) {
    c.do_(ctx, {.Method = "DELETE", .Path = secretPath(projectID, name)});
}

}  // namespace zelk::api
