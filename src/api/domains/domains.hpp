// The client of a project's custom domains: listing, adding, verifying, TLS, removal, finding
// one by id or host name, and the certificate of the region's own authority. Every operation
// takes an environment name; empty means the project's own workload.
#pragma once

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/domains/domains_types.hpp"

namespace zelk::api {

class Client;

struct DomainList {
    std::vector<Domain> Domains;
    DomainsMeta Meta;
};

// GET /projects/{project}/domains (query environment when given). With an environment, its
// errors go through the environment error mapping.
DomainList ListEnvironmentDomains(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& env);

// POST /projects/{project}/domains; errors mapped as the list's.
Domain AddEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& env, const std::string& host);

// POST /projects/{project}/domains/{id}/verify. A refusal (422) reads the domain again in the
// same scope and throws DomainVerifyError with it and the server's message; when that read
// fails, the refusal itself is thrown.
Domain VerifyEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const std::string& env, const std::string& id);

// PUT /projects/{project}/domains/{id}/tls; certificate and key go only with the mode "custom".
Domain SetDomainTLS(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id,
                    const std::string& mode, const std::string& certificate, const std::string& key);

// DELETE /projects/{project}/domains/{id}.
void DeleteDomain(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id);

// The scope's domain with exactly this id; NotFoundError of kind "domain" otherwise.
Domain GetEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                            const std::string& env, const std::string& id);

// The scope's domain a reference names (see MatchDomain).
Domain FindEnvironmentDomain(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& env, const std::string& ref);

// The first domain whose id equals the reference (trimmed, one trailing dot removed) as typed
// or lower-cased, or whose host name equals it ignoring case; NotFoundError of kind "domain"
// with the lower-cased reference otherwise.
const Domain& MatchDomain(const std::vector<Domain>& domains, const std::string& ref);

// GET /projects/{project}/domains/ca-certificate: the answer's bytes unchanged.
std::string EnvironmentDomainsCACertificate(const Client& c, std::stop_token ctx, const std::string& projectID,
                                            const std::string& env);

}  // namespace zelk::api
