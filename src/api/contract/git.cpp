// Registry rows of the git link, git deploys, previews and the provider list.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Describes the requests for a project's git link, its git deploys and previews, and the provider
// list as registry rows. The local lists hold bare names for one record or body part; the append
// function prefixes the answer lists with "data." or "data[]." and joins extra fields where a row
// needs them. The lists are built on first use and only read afterwards, while the rows get their
// own copies. Unlike the environment rows, these name their server files and none is marked
// Optional.
const Fields& gitInfoFields() {
    // The ten "settings." names match the ten body fields of the PUT row, which sends them without
    // that part: "deploy_branch" goes out and comes back as "data.settings.deploy_branch". A new
    // setting therefore needs an entry in both places.
    static const Fields f = {
        "remote_url", "remote_ready", "remote_head", "read_only", "settings.deploy_branch", "settings.root_dir",
        "settings.auto_deploy", "settings.allow_force_push", "settings.previews_enabled", "settings.preview_limit",
        "settings.preview_ttl_hours", "settings.preview_env", "settings.fork_previews", "settings.fork_secrets",
        "connection.id", "connection.provider_id", "connection.provider_type", "connection.provider_name",
        "connection.repo_full_name", "connection.repo_url", "connection.default_branch", "connection.auth_mode",
        "connection.installation_id", "connection.webhook_registered", "connection.last_event_at",
        "providers[].id", "providers[].type", "providers[].name", "providers[].base_url",
        "providers[].connect_modes", "limits.preview_limit_max", "limits.preview_ttl_max", "limits.max_push_mb",
        "abilities.pull", "abilities.push", "abilities.manage", "abilities.manage_previews", "username_hint",
    };
    return f;
}

// Used for a page of deploys and for the single record a redeploy answers. The page row adds three
// "meta." fields next to the envelope, so it lists 22 + 3 = 25 fields.
const Fields& gitDeployFields() {
    static const Fields f = {
        "id",        "kind",    "trigger", "provider", "sha",        "short_sha",     "branch",     "author_name",
        "message",   "url",     "pr_number", "status", "status_message", "warnings",  "skipped",    "applied",
        "version.id", "version.number", "version.label", "deployment_id", "preview_id", "created_at",
    };
    return f;
}

// One record shape for listing, redeploying and deleting a preview; the delete row reads the
// record back too, so it expects a 200 with a body and not an empty 204.
const Fields& gitPreviewFields() {
    static const Fields f = {
        "id",     "number", "provider",     "title",  "branch", "base_branch",      "head_sha",
        "short_sha", "author", "pr_url",   "is_fork", "service_name", "url", "status", "status_message",
        "last_deployed_at", "expires_at", "closed_at", "created_at",
    };
    return f;
}

// Body fields common to the repository search and the connect request. Each row appends its own
// last field, "search" or "repository", for 4 + 1 = 5. These are sent only: gitInfoFields() has
// neither "access_token" nor "token_ref".
const Fields& gitCredentialFields() {
    static const Fields f = {"provider_id", "installation_id", "access_token", "token_ref"};
    return f;
}

}  // namespace

void appendGitContract(std::vector<Endpoint>& rows) {
    // The reading, changing, connecting and disconnecting rows all answer this full record, so the
    // client reads the same fields after a change as on a plain read.
    const Fields info = prefix("data.", gitInfoFields());
    // Two server files, because the rows using this list cover both the link's settings and its
    // connection. Rows defined elsewhere on the server name their file inline.
    const Fields link = {"server/git/link", "server/git/connection"};
    const Fields deploys = {"server/git/deploys"};
    const Fields previews = {"server/git/previews"};

    // Fields must appear in Endpoint's member order, which puts .Status before .Sources and
    // .Permission after both. Connect answers 201, the two redeploys 202, the others the default
    // 200. "preview_env" stands in Request and again in FreeForm because its content has no fixed
    // shape. The insert may reallocate the vector, so don't hold references to earlier rows across
    // it.
    rows.insert(rows.end(), {
        {.Method = "GET", .Path = "/projects/{project}/git", .Response = info, .Sources = link,
         .Permission = "git.pull"},
        {.Method = "PUT",
         .Path = "/projects/{project}/git",
         .Request = {"deploy_branch", "root_dir", "auto_deploy", "allow_force_push", "previews_enabled",
                     "preview_limit", "preview_ttl_hours", "preview_env", "fork_previews", "fork_secrets"},
         .Response = info,
         .Sources = link,
         .Permission = "git.manage",
         .FreeForm = {"preview_env"}},
        {.Method = "GET",
         .Path = "/projects/{project}/git/deploys",
         .Query = {"kind", "per_page"},
         .Response = cat({prefix("data[].", gitDeployFields()), {"meta.total", "meta.current_page", "meta.last_page"}}),
         .Sources = deploys,
         .Permission = "git.pull"},
        {.Method = "POST", .Path = "/projects/{project}/git/redeploy",
         .Response = prefix("data.", gitDeployFields()), .Status = 202, .Sources = deploys,
         .Permission = "git.push"},
        {.Method = "POST",
         .Path = "/projects/{project}/git/repos",
         .Request = cat({gitCredentialFields(), {"search"}}),
         .Response = {"data[].id", "data[].full_name", "data[].url", "data[].default_branch", "data[].private"},
         .Sources = {"server/git/repos"},
         .Permission = "git.manage"},
        {.Method = "POST", .Path = "/projects/{project}/git/connect",
         .Request = cat({gitCredentialFields(), {"repository"}}), .Response = info, .Status = 201,
         .Sources = link, .Permission = "git.manage"},
        {.Method = "DELETE", .Path = "/projects/{project}/git/connect", .Response = info, .Sources = link,
         .Permission = "git.manage"},
        {.Method = "GET",
         .Path = "/projects/{project}/git/installations",
         .Query = {"provider_id"},
         .Response = {"data[].id", "data[].installation_id", "data[].account_login", "data[].account_type"},
         .Sources = {"server/git/installations"},
         .Permission = "git.pull"},
        {.Method = "POST", .Path = "/projects/{project}/git/github/install", .Request = {"provider_id"},
         .Response = {"url"}, .Sources = {"server/git/github_app"}, .Permission = "git.manage"},
        {.Method = "POST", .Path = "/projects/{project}/git/gitlab/authorize", .Request = {"provider_id"},
         .Response = {"url"}, .Sources = {"server/git/gitlab_oauth"}, .Permission = "git.manage"},
        {.Method = "GET", .Path = "/projects/{project}/previews", .Query = {"all"},
         .Response = prefix("data[].", gitPreviewFields()), .Sources = previews, .Permission = "git.pull"},
        {.Method = "POST", .Path = "/projects/{project}/previews/{preview}/redeploy",
         .Response = prefix("data.", gitPreviewFields()), .Status = 202, .Sources = previews,
         .Permission = "previews.manage"},
        {.Method = "DELETE", .Path = "/projects/{project}/previews/{preview}",
         .Response = prefix("data.", gitPreviewFields()), .Sources = previews, .Permission = "previews.manage"},
        {.Method = "GET", .Path = "/git-providers", .Response = prefix("data[].", gitProviderFields()),
         .Sources = {"server/git/providers"}, .Permission = "git_providers.manage"},
    });
}

}  // namespace zelk::api
