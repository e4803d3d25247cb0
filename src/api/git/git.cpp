/*
 * Turns the git operations of a project into HTTP requests and their answers into records. Project
 * requests take their path from gitPath; single records come back through doObject and lists
 * through decodeList. Reading, updating, connecting and disconnecting all return a whole GitInfo,
 * so a caller can replace the state it holds after a change. WaitGitDeploy builds on GitDeploys
 * and asks again until the deploy settles, while PickGitProvider sends nothing and searches a
 * provider list the caller already has.
 */
#include "api/answer_id.hpp"
#include "api/git/git.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// The git link answers hold the record in `data`; without it the record is empty.
struct GitInfoAnswer {
    GitInfo Data;
};
ZELK_RECORD_DEFINE(GitInfoAnswer, F("data", &GitInfoAnswer::Data))

struct GitDeployAnswer {
    GitDeploy Data;
};
ZELK_RECORD_DEFINE(GitDeployAnswer, F("data", &GitDeployAnswer::Data))

struct URLAnswer {
    std::string URL;
};
ZELK_RECORD_DEFINE(URLAnswer, F("url", &URLAnswer::URL))

GitInfo gitInfo(const Client& c, std::stop_token ctx, const Request& r) {
    return doObject<GitInfoAnswer>(c, ctx, r).Data;
}

// The answer carries a bare `url` at its top level, not a record under `data` as the git link
// does, hence the separate answer type.
std::string gitURL(const Client& c, std::stop_token ctx, const std::string& path, const std::string& providerID) {
    Request r{.Method = "POST", .Path = path};
    r.Body.emplace(Json{{"provider_id", providerID}});
    return doObject<URLAnswer>(c, ctx, r).URL;
}

// `below` is appended as it stands, so it must bring its own leading slash: "/connect" ends the
// path in /git/connect, and leaving it out addresses the git link itself.
std::string gitPath(const std::string& projectID, std::string_view below = {}) {
    return projectPath(projectID, std::string("/git").append(below));
}

}  // namespace

GitInfo GetGit(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return gitInfo(c, ctx, {.Method = "GET", .Path = gitPath(projectID)});
}

GitInfo UpdateGit(const Client& c, std::stop_token ctx, const std::string& projectID, const GitSettingsInput& in) {
    Request r{.Method = "PUT", .Path = gitPath(projectID)};
    r.Body.emplace(in);
    return gitInfo(c, ctx, r);
}

GitInfo ConnectGit(const Client& c, std::stop_token ctx, const std::string& projectID, const GitCredentials& cred,
                   const std::string& repository) {
    Request r{.Method = "POST", .Path = gitPath(projectID, "/connect")};
    // emplace returns a reference into r.Body, so the repository added next becomes part of the
    // request, at the same level as the credential fields.
    Json& body = r.Body.emplace(cred);
    body["repository"] = repository;
    return gitInfo(c, ctx, r);
}

GitInfo DisconnectGit(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return gitInfo(c, ctx, {.Method = "DELETE", .Path = gitPath(projectID, "/connect")});
}

std::vector<GitDeploy> GitDeploys(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& kind, int64_t count, Page* page) {
    Request r{.Method = "GET", .Path = gitPath(projectID, "/deploys")};
    // An empty kind and a count of zero or less leave their parameter out of the query, which
    // hands the choice to the server. WaitGitDeploy passes an empty kind because it looks for its
    // deploy by id alone.
    if (!kind.empty()) r.Query["kind"] = {kind};
    if (count > 0) r.Query["per_page"] = {std::to_string(count)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeList<GitDeploy>(body, "git deploys", page);
}

std::vector<GitRepository> GitRepositories(const Client& c, std::stop_token ctx, const std::string& projectID,
                                           const GitCredentials& cred, const std::string& search) {
    // A listing sent as POST: the credentials, an access token among them, travel in the body and
    // stay out of the URL.
    Request r{.Method = "POST", .Path = gitPath(projectID, "/repos")};
    Json& payload = r.Body.emplace(cred);
    if (!search.empty()) payload["search"] = search;
    std::string body;
    c.do_(ctx, r, &body);
    return decodeList<GitRepository>(body, "git repositories");
}

std::vector<GitInstallation> GitInstallations(const Client& c, std::stop_token ctx, const std::string& projectID,
                                              const std::string& providerID) {
    Request r{.Method = "GET", .Path = gitPath(projectID, "/installations")};
    if (!providerID.empty()) r.Query["provider_id"] = {providerID};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeList<GitInstallation>(body, "git installations");
}

std::string GitHubInstallURL(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& providerID) {
    return gitURL(c, ctx, gitPath(projectID, "/github/install"), providerID);
}

std::string GitLabAuthorizeURL(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& providerID) {
    return gitURL(c, ctx, gitPath(projectID, "/gitlab/authorize"), providerID);
}

std::vector<GitProviderInfo> ListGitProviders(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/git-providers"}, &body);
    return decodeList<GitProviderInfo>(body, "git providers");
}

GitDeploy RedeployGit(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return doObject<GitDeployAnswer>(c, ctx, {.Method = "POST", .Path = gitPath(projectID, "/redeploy")}).Data;
}

void WaitGitDeploy(const Client& c, std::stop_token ctx, const std::string& projectID, GitDeploy& deploy,
                   const WaitOptions& o) {
    // Each successful poll overwrites `deploy`, so the id to look for is copied once up front and
    // serves both the comparison and the not-found error.
    const std::string id = deploy.ID;
    try {
        // The label is built once, from the record as it is before the first poll, which is why a
        // timeout is given a new label further down.
        Wait<GitDeploy>(
            ctx, o, {.What = "git deploy " + shortRef(deploy)}, deploy,
            [&](std::stop_token t) {
                // The newest 100 are the first page; a deploy beyond them is lost to the wait.
                for (auto& d : GitDeploys(c, t, projectID, "", 100)) {
                    if (d.ID != id) continue;
                    // The caller's record is updated before the poll returns, so it holds the
                    // latest state even if a later poll throws. The list belongs to this poll
                    // alone, so its element can be moved from.
                    deploy = std::move(d);
                    return deploy;
                }
                throw NotFoundError("git deploy", id);
            },
            [](const GitDeploy& d, std::string& progress) {
                if (d.Final()) return true;  // a settled deploy reports no status of its own
                progress = d.Status;
                return false;
            });
    } catch (const TimeoutError& e) {
        // Named after the record in hand, which may have learnt its commit while waiting.
        throw TimeoutError("git deploy " + shortRef(deploy), e.Timeout, deploy.Status);
    }
    // Settled does not mean successful, so the outcome is sorted out after the wait: "skipped"
    // ends the polling and then throws here, while "unchanged" returns normally.
    if (deploy.Failed()) throw FailedError("git deploy", shortRef(deploy), deploy.Status, deploy.StatusMessage);
}

namespace {

// Tries the readings from strict to loose and stops at the first hit, so an id beats a name and a
// name beats a type. Given a gitlab provider named "Work" and a forgejo provider named "gitlab",
// the reference "gitlab" picks the second one.
const GitProviderRef& matchGitProvider(const std::vector<GitProviderRef>& providers, const std::string& ref) {
    for (const auto& p : providers)
        if (p.ID == ref) return p;
    // If several names match, the first in list order wins without an error, unlike several
    // providers of one type.
    for (const auto& p : providers)
        if (EqualFold(p.Name, ref)) return p;
    // Provider types are ASCII words, so ASCII lower case is all a match can need.
    std::string type = util::asciiLower(ref);
    // The alias is applied after lower-casing, so "Gitea" becomes forgejo too, and an error about
    // several providers then speaks of forgejo.
    if (type == "gitea") type = "forgejo";
    std::vector<const GitProviderRef*> candidates;
    for (const auto& p : providers)
        if (p.Type == type) candidates.push_back(&p);
    if (candidates.size() == 1) return *candidates.front();
    if (candidates.size() > 1) {
        std::string names;
        // The ids are printed beside the names because an id settles the choice even where two
        // providers share a name.
        for (const auto* p : candidates) names += (names.empty() ? "" : ", ") + p->Name + " [" + p->ID + "]";
        throw Error("several " + type + " providers are configured (" + names + "): name one with --provider");
    }
    if (providers.empty())
        throw NotFoundError("git provider", ref + " (no provider is configured: Settings → Git providers)");
    std::string available;
    for (const auto& p : providers) available += (available.empty() ? "" : ", ") + p.Name + " (" + p.Type + ")";
    throw NotFoundError("git provider", ref + " (available: " + available + ")");
}

}  // namespace

// The result refers into `providers`, so that vector must stay alive and unchanged for as long as
// the reference is used.
const GitProviderRef& PickGitProvider(const std::vector<GitProviderRef>& providers, const std::string& ref) {
    const GitProviderRef& p = matchGitProvider(providers, ref);
    requireID(p, "git provider");  // the connection and its installations go by its id
    return p;
}

}  // namespace zelk::api
