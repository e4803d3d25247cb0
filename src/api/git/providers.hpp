// Administration of the installation's git providers: create, change, delete, and find one by
// a reference among the configured providers.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/git/git_types.hpp"

namespace zelk::api {

class Client;

// The body of create and update: only the members that are set are written, with whatever
// value they hold (an empty text or false included).
struct GitProviderInput {
    std::optional<std::string> Type{};
    std::optional<std::string> Name{};
    std::optional<std::string> BaseURL{};
    std::optional<std::string> APIURL{};
    std::optional<bool> IsEnabled{};
    std::optional<std::string> ClientID{};
    std::optional<std::string> ClientSecret{};
    std::optional<std::string> AppID{};
    std::optional<std::string> AppSlug{};
    std::optional<std::string> PrivateKey{};
    std::optional<std::string> WebhookSecret{};

    bool Empty() const;
};
ZELK_RECORD_DECLARE(GitProviderInput)

// POST /git-providers; the new provider from the answer's `data` (empty when it has none).
GitProviderInfo CreateGitProvider(const Client& c, std::stop_token ctx, const GitProviderInput& in);
// PUT /git-providers/{id}.
GitProviderInfo UpdateGitProvider(const Client& c, std::stop_token ctx, const std::string& id,
                                  const GitProviderInput& in);
// DELETE /git-providers/{id}.
void DeleteGitProvider(const Client& c, std::stop_token ctx, const std::string& id);
// The provider list, then PickGitProviderInfo.
GitProviderInfo FindGitProvider(const Client& c, std::stop_token ctx, const std::string& ref);

// The provider a reference names (trimmed): exact id, then name ignoring case, then the one
// provider of that type ("gitea" reads as forgejo). Throws NotFoundError "git provider", or a
// plain error naming the providers when several share the type.
const GitProviderInfo& PickGitProviderInfo(const std::vector<GitProviderInfo>& providers, const std::string& ref);

}  // namespace zelk::api
