// Client operations on a project's git link: read and change it, connect and disconnect a
// provider repository, list git deploys, reachable repositories, GitHub App installations and
// the configured providers, obtain the installation and sign-in pages, redeploy the deploy
// branch and follow one git deploy until it settles.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "api/git/git_types.hpp"
#include "api/types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// GET /projects/{project}/git.
GitInfo GetGit(const Client& c, std::stop_token ctx, const std::string& projectID);
// PUT /projects/{project}/git.
GitInfo UpdateGit(const Client& c, std::stop_token ctx, const std::string& projectID, const GitSettingsInput& in);
// POST /projects/{project}/git/connect with the credentials and the repository.
GitInfo ConnectGit(const Client& c, std::stop_token ctx, const std::string& projectID, const GitCredentials& cred,
                   const std::string& repository);
// DELETE /projects/{project}/git/connect.
GitInfo DisconnectGit(const Client& c, std::stop_token ctx, const std::string& projectID);

// GET /projects/{project}/git/deploys, newest first; kind and page size only when given.
std::vector<GitDeploy> GitDeploys(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& kind, int64_t count, Page* page = nullptr);
// POST /projects/{project}/git/repos: the repositories the credentials reach.
std::vector<GitRepository> GitRepositories(const Client& c, std::stop_token ctx, const std::string& projectID,
                                           const GitCredentials& cred, const std::string& search);
// GET /projects/{project}/git/installations.
std::vector<GitInstallation> GitInstallations(const Client& c, std::stop_token ctx, const std::string& projectID,
                                              const std::string& providerID);
// The page that installs the provider's GitHub App.
std::string GitHubInstallURL(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& providerID);
// The page of the GitLab sign-in.
std::string GitLabAuthorizeURL(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& providerID);
// GET /git-providers.
std::vector<GitProviderInfo> ListGitProviders(const Client& c, std::stop_token ctx);

// POST /projects/{project}/git/redeploy: the head of the deploy branch again; the queued deploy.
GitDeploy RedeployGit(const Client& c, std::stop_token ctx, const std::string& projectID);

// Follows `deploy` in the project's newest 100 git deploys until it settles. `deploy` always
// holds the latest record seen, also when this throws: FailedError (failed or skipped),
// TimeoutError, NotFoundError (no longer listed), the cancellation or a request's error.
void WaitGitDeploy(const Client& c, std::stop_token ctx, const std::string& projectID, GitDeploy& deploy,
                   const WaitOptions& o);

// The provider a reference names: exact id, then name ignoring case, then the one provider of
// that type ("gitea" reads as forgejo). Throws NotFoundError of kind "git provider", or a
// plain error when several providers share the type.
const GitProviderRef& PickGitProvider(const std::vector<GitProviderRef>& providers, const std::string& ref);

}  // namespace zelk::api
