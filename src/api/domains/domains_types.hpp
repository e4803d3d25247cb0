// Records of a project's custom domains: the domain with its DNS records, what the list says
// about the scope's region, and the state of the region's cert-manager for custom domains.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

// A DNS record as the server names it; the client prints it and never reads its type or value.
struct DNSRecord {
    std::string Type{};
    std::string Name{};
    std::string Value{};
};
ZELK_RECORD_DECLARE(DNSRecord)

// The region's cert-manager as custom domains see it.
struct CertManagerDomains {
    bool Available = false;  // the TLS mode cert-manager can be used
    std::string Status{};
    std::string Issuer{};
    std::string Kind{};  // "ca": certificates come from the region's own authority
    std::string Reason{};
    bool CA = false;
    std::string DefaultMode{};
};
ZELK_RECORD_DECLARE(CertManagerDomains)

// One custom domain of a project or of one of its environments.
struct Domain {
    std::string ID{};
    std::string ProjectID{};
    std::string Host{};  // the host name (JSON "domain"; a member cannot share the record's name)
    std::string Status{};
    std::string StatusMessage{};
    std::string TLSMode{};
    std::string TLSExpiresAt{};
    std::string HTTPSCertificate{};
    std::string TLSNote{};
    std::string URL{};
    DNSRecord Verification{};
    std::vector<DNSRecord> DNSTargets{};
    std::string CreatedAt{};
    std::string UpdatedAt{};
};
ZELK_RECORD_DECLARE(Domain)

// What the list answer says about the scope's region.
struct DomainsMeta {
    bool Eligible = false;
    std::string Reason{};
    std::string CertManagerIssuer{};
    std::string DefaultHost{};
    std::vector<DNSRecord> DNSTargets{};
    std::optional<CertManagerDomains> CertManager{};
};
ZELK_RECORD_DECLARE(DomainsMeta)

}  // namespace zelk::api
