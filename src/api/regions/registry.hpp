// A region's image registry through the API: its status, setting one up on an existing region,
// removing it and waiting for it; the background setup that creates a region together with its
// registry; and the checks run from a cluster before a setup.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/regions/regions_types.hpp"
#include "api/types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RegionRegistryStatus {
    std::string Mode{};  // internal or external; empty without a registry
    std::string Address{};
    std::string Status{};
    std::string StatusMessage{};
    bool HasRegistry = false;
};
ZELK_RECORD_DECLARE(RegionRegistryStatus)

// The volume of an internal registry.
struct RegistryPVC {
    std::string StorageClass{};
    std::string Size{};  // a Kubernetes quantity: 10Gi
};
ZELK_RECORD_DECLARE(RegistryPVC)

// The bucket of an internal registry on object storage; every member is always sent.
struct RegistryS3 {
    std::string Endpoint{};
    std::string Bucket{};
    std::string Region{};
    std::string AccessKey{};
    std::string SecretKey{};
};
ZELK_RECORD_DECLARE(RegistryS3)

struct RegistryConfig {
    std::string RegistryMode{};  // internal or external
    std::string StorageType{};   // internal: pvc or s3
    std::optional<RegistryPVC> PVCConfig{};
    std::optional<RegistryS3> S3Config{};
    std::string ExternalAddress{};
    std::string ExternalUsername{};
    std::string ExternalPassword{};
};
ZELK_RECORD_DECLARE(RegistryConfig)

// The body of a setup start or retry: the region's members, then the registry's, in one object.
struct RegistrySetupInput {
    RegionCreateInput Region{};
    RegistryConfig Registry{};
};
ZELK_RECORD_DECLARE(RegistrySetupInput)

struct RegistrySetup {
    std::string Token{};  // the handle the setup is followed and retried under
    std::string SetupID{};
};
ZELK_RECORD_DECLARE(RegistrySetup)

struct RegistrySetupStatus {
    std::string Status{};  // ready and error end the setup
    std::string Phase{};
    std::string Message{};
    FlexID RegionID{};  // once the region exists
    std::string Address{};
};
ZELK_RECORD_DECLARE(RegistrySetupStatus)

struct RegistryTest {
    bool Success = false;
    std::string Message{};
};
ZELK_RECORD_DECLARE(RegistryTest)

RegionRegistryStatus RegionRegistry(const Client& c, std::stop_token ctx, const std::string& id);
// The region after the removal; an empty or undecodable answer is an error.
RegionDetail RemoveRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id);
RegionOperation ConfigureRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id,
                                        const RegistryConfig& config);
// Waits while the registry is installing; "error" fails ("Registry of region <name> failed: …").
// `last` receives the record the wait ended with, as waitRegion gives it.
RegionDetail WaitRegionRegistry(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::string& name, const WaitOptions& o,
                                std::optional<RegionDetail>* last = nullptr);

RegistrySetup StartRegistrySetup(const Client& c, std::stop_token ctx, const RegistrySetupInput& in);
RegistrySetup RetryRegistrySetup(const Client& c, std::stop_token ctx, const std::string& token,
                                 const RegistrySetupInput& in);
RegistrySetupStatus RegistrySetupState(const Client& c, std::stop_token ctx, const std::string& token);
// Polls the setup until it is ready (returned) or error (FailedError "registry setup <label>
// failed: <message>"); the limit (10 minutes unless given) is a TimeoutError naming the last
// phase, Ctrl+C the cancellation. Progress receives each new phase. `last` receives the last
// status read (none when a status request failed).
RegistrySetupStatus WaitRegistrySetup(const Client& c, std::stop_token ctx, const std::string& token,
                                      const std::string& label, const WaitOptions& o,
                                      std::optional<RegistrySetupStatus>* last = nullptr);

// Provisioning a volume can take long: this test runs without the client's overall time
// limit, ended only by the command context.
RegistryTest TestRegistryPVC(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                             const std::string& storageClass, const std::string& size, const std::string& ns);
RegistryTest TestRegistryS3(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                            const std::string& ns, const RegistryS3& s3);
RegistryTest TestRegistryExternal(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                                  const std::string& address, const std::string& username,
                                  const std::string& password, const std::string& ns);

}  // namespace zelk::api
