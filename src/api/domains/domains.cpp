/*
 * Sends the requests for the custom domains of a project or of one of its environments. Looking up
 * a single domain, by id or by what a user typed, fetches the whole list and searches it.
 * Verification uses that lookup too: when the server refuses, the domain is read again so that the
 * error can carry its present state.
 */
#include "api/domains/domains.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/environments/environments.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// Decoded as a whole object because both members are needed: decodeList would read only a Page
// from `meta`, not the DomainsMeta.
struct DomainListAnswer {
    std::vector<Domain> Data;
    DomainsMeta Meta;
};
ZELK_RECORD_DEFINE(DomainListAnswer, F("data", &DomainListAnswer::Data), F("meta", &DomainListAnswer::Meta))

std::string domainsPath(const std::string& projectID, const std::string& below = "") {
    // `below` is appended as it stands, so it must begin with a slash and have its ids already
    // passed through segment.
    return projectPath(projectID, "/domains" + below);
}

// An empty name gives an empty query, so no `environment` parameter is sent.
std::map<std::string, std::vector<std::string>> envQuery(const std::string& env) {
    if (env.empty()) return {};
    return {{"environment", {env}}};
}

}  // namespace

DomainList ListEnvironmentDomains(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& env) {
    std::string body;
    doScoped(c, ctx, {.Method = "GET", .Path = domainsPath(projectID), .Query = envQuery(env)}, &body, env);
    // A blank answer gives an empty list with default meta.
    auto a = decodeObject<DomainListAnswer>(body, "domains");
    return {std::move(a.Data), std::move(a.Meta)};
}

Domain AddEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& env, const std::string& host) {
    Json payload = Json::object();
    payload["domain"] = host;
    if (!env.empty()) payload["environment"] = env;
    std::string body;
    doScoped(c, ctx, {.Method = "POST", .Path = domainsPath(projectID), .Body = payload}, &body, env);
    return decodeData<Domain>(body, "domain");
}

Domain VerifyEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& env, const std::string& id) {
    std::string body;
    try {
        // The request names the domain by id alone; `env` serves only to find the domain again
        // after a refusal.
        c.do_(ctx, {.Method = "POST", .Path = domainsPath(projectID, "/" + segment(id) + "/verify")}, &body);
    } catch (const APIError& e) {
        if (e.StatusCode != 422) throw;
        Domain again;
        try {
            again = GetEnvironmentDomain(c, ctx, projectID, env, id);
        } catch (...) {
            // Any failure of the second read gives way to the original 422. A bare `throw;` here
            // would pass on the second read's error instead.
            throw e;
        }
        // Stands outside the inner try, whose catch-all would otherwise replace this error with
        // the plain APIError.
        throw DomainVerifyError(again.Host, Json(again), e.Message);
    }
    return decodeData<Domain>(body, "domain");
}

Domain SetDomainTLS(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id,
                    const std::string& mode, const std::string& certificate, const std::string& key) {
    Json payload = Json::object();
    payload["mode"] = mode;
    // In any other mode the certificate and key arguments are ignored and not sent.
    if (mode == "custom") {
        payload["certificate"] = certificate;
        payload["privateKey"] = key;
    }
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = domainsPath(projectID, "/" + segment(id) + "/tls"), .Body = payload},
          &body);
    return decodeData<Domain>(body, "domain");
}

void DeleteDomain(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = domainsPath(projectID, "/" + segment(id))});
}

Domain GetEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& env, const std::string& id) {
    // The loop keeps the returned list alive until it ends, so the match can be moved out of it.
    for (auto& d : ListEnvironmentDomains(c, ctx, projectID, env).Domains)
        if (d.ID == id) return std::move(d);
    throw NotFoundError("domain", id);
}

// Returns a reference into `domains`, so the vector must outlive its use. The first match in list
// order wins.
const Domain& MatchDomain(const std::vector<Domain>& domains, const std::string& ref) {
    std::string typed = util::trimmed(ref);
    // Drops one trailing dot, as in a fully qualified name: "Example.com." finds the host
    // "example.com".
    if (!typed.empty() && typed.back() == '.') typed.pop_back();
    const std::string lowered = util::simpleLower(typed);
    // Ids are compared as typed and in lower case: "AB1" finds the id "ab1", but "ab1" does not
    // find "AB1". Hosts match in either case.
    for (const auto& d : domains)
        if (d.ID == typed || d.ID == lowered || EqualFold(d.Host, typed)) return d;
    throw NotFoundError("domain", lowered);
}

Domain FindEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& env, const std::string& ref) {
    auto list = ListEnvironmentDomains(c, ctx, projectID, env);
    return requireID(MatchDomain(list.Domains, ref), "domain");  // verified, changed or removed by its id
}

std::string EnvironmentDomainsCACertificate(const Client& c, std::stop_token ctx, const std::string& projectID,
                                            const std::string& env) {
    std::string body;
    c.do_(ctx,
          {.Method = "GET",
           .Path = domainsPath(projectID, "/ca-certificate"),
           .Query = envQuery(env),
           .Accept = "application/x-pem-file, application/json"},
          &body);
    // Returned undecoded. The request accepts both PEM and JSON, so the caller has to handle
    // either.
    return body;
}

}  // namespace zelk::api
