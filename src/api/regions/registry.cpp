/*
 * Sends each registry operation as one HTTP request, decodes the answer into a record, and builds
 * two waits on top of the reads. Calls on an existing region address it by id, while a background
 * setup is addressed by the token that its start or retry returns, so StartRegistrySetup has to
 * come before the status, retry and wait calls. The three tests take a kubeconfig instead of a
 * region id and need no setup to have begun. No state is held here between calls: client, stop
 * token and identifiers come from the caller.
 */
#include "api/regions/registry.hpp"

#include "api/decode.hpp"
#include "api/answer_id.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/wait.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Key spelling is per record: storageClass is camel case while the S3 and config keys use
// underscores. A RegistryConfig always writes registry_mode, even when empty, and leaves out its
// other members when they are empty. RegistrySetupInput embeds both of its records in one flat
// object, so a key added to one must not already be used by the other.
ZELK_RECORD_DEFINE(RegionRegistryStatus, F("registry_mode", &RegionRegistryStatus::Mode, OmitEmpty),
                   F("registry_address", &RegionRegistryStatus::Address, OmitEmpty),
                   F("registry_status", &RegionRegistryStatus::Status, OmitEmpty),
                   F("registry_status_message", &RegionRegistryStatus::StatusMessage, OmitEmpty),
                   F("has_registry", &RegionRegistryStatus::HasRegistry))
ZELK_RECORD_DEFINE(RegistryPVC, F("storageClass", &RegistryPVC::StorageClass), F("size", &RegistryPVC::Size))
ZELK_RECORD_DEFINE(RegistryS3, F("endpoint", &RegistryS3::Endpoint), F("bucket", &RegistryS3::Bucket),
                   F("region", &RegistryS3::Region), F("access_key", &RegistryS3::AccessKey),
                   F("secret_key", &RegistryS3::SecretKey))
ZELK_RECORD_DEFINE(RegistryConfig, F("registry_mode", &RegistryConfig::RegistryMode),
                   F("storage_type", &RegistryConfig::StorageType, OmitEmpty),
                   F("pvc_config", &RegistryConfig::PVCConfig, OmitEmpty),
                   F("s3_config", &RegistryConfig::S3Config, OmitEmpty),
                   F("external_address", &RegistryConfig::ExternalAddress, OmitEmpty),
                   F("external_username", &RegistryConfig::ExternalUsername, OmitEmpty),
                   F("external_password", &RegistryConfig::ExternalPassword, OmitEmpty))
ZELK_RECORD_DEFINE(RegistrySetupInput, Embed(&RegistrySetupInput::Region),
                   Embed(&RegistrySetupInput::Registry))
ZELK_RECORD_DEFINE(RegistrySetup, F("setup_token", &RegistrySetup::Token), F("setup_id", &RegistrySetup::SetupID))
ZELK_RECORD_DEFINE(RegistrySetupStatus, F("status", &RegistrySetupStatus::Status),
                   F("phase", &RegistrySetupStatus::Phase), F("message", &RegistrySetupStatus::Message),
                   F("region_id", &RegistrySetupStatus::RegionID, OmitEmpty),
                   F("address", &RegistrySetupStatus::Address, OmitEmpty))
ZELK_RECORD_DEFINE(RegistryTest, F("success", &RegistryTest::Success), F("message", &RegistryTest::Message))

namespace {

// The common stem of the calls on a started setup: token abc gives /registry-setup/abc, to which
// callers add /retry or /status.
std::string setupPath(const std::string& token) { return "/registry-setup/" + segment(token); }

// The kind completes the path, so "pvc" posts to /registry-setup/test-pvc. The outcome of the
// check is left in Success for the caller to look at; a false value is returned, not thrown.
RegistryTest registryTest(const Client& c, std::stop_token ctx, const std::string& kind, Json body) {
    return doObject<RegistryTest>(c, ctx, {.Method = "POST", .Path = "/registry-setup/test-" + kind, .Body = body});
}

// The token is the only handle on a setup that has started: an answer without one is no answer.
RegistrySetup sendRegistrySetup(const Client& c, std::stop_token ctx, const Request& r) {
    RegistrySetup s = doObject<RegistrySetup>(c, ctx, r);
    // Start and retry both pass through here, so neither can hand out an empty token, from which
    // setupPath would build a path that names no setup. SetupID is not checked.
    requireMember(s.Token, "registry setup", "setup_token");
    return s;
}

}  // namespace

RegionRegistryStatus RegionRegistry(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<RegionRegistryStatus>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/registry-status"});
}

RegionDetail RemoveRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id) {
    // The raw text is fetched first so that decodeData sees a blank body itself.
    std::string body;
    c.do_(ctx, {.Method = "DELETE", .Path = regionPath(id) + "/registry"}, &body);
    // Unlike the other answers, a blank one is an error: the removal answers the region.
    return decodeData<RegionDetail>(body, "region");
}

RegionOperation ConfigureRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id,
                                        const RegistryConfig& config) {
    // Posts to the same path that the removal deletes. The work may still be running when the
    // answer arrives; WaitRegionRegistry follows it to its end.
    return regionOperation(c, ctx, "POST", regionPath(id) + "/registry", Json(config));
}

RegionDetail WaitRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::string& name, const WaitOptions& o,
                                std::optional<RegionDetail>* last) {
    // The wait watches the registry members of the full region record, not the record
    // RegionRegistry reads. The pair is ordered status first, message second.
    RegionSelector select = [](const RegionDetail& d) {
        return std::make_pair(d.RegistryStatus, d.RegistryStatusMessage);
    };
    return waitRegion(c, ctx, id, name, "Registry", o, select, {"installing"}, last);
}

RegistrySetup StartRegistrySetup(const Client& c, std::stop_token ctx, const RegistrySetupInput& in) {
    // The caller must keep the returned token: the status, retry and wait calls all take it.
    return sendRegistrySetup(c, ctx, {.Method = "POST", .Path = "/registry-setup/start", .Body = Json(in)});
}

RegistrySetup RetryRegistrySetup(const Client& c, std::stop_token ctx, const std::string& token,
                                 const RegistrySetupInput& in) {
    // A retry sends the whole input again, not just what changed, and its answer must carry a
    // token just as a start's must.
    return sendRegistrySetup(c, ctx, {.Method = "POST", .Path = setupPath(token) + "/retry", .Body = Json(in)});
}

RegistrySetupStatus RegistrySetupState(const Client& c, std::stop_token ctx, const std::string& token) {
    return doObject<RegistrySetupStatus>(c, ctx, {.Method = "GET", .Path = setupPath(token) + "/status"});
}

RegistrySetupStatus WaitRegistrySetup(const Client& c, std::stop_token ctx, const std::string& token,
                                      const std::string& label, const WaitOptions& o,
                                      std::optional<RegistrySetupStatus>* last) {
    // Each poll is one RegistrySetupState call made with the stop token the wait passes in, and
    // keepingLast records what it read for the caller.
    return Wait<RegistrySetupStatus>(
        ctx, o, {.What = "the registry setup " + label},
        keepingLast<RegistrySetupStatus>(last, [&](std::stop_token t) { return RegistrySetupState(c, t, token); }),
        [&](const RegistrySetupStatus& s, std::string& progress) {
            // Only "error" and "ready" end the polling. With any other status the phase becomes
            // the progress text and the wait goes on, so a status unknown to this code runs until
            // the time limit.
            if (s.Status == "error") throw FailedError("registry setup", label, "error", s.Message);
            if (s.Status == "ready") return true;
            progress = s.Phase;
            return false;
        });
}

RegistryTest TestRegistryPVC(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                             const std::string& storageClass, const std::string& size, const std::string& ns) {
    // These three members are sent even when blank; only the namespace is left out when empty.
    Json body{{"kubeconfig", kubeconfig}, {"storageClass", storageClass}, {"size", size}};
    if (!ns.empty()) body["namespace"] = ns;
    // WithoutTimeout supplies a separate client for this one call, so the caller's client keeps
    // its limit.
    return registryTest(c.WithoutTimeout(), ctx, "pvc", std::move(body));
}

RegistryTest TestRegistryS3(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                            const std::string& ns, const RegistryS3& s3) {
    // The bucket settings travel as a nested object under s3_config, with all five members present
    // even when empty.
    Json body{{"kubeconfig", kubeconfig}, {"s3_config", s3}};
    if (!ns.empty()) body["namespace"] = ns;
    return registryTest(c, ctx, "s3", std::move(body));
}

RegistryTest TestRegistryExternal(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                                  const std::string& address, const std::string& username,
                                  const std::string& password, const std::string& ns) {
    // The address is sent as url here, although RegistryConfig names the same kind of value
    // external_address.
    Json body{{"kubeconfig", kubeconfig}, {"url", address}};
    // User name and password are tested separately, so a password without a user name is still
    // sent.
    if (!username.empty()) body["username"] = username;
    if (!password.empty()) body["password"] = password;
    if (!ns.empty()) body["namespace"] = ns;
    return registryTest(c, ctx, "external", std::move(body));
}

}  // namespace zelk::api
