/*
 * Ties the git records to their JSON keys and holds the small rules that callers read from them:
 * when a deploy is over, whether it went wrong, what to call it in a message and whether a
 * settings input holds anything. The field tables serve for reading and writing alike.
 * GitProviderInfo is the exception, with a table of its own and a hand-written reader, because its
 * `urls` can arrive in more than one shape. WaitGitDeploy depends on the status rules here, so a
 * change to them changes when it stops and when it throws.
 */
#include "api/git/git_types.hpp"

#include <algorithm>

#include "api/decode.hpp"

namespace zelk::api {

// In these tables a key must match the server's spelling exactly, while the member name is free.
// OmitEmpty concerns writing: a field without a value is left out instead of being written empty.
// Here that applies to `root_dir` alone, so a switch that is off still appears in the output as
// false.
ZELK_RECORD_DEFINE(GitSettings, F("deploy_branch", &GitSettings::DeployBranch),
                   F("root_dir", &GitSettings::RootDir, OmitEmpty), F("auto_deploy", &GitSettings::AutoDeploy),
                   F("allow_force_push", &GitSettings::AllowForcePush),
                   F("previews_enabled", &GitSettings::PreviewsEnabled),
                   F("preview_limit", &GitSettings::PreviewLimit),
                   F("preview_ttl_hours", &GitSettings::PreviewTTLHours), F("preview_env", &GitSettings::PreviewEnv),
                   F("fork_previews", &GitSettings::ForkPreviews), F("fork_secrets", &GitSettings::ForkSecrets))

ZELK_RECORD_DEFINE(GitConnection, F("id", &GitConnection::ID), F("provider_id", &GitConnection::ProviderID),
                   F("provider_type", &GitConnection::ProviderType),
                   F("provider_name", &GitConnection::ProviderName, OmitEmpty),
                   F("repo_id", &GitConnection::RepoID, OmitEmpty),
                   F("repo_full_name", &GitConnection::RepoFullName),
                   F("repo_url", &GitConnection::RepoURL, OmitEmpty),
                   F("default_branch", &GitConnection::DefaultBranch, OmitEmpty),
                   F("auth_mode", &GitConnection::AuthMode, OmitEmpty),
                   F("installation_id", &GitConnection::InstallationID, OmitEmpty),
                   F("webhook_registered", &GitConnection::WebhookRegistered),
                   F("last_event_at", &GitConnection::LastEventAt, OmitEmpty),
                   F("created_at", &GitConnection::CreatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(GitProviderRef, F("id", &GitProviderRef::ID), F("type", &GitProviderRef::Type),
                   F("name", &GitProviderRef::Name), F("base_url", &GitProviderRef::BaseURL, OmitEmpty),
                   F("connect_modes", &GitProviderRef::ConnectModes, OmitEmpty))

ZELK_RECORD_DEFINE(GitLimits, F("preview_limit_max", &GitLimits::PreviewLimitMax),
                   F("preview_ttl_max", &GitLimits::PreviewTTLMax), F("max_push_mb", &GitLimits::MaxPushMB))

ZELK_RECORD_DEFINE(GitAbilities, F("pull", &GitAbilities::Pull), F("push", &GitAbilities::Push),
                   F("manage", &GitAbilities::Manage), F("manage_previews", &GitAbilities::ManagePreviews))

ZELK_RECORD_DEFINE(GitInfo, F("remote_url", &GitInfo::RemoteURL), F("remote_ready", &GitInfo::RemoteReady),
                   F("remote_head", &GitInfo::RemoteHead, OmitEmpty), F("read_only", &GitInfo::ReadOnly),
                   F("settings", &GitInfo::Settings), F("connection", &GitInfo::Connection),
                   F("providers", &GitInfo::Providers), F("limits", &GitInfo::Limits),
                   F("abilities", &GitInfo::Abilities), F("username_hint", &GitInfo::UsernameHint, OmitEmpty))

ZELK_RECORD_DEFINE(GitDeployVersion, F("id", &GitDeployVersion::ID), F("number", &GitDeployVersion::Number),
                   F("label", &GitDeployVersion::Label))

ZELK_RECORD_DEFINE(GitDeploy, F("id", &GitDeploy::ID), F("kind", &GitDeploy::Kind),
                   F("trigger", &GitDeploy::Trigger, OmitEmpty), F("provider", &GitDeploy::Provider, OmitEmpty),
                   F("sha", &GitDeploy::SHA), F("short_sha", &GitDeploy::ShortSHA, OmitEmpty),
                   F("branch", &GitDeploy::Branch, OmitEmpty), F("author_name", &GitDeploy::AuthorName, OmitEmpty),
                   F("message", &GitDeploy::Message, OmitEmpty), F("url", &GitDeploy::URL, OmitEmpty),
                   F("pr_number", &GitDeploy::PRNumber, OmitEmpty), F("status", &GitDeploy::Status),
                   F("status_message", &GitDeploy::StatusMessage, OmitEmpty),
                   F("warnings", &GitDeploy::Warnings, OmitEmpty), F("skipped", &GitDeploy::Skipped, OmitEmpty),
                   F("applied", &GitDeploy::Applied, OmitEmpty), F("version", &GitDeploy::Version, OmitEmpty),
                   F("deployment_id", &GitDeploy::DeploymentID, OmitEmpty),
                   F("preview_id", &GitDeploy::PreviewID, OmitEmpty),
                   F("created_at", &GitDeploy::CreatedAt, OmitEmpty),
                   F("updated_at", &GitDeploy::UpdatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(GitSettingsInput, F("deploy_branch", &GitSettingsInput::DeployBranch, OmitEmpty),
                   F("root_dir", &GitSettingsInput::RootDir, OmitEmpty),
                   F("auto_deploy", &GitSettingsInput::AutoDeploy, OmitEmpty),
                   F("allow_force_push", &GitSettingsInput::AllowForcePush, OmitEmpty),
                   F("previews_enabled", &GitSettingsInput::PreviewsEnabled, OmitEmpty),
                   F("preview_limit", &GitSettingsInput::PreviewLimit, OmitEmpty),
                   F("preview_ttl_hours", &GitSettingsInput::PreviewTTLHours, OmitEmpty),
                   F("preview_env", &GitSettingsInput::PreviewEnv, OmitEmpty),
                   F("fork_previews", &GitSettingsInput::ForkPreviews, OmitEmpty),
                   F("fork_secrets", &GitSettingsInput::ForkSecrets, OmitEmpty))

ZELK_RECORD_DEFINE(GitCredentials, F("provider_id", &GitCredentials::ProviderID),
                   F("installation_id", &GitCredentials::InstallationID, OmitEmpty),
                   F("access_token", &GitCredentials::AccessToken, OmitEmpty),
                   F("token_ref", &GitCredentials::TokenRef, OmitEmpty))

ZELK_RECORD_DEFINE(GitInstallation, F("id", &GitInstallation::ID),
                   F("installation_id", &GitInstallation::InstallationID),
                   F("account_login", &GitInstallation::AccountLogin),
                   F("account_type", &GitInstallation::AccountType, OmitEmpty))

ZELK_RECORD_DEFINE(GitRepository, F("id", &GitRepository::ID), F("full_name", &GitRepository::FullName),
                   F("url", &GitRepository::URL, OmitEmpty),
                   F("default_branch", &GitRepository::DefaultBranch, OmitEmpty),
                   F("private", &GitRepository::Private))

ZELK_RECORD_FIELDS(GitProviderInfo, F("id", &GitProviderInfo::ID), F("type", &GitProviderInfo::Type),
                   F("name", &GitProviderInfo::Name), F("base_url", &GitProviderInfo::BaseURL, OmitEmpty),
                   F("api_url", &GitProviderInfo::APIURL, OmitEmpty),
                   F("web_url", &GitProviderInfo::WebURL, OmitEmpty),
                   F("app_id", &GitProviderInfo::AppID, OmitEmpty),
                   F("app_slug", &GitProviderInfo::AppSlug, OmitEmpty),
                   F("client_id", &GitProviderInfo::ClientID, OmitEmpty),
                   F("is_enabled", &GitProviderInfo::IsEnabled), F("configured", &GitProviderInfo::Configured),
                   F("connect_modes", &GitProviderInfo::ConnectModes, OmitEmpty),
                   F("has_client_secret", &GitProviderInfo::HasClientSecret),
                   F("has_private_key", &GitProviderInfo::HasPrivateKey),
                   F("has_webhook_secret", &GitProviderInfo::HasWebhookSecret),
                   F("links_count", &GitProviderInfo::LinksCount),
                   F("urls", &GitProviderInfo::URLs, OmitEmpty),
                   F("created_at", &GitProviderInfo::CreatedAt, OmitEmpty))

void to_json(Json& j, const GitProviderInfo& v) { rec::write(j, v); }

// Reads all the fields but `urls` through the table and then takes the addresses by hand. The
// table still lists `urls`, since to_json writes through it. Reading it there as well would put an
// array where a map of names to addresses is expected.
void from_json(const Json& j, GitProviderInfo& v) {
    // The excepted value comes back as raw JSON, so its shape can be tested before anything is
    // stored; by the time of the early return the other fields are already filled.
    Json urls = readExcept(j, v, "urls");
    // Servers send [] or null for no addresses; only an object carries any.
    if (!urls.is_object()) return;
    // An entry whose value is not a string is passed over without an error: {"a": "x", "b": null}
    // stores just "a". items() refers to the object instead of copying it, so `urls` has to be a
    // named variable that outlives the loop.
    for (const auto& [name, value] : urls.items())
        if (value.is_string()) v.URLs[name] = value.get<std::string>();
}

// The comparison is exact, upper and lower case included, and a provider that lists no connect
// modes answers false for every mode.
bool GitProviderRef::HasMode(const std::string& mode) const {
    return std::find(ConnectModes.begin(), ConnectModes.end(), mode) != ConnectModes.end();
}

// Tells WaitGitDeploy when to stop polling. A status not named here or in Failed() counts as still
// in progress, an empty one included, so a new end status has to be added or the wait will not
// recognise it.
bool GitDeploy::Final() const {
    return Status == "active" || Status == "imported" || Status == "unchanged" || Failed();
}

// Final() calls this, so a status added here also ends the wait. "skipped" counts as a failure and
// makes WaitGitDeploy throw, though nothing may have broken.
bool GitDeploy::Failed() const { return Status == "failed" || Status == "skipped"; }

// Gives the name used in messages, taking the first of short hash, full hash and id that is not
// empty. A deploy without a commit goes by its id and changes its name once a later poll brings
// the hash. With all three empty the result is empty too.
std::string shortRef(const GitDeploy& d) {
    if (!d.ShortSHA.empty()) return d.ShortSHA;
    // substr stops at the end of the string, so a hash shorter than seven characters is returned
    // whole; "3f9c2ab81d" becomes "3f9c2ab".
    if (!d.SHA.empty()) return d.SHA.substr(0, 7);
    return d.ID;
}

// Tests whether a value is present, not what it is: a RootDir set to an empty string still makes
// the input non-empty. A new setting belongs in this chain as well as in the field table,
// otherwise an input that sets nothing else would pass for empty.
bool GitSettingsInput::Empty() const {
    return !DeployBranch && !RootDir && !AutoDeploy && !AllowForcePush && !PreviewsEnabled && !PreviewLimit &&
           !PreviewTTLHours && !PreviewEnv && !ForkPreviews && !ForkSecrets;
}

}  // namespace zelk::api
