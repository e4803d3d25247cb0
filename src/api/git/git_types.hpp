// The records of a project's git link: the link itself with its settings, connection,
// providers, bounds and the caller's abilities; git deploys; the settings change; provider
// credentials; GitHub App installations, reachable repositories and configured providers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

struct GitSettings {
    std::string DeployBranch{};
    std::string RootDir{};
    bool AutoDeploy = false;
    bool AllowForcePush = false;
    bool PreviewsEnabled = false;
    int64_t PreviewLimit = 0;
    int64_t PreviewTTLHours = 0;
    EnvMap PreviewEnv{};
    bool ForkPreviews = false;
    bool ForkSecrets = false;
};
ZELK_RECORD_DECLARE(GitSettings)

// The provider repository a project is connected to.
struct GitConnection {
    std::string ID{};
    std::string ProviderID{};
    std::string ProviderType{};  // github, gitlab or forgejo
    std::string ProviderName{};
    std::string RepoID{};
    std::string RepoFullName{};  // OWNER/NAME
    std::string RepoURL{};
    std::string DefaultBranch{};
    std::string AuthMode{};  // app, pat or oauth
    FlexID InstallationID{};
    bool WebhookRegistered = false;
    std::string LastEventAt{};
    std::string CreatedAt{};
};
ZELK_RECORD_DECLARE(GitConnection)

// A git provider as the project's git link lists it.
struct GitProviderRef {
    std::string ID{};
    std::string Type{};
    std::string Name{};
    std::string BaseURL{};
    std::vector<std::string> ConnectModes{};

    // True when the provider offers exactly this way of connecting.
    bool HasMode(const std::string& mode) const;
};
ZELK_RECORD_DECLARE(GitProviderRef)

struct GitLimits {
    int64_t PreviewLimitMax = 0;
    int64_t PreviewTTLMax = 0;
    int64_t MaxPushMB = 0;
};
ZELK_RECORD_DECLARE(GitLimits)

struct GitAbilities {
    bool Pull = false;
    bool Push = false;
    bool Manage = false;
    bool ManagePreviews = false;
};
ZELK_RECORD_DECLARE(GitAbilities)

// A project's git link: its own remote, settings, connected repository and providers.
struct GitInfo {
    std::string RemoteURL{};
    bool RemoteReady = false;
    std::string RemoteHead{};
    bool ReadOnly = false;
    GitSettings Settings{};
    std::optional<GitConnection> Connection{};  // written as null when there is none
    std::vector<GitProviderRef> Providers{};
    GitLimits Limits{};
    GitAbilities Abilities{};
    std::string UsernameHint{};
};
ZELK_RECORD_DECLARE(GitInfo)

struct GitDeployVersion {
    std::string ID{};
    int64_t Number = 0;
    std::string Label{};
};
ZELK_RECORD_DECLARE(GitDeployVersion)

// One git deploy: what one push to the deploy branch, or one commit of a pull or merge
// request, did on the server.
struct GitDeploy {
    std::string ID{};
    std::string Kind{};  // production or preview
    std::string Trigger{};
    std::string Provider{};
    std::string SHA{};
    std::string ShortSHA{};
    std::string Branch{};
    std::string AuthorName{};
    std::string Message{};
    std::string URL{};
    std::optional<int64_t> PRNumber{};
    std::string Status{};
    std::string StatusMessage{};
    std::vector<Json> Warnings{};  // held as received
    std::vector<Json> Skipped{};
    std::optional<Json> Applied{};
    std::optional<GitDeployVersion> Version{};
    std::string DeploymentID{};
    std::string PreviewID{};
    std::string CreatedAt{};
    std::string UpdatedAt{};

    // Settled: active, imported, unchanged, failed or skipped.
    bool Final() const;
    // Settled badly: failed or skipped.
    bool Failed() const;
};
ZELK_RECORD_DECLARE(GitDeploy)

// The deploy's name in messages: the short commit id, else the first 7 bytes of the commit
// id, else the deploy's own id.
std::string shortRef(const GitDeploy& d);

// A change of git settings: only the members that are set go into the body, with whatever
// value they hold.
struct GitSettingsInput {
    std::optional<std::string> DeployBranch{};
    std::optional<std::string> RootDir{};
    std::optional<bool> AutoDeploy{};
    std::optional<bool> AllowForcePush{};
    std::optional<bool> PreviewsEnabled{};
    std::optional<int64_t> PreviewLimit{};
    std::optional<int64_t> PreviewTTLHours{};
    std::optional<std::map<std::string, std::string>> PreviewEnv{};
    std::optional<bool> ForkPreviews{};
    std::optional<bool> ForkSecrets{};

    bool Empty() const;
};
ZELK_RECORD_DECLARE(GitSettingsInput)

// How the server reaches a provider for the project: a GitHub App installation or an access
// token. The token is a secret; it is only ever sent, never shown.
struct GitCredentials {
    std::string ProviderID{};
    std::string InstallationID{};
    std::string AccessToken{};
    std::string TokenRef{};
};
ZELK_RECORD_DECLARE(GitCredentials)

// A GitHub App installation linked to the caller's organisation.
struct GitInstallation {
    std::string ID{};
    FlexID InstallationID{};
    std::string AccountLogin{};
    std::string AccountType{};
};
ZELK_RECORD_DECLARE(GitInstallation)

// A repository a set of credentials reaches.
struct GitRepository {
    std::string ID{};
    std::string FullName{};
    std::string URL{};
    std::string DefaultBranch{};
    bool Private = false;
};
ZELK_RECORD_DECLARE(GitRepository)

// A configured git provider as the provider list returns it.
struct GitProviderInfo {
    std::string ID{};
    std::string Type{};
    std::string Name{};
    std::string BaseURL{};
    std::string APIURL{};
    std::string WebURL{};
    FlexID AppID{};
    std::string AppSlug{};
    std::string ClientID{};
    bool IsEnabled = false;
    bool Configured = false;
    std::vector<std::string> ConnectModes{};
    bool HasClientSecret = false;
    bool HasPrivateKey = false;
    bool HasWebhookSecret = false;
    int64_t LinksCount = 0;
    std::map<std::string, std::string> URLs{};
    std::string CreatedAt{};
};
// Reads `urls` only when it is an object, and keeps its text members; any other value, or an
// object that does not read, leaves the map empty.
ZELK_RECORD_DECLARE(GitProviderInfo)

}  // namespace zelk::api
