/*
 * Ties the members of the custom-domain records to the keys of their JSON. The tables nest as the
 * structs do: a Domain holds one DNSRecord under "verification" and a list of them under
 * "dns_targets", and DomainsMeta holds such a list and an optional CertManagerDomains.
 */
#include "api/domains/domains_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// Each F pairs a JSON key with the member that holds its value. The key is the contract with the
// server and the member name is free, so a member can be renamed without touching the JSON, while
// a changed key loses the value sent under the old one.
ZELK_RECORD_DEFINE(DNSRecord, F("type", &DNSRecord::Type), F("name", &DNSRecord::Name, OmitEmpty),
                   F("value", &DNSRecord::Value))
ZELK_RECORD_DEFINE(CertManagerDomains, F("available", &CertManagerDomains::Available),
                   F("status", &CertManagerDomains::Status, OmitEmpty),
                   F("issuer", &CertManagerDomains::Issuer, OmitEmpty),
                   F("kind", &CertManagerDomains::Kind, OmitEmpty),
                   F("reason", &CertManagerDomains::Reason, OmitEmpty), F("ca", &CertManagerDomains::CA),
                   F("default_mode", &CertManagerDomains::DefaultMode, OmitEmpty))
ZELK_RECORD_DEFINE(Domain, F("id", &Domain::ID), F("project_id", &Domain::ProjectID),
                   F("domain", &Domain::Host), F("status", &Domain::Status),
                   F("status_message", &Domain::StatusMessage, OmitEmpty), F("tls_mode", &Domain::TLSMode),
                   F("tls_expires_at", &Domain::TLSExpiresAt, OmitEmpty),
                   F("https_certificate", &Domain::HTTPSCertificate, OmitEmpty),
                   F("tls_note", &Domain::TLSNote, OmitEmpty), F("url", &Domain::URL),
                   F("verification", &Domain::Verification),
                   F("dns_targets", &Domain::DNSTargets, OmitEmpty),
                   F("created_at", &Domain::CreatedAt, OmitEmpty),
                   F("updated_at", &Domain::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(DomainsMeta, F("eligible", &DomainsMeta::Eligible),
                   F("reason", &DomainsMeta::Reason, OmitEmpty),
                   F("cert_manager_issuer", &DomainsMeta::CertManagerIssuer, OmitEmpty),
                   F("default_host", &DomainsMeta::DefaultHost, OmitEmpty),
                   F("dns_targets", &DomainsMeta::DNSTargets, OmitEmpty),
                   F("cert_manager", &DomainsMeta::CertManager, OmitEmpty))

}  // namespace zelk::api
