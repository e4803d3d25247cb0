// Model services: a library model served on an engine in one region. The records the API
// exchanges for them, the operations on /model-services, the lookup by reference and the wait
// until a service is ready.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/models/models_types.hpp"
#include "api/raw_json.hpp"
#include "api/types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

struct ModelServiceModel {
    std::string ID{};
    std::string Name{};
    std::string HubID{};
    std::string Task{};
    std::string Library{};
    FlexInt64 SizeBytes{};
    std::string Source{};
};
ZELK_RECORD_DECLARE(ModelServiceModel)

struct GPURequest {
    int64_t Count = 0;
    std::string Type{};
    int64_t MemoryMin = 0;
};
ZELK_RECORD_DECLARE(GPURequest)

struct Playground {
    std::string Kind{};
    std::string Path{};
};
ZELK_RECORD_DECLARE(Playground)

struct ModelService {
    std::string ID{};
    std::string Name{};
    std::string ServiceName{};
    std::string AIModelID{};
    std::optional<ModelServiceModel> Model{};
    std::string RegionID{};
    std::string RegionName{};
    std::string Engine{};
    std::string Device{};
    std::string Mode{};
    std::string API{};
    std::optional<GPURequest> GPU{};
    std::string CPU{};
    int64_t MemoryMB = 0;
    int64_t MinScale = 0;
    int64_t MaxScale = 0;
    bool ScaleToZero = false;
    int64_t TimeoutSeconds = 0;
    std::string Image{};
    std::vector<std::string> Args{};
    EnvMap EnvVars{};
    int64_t Port = 0;
    std::string HealthPath{};
    std::string ServedName{};
    std::string Status{};
    std::string StatusMessage{};
    std::string URL{};
    std::string OpenAIBase{};
    std::optional<api::Playground> Playground{};
    int64_t BindingsCount = 0;
    std::string DeployedAt{};
    std::string CreatedAt{};

    // The summary's Hub id, else its name; empty without a summary.
    std::string ModelName() const;
    bool Running() const { return Status == "ready" || Status == "deploying" || Status == "waiting_snapshot"; }
};
ZELK_RECORD_DECLARE(ModelService)

struct ModelServicePod {
    std::string Name{};
    std::string Phase{};
    bool Ready = false;
    std::string Logs{};
};
ZELK_RECORD_DECLARE(ModelServicePod)

struct ModelServiceRef {
    std::string ID{};
    std::string Name{};
    std::string Engine{};
    std::string Status{};
};
ZELK_RECORD_DECLARE(ModelServiceRef)

// One binding of a model service to a project.
struct ModelBinding {
    std::string ID{};
    std::string ProjectID{};
    std::optional<Ref> Project{};
    std::string AIModelServiceID{};
    std::string Alias{};
    bool MountWeights = false;
    EnvMap Env{};
    std::optional<ModelService> Service{};
    bool AppliesOnNextDeploy = false;
};
ZELK_RECORD_DECLARE(ModelBinding)

// The settings a request may set: a present member is written whatever its value, an absent
// one not at all.
struct ModelServiceSettings {
    std::optional<std::string> Mode{};
    std::optional<std::string> Device{};
    std::optional<std::string> Engine{};
    std::optional<GPURequest> GPU{};
    std::optional<std::string> CPU{};
    std::optional<int64_t> MemoryMB{};
    std::optional<int64_t> MinScale{};
    std::optional<int64_t> MaxScale{};
    std::optional<bool> ScaleToZero{};
    std::optional<int64_t> TimeoutSeconds{};
    std::optional<std::string> Image{};
    std::optional<std::vector<std::string>> Args{};
    std::optional<std::map<std::string, std::string>> EnvVars{};
    std::optional<int64_t> Port{};
    std::optional<std::string> HealthPath{};
    std::optional<std::string> ServedName{};

    // No member present: the settings encode as {}.
    bool Empty() const;
};
ZELK_RECORD_DECLARE(ModelServiceSettings)

struct CreateModelServiceInput {
    std::string AIModelID{};
    std::string HubID{};
    std::string Revision{};
    std::string Name{};
    std::string RegionID{};
    std::optional<bool> Deploy{};
    ModelServiceSettings Settings{};

    bool Empty() const { return Settings.Empty(); }
};
ZELK_RECORD_DECLARE(CreateModelServiceInput)

struct InvokeInput {
    std::string Path{};
    std::string Method{};
    RawJSON Body{};
};
ZELK_RECORD_DECLARE(InvokeInput)

struct InvokeResult {
    int64_t Status = 0;
    int64_t DurationMS = 0;
    std::string ContentType{};
    RawJSON Body{};

    // The body as text: a JSON string unquoted, other JSON indented by two spaces, anything
    // else as it came; null and nothing give "".
    std::string BodyText() const;
};
ZELK_RECORD_DECLARE(InvokeResult)

// The settings that UpdateModelService can send as null, in this order.
const std::vector<std::string>& clearableModelSettings();

std::vector<ModelService> ListModelServices(const Client& c, std::stop_token ctx, const std::string& regionID);
ModelService GetModelService(const Client& c, std::stop_token ctx, const std::string& id);
// An id is fetched first (a 404 falls through to the list); then the first service whose name,
// id or service name is the reference exactly; else a NotFoundError of kind "model service".
ModelService FindModelService(const Client& c, std::stop_token ctx, const std::string& ref);
ModelService CreateModelService(const Client& c, std::stop_token ctx, const CreateModelServiceInput& in);
// `clear` names settings sent as null (each must be clearable, checked before the request).
ModelService UpdateModelService(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::vector<std::string>& clear, const ModelServiceSettings& s);
void DeleteModelService(const Client& c, std::stop_token ctx, const std::string& id);
ModelService DeployModelService(const Client& c, std::stop_token ctx, const std::string& id);
ModelService StopModelService(const Client& c, std::stop_token ctx, const std::string& id);
// `tail` above 0 asks for that many lines per pod.
std::vector<ModelServicePod> ModelServiceLogs(const Client& c, std::stop_token ctx, const std::string& id,
                                              int64_t tail);
InvokeResult InvokeModelService(const Client& c, std::stop_token ctx, const std::string& id, const std::string& path,
                                const std::string& method, const std::string& body);
std::vector<ModelBinding> ModelServiceBindings(const Client& c, std::stop_token ctx, const std::string& id);

// Polls the service until it is ready (10 minutes and 2 seconds by default). A service that
// turns failed or stopped is a FailedError; the limit gives a TimeoutError, Ctrl+C the
// cancellation. `last` receives every state read, so the caller can show it after a failure.
ModelService WaitModelService(const Client& c, std::stop_token ctx, const std::string& id, const WaitOptions& o,
                              std::optional<ModelService>* last = nullptr);

}  // namespace zelk::api
