/*
 * Creates, changes, deletes and looks up git providers over the API. Create and update send the
 * members set in the input and unwrap the provider from the answer's `data`. Lookup fetches the
 * full list, picks one entry by reference and requires an id on it, because later calls address
 * the provider by id.
 */
#include "api/git/providers.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/git/git.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(GitProviderInput, F("type", &GitProviderInput::Type, OmitEmpty),
                   F("name", &GitProviderInput::Name, OmitEmpty),
                   F("base_url", &GitProviderInput::BaseURL, OmitEmpty),
                   F("api_url", &GitProviderInput::APIURL, OmitEmpty),
                   F("is_enabled", &GitProviderInput::IsEnabled, OmitEmpty),
                   F("client_id", &GitProviderInput::ClientID, OmitEmpty),
                   F("client_secret", &GitProviderInput::ClientSecret, OmitEmpty),
                   F("app_id", &GitProviderInput::AppID, OmitEmpty),
                   F("app_slug", &GitProviderInput::AppSlug, OmitEmpty),
                   F("private_key", &GitProviderInput::PrivateKey, OmitEmpty),
                   F("webhook_secret", &GitProviderInput::WebhookSecret, OmitEmpty))

bool GitProviderInput::Empty() const {
    // Tests whether members are set, not what they hold: a name set to "" or IsEnabled set to
    // false makes the input non-empty. A new member has to be added here as well as to the record
    // definition.
    return !Type && !Name && !BaseURL && !APIURL && !IsEnabled && !ClientID && !ClientSecret && !AppID && !AppSlug &&
           !PrivateKey && !WebhookSecret;
}

namespace {

struct ProviderAnswer {
    GitProviderInfo Data;
};
ZELK_RECORD_DEFINE(ProviderAnswer, F("data", &ProviderAnswer::Data))

std::string providerPath(const std::string& id) { return "/git-providers/" + segment(id); }

}  // namespace

GitProviderInfo CreateGitProvider(const Client& c, std::stop_token ctx, const GitProviderInput& in) {
    Request r{.Method = "POST", .Path = "/git-providers"};
    r.Body.emplace(in);
    return doObject<ProviderAnswer>(c, ctx, r).Data;
}

GitProviderInfo UpdateGitProvider(const Client& c, std::stop_token ctx, const std::string& id,
                                  const GitProviderInput& in) {
    Request r{.Method = "PUT", .Path = providerPath(id)};
    r.Body.emplace(in);
    return doObject<ProviderAnswer>(c, ctx, r).Data;
}

void DeleteGitProvider(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = providerPath(id)});
}

// Returns by value on purpose: PickGitProviderInfo gives a reference into the list, and that
// temporary list is gone once this statement ends.
static GitProviderInfo findGitProviderAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    return PickGitProviderInfo(ListGitProviders(c, ctx), ref);
}

// What a lookup finds is acted on by its id.
GitProviderInfo FindGitProvider(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findGitProviderAnswer(c, ctx, ref), "git provider");
}

// The reference returned points into `providers`, so a caller must keep the list alive for as long
// as it uses the result.
const GitProviderInfo& PickGitProviderInfo(const std::vector<GitProviderInfo>& providers, const std::string& ref) {
    const std::string want = util::trimmed(ref);
    // Id, name and type are separate passes, so an exact id later in the list wins over a name
    // earlier in it. Within the name pass the first match wins.
    for (const auto& p : providers)
        if (p.ID == want) return p;
    for (const auto& p : providers)
        if (EqualFold(p.Name, want)) return p;
    // The reference is lower-cased but the provider's type is compared as it stands, so "GitLab"
    // finds a provider of type "gitlab".
    std::string type = util::asciiLower(want);
    if (type == "gitea") type = "forgejo";
    std::vector<const GitProviderInfo*> same;
    for (const auto& p : providers)
        if (p.Type == type) same.push_back(&p);
    if (same.size() == 1) return *same.front();
    if (same.size() > 1) {
        std::string names;
        for (const auto* p : same) names += (names.empty() ? "" : ", ") + p->Name;
        // Guessing between providers could act on the wrong one. With two gitlab providers named
        // Work and Lab the text reads "several gitlab providers exist (Work, Lab): name one".
        throw Error("several " + type + " providers exist (" + names + "): name one");
    }
    throw NotFoundError("git provider", want);
}

}  // namespace zelk::api
