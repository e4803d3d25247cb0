/*
 * Talks to the platform's /model-services endpoints and maps the JSON they exchange to C++
 * records. The field tables at the top fix the wire names, and the functions below build a
 * request, send it through the Client and decode the answer into those records. A caller usually
 * turns a user's reference into a service with FindModelService, then passes its ID to the other
 * calls, which build their URLs with servicePath. Creating and deploying return the state in the
 * server's answer without waiting; WaitModelService then polls until the service settles. No state
 * is kept between calls apart from a constant list of clearable keys.
 */
#include "api/models/services.hpp"

#include <algorithm>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

// The quoted names are the wire format and can differ from the member: RegionID travels as
// "knative_region_id". A field marked OmitEmpty is left out when it is empty, the others are
// written regardless, so removing or adding the mark changes what the server receives. For the
// optional members of ModelServiceSettings empty means absent, so a present 0 or false is still
// sent.
ZELK_RECORD_DEFINE(ModelServiceModel, F("id", &ModelServiceModel::ID), F("name", &ModelServiceModel::Name),
                   F("hub_id", &ModelServiceModel::HubID, OmitEmpty), F("task", &ModelServiceModel::Task, OmitEmpty),
                   F("library", &ModelServiceModel::Library, OmitEmpty),
                   F("size_bytes", &ModelServiceModel::SizeBytes, OmitEmpty),
                   F("source", &ModelServiceModel::Source, OmitEmpty))

ZELK_RECORD_DEFINE(GPURequest, F("count", &GPURequest::Count), F("type", &GPURequest::Type, OmitEmpty),
                   F("memory_min", &GPURequest::MemoryMin, OmitEmpty))

ZELK_RECORD_DEFINE(Playground, F("kind", &Playground::Kind), F("path", &Playground::Path))

ZELK_RECORD_DEFINE(ModelService, F("id", &ModelService::ID), F("name", &ModelService::Name),
                   F("service_name", &ModelService::ServiceName, OmitEmpty),
                   F("ai_model_id", &ModelService::AIModelID), F("model", &ModelService::Model, OmitEmpty),
                   F("knative_region_id", &ModelService::RegionID),
                   F("region_name", &ModelService::RegionName, OmitEmpty), F("engine", &ModelService::Engine),
                   F("device", &ModelService::Device), F("mode", &ModelService::Mode),
                   F("api", &ModelService::API, OmitEmpty), F("gpu", &ModelService::GPU, OmitEmpty),
                   F("cpu", &ModelService::CPU, OmitEmpty), F("memory_mb", &ModelService::MemoryMB, OmitEmpty),
                   F("min_scale", &ModelService::MinScale), F("max_scale", &ModelService::MaxScale),
                   F("scale_to_zero", &ModelService::ScaleToZero),
                   F("timeout_seconds", &ModelService::TimeoutSeconds, OmitEmpty),
                   F("image", &ModelService::Image, OmitEmpty), F("args", &ModelService::Args, OmitEmpty),
                   F("env_vars", &ModelService::EnvVars, OmitEmpty), F("port", &ModelService::Port, OmitEmpty),
                   F("health_path", &ModelService::HealthPath, OmitEmpty),
                   F("served_name", &ModelService::ServedName, OmitEmpty), F("status", &ModelService::Status),
                   F("status_message", &ModelService::StatusMessage, OmitEmpty),
                   F("url", &ModelService::URL, OmitEmpty), F("openai_base", &ModelService::OpenAIBase, OmitEmpty),
                   F("playground", &ModelService::Playground, OmitEmpty),
                   F("bindings_count", &ModelService::BindingsCount),
                   F("deployed_at", &ModelService::DeployedAt, OmitEmpty),
                   F("created_at", &ModelService::CreatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(ModelServicePod, F("name", &ModelServicePod::Name), F("phase", &ModelServicePod::Phase),
                   F("ready", &ModelServicePod::Ready), F("logs", &ModelServicePod::Logs))

ZELK_RECORD_DEFINE(ModelServiceRef, F("id", &ModelServiceRef::ID), F("name", &ModelServiceRef::Name),
                   F("engine", &ModelServiceRef::Engine), F("status", &ModelServiceRef::Status))

ZELK_RECORD_DEFINE(ModelBinding, F("id", &ModelBinding::ID), F("project_id", &ModelBinding::ProjectID),
                   F("project", &ModelBinding::Project, OmitEmpty),
                   F("ai_model_service_id", &ModelBinding::AIModelServiceID), F("alias", &ModelBinding::Alias),
                   F("mount_weights", &ModelBinding::MountWeights), F("env", &ModelBinding::Env, OmitEmpty),
                   F("service", &ModelBinding::Service, OmitEmpty),
                   F("applies_on_next_deploy", &ModelBinding::AppliesOnNextDeploy))

ZELK_RECORD_DEFINE(ModelServiceSettings, F("mode", &ModelServiceSettings::Mode, OmitEmpty),
                   F("device", &ModelServiceSettings::Device, OmitEmpty),
                   F("engine", &ModelServiceSettings::Engine, OmitEmpty),
                   F("gpu", &ModelServiceSettings::GPU, OmitEmpty), F("cpu", &ModelServiceSettings::CPU, OmitEmpty),
                   F("memory_mb", &ModelServiceSettings::MemoryMB, OmitEmpty),
                   F("min_scale", &ModelServiceSettings::MinScale, OmitEmpty),
                   F("max_scale", &ModelServiceSettings::MaxScale, OmitEmpty),
                   F("scale_to_zero", &ModelServiceSettings::ScaleToZero, OmitEmpty),
                   F("timeout_seconds", &ModelServiceSettings::TimeoutSeconds, OmitEmpty),
                   F("image", &ModelServiceSettings::Image, OmitEmpty),
                   F("args", &ModelServiceSettings::Args, OmitEmpty),
                   F("env_vars", &ModelServiceSettings::EnvVars, OmitEmpty),
                   F("port", &ModelServiceSettings::Port, OmitEmpty),
                   F("health_path", &ModelServiceSettings::HealthPath, OmitEmpty),
                   F("served_name", &ModelServiceSettings::ServedName, OmitEmpty))

ZELK_RECORD_DEFINE(CreateModelServiceInput, F("ai_model_id", &CreateModelServiceInput::AIModelID, OmitEmpty),
                   F("hub_id", &CreateModelServiceInput::HubID, OmitEmpty),
                   F("revision", &CreateModelServiceInput::Revision, OmitEmpty),
                   F("name", &CreateModelServiceInput::Name, OmitEmpty),
                   F("knative_region_id", &CreateModelServiceInput::RegionID),
                   F("deploy", &CreateModelServiceInput::Deploy, OmitEmpty),
                   Embed(&CreateModelServiceInput::Settings))

ZELK_RECORD_DEFINE(InvokeInput, F("path", &InvokeInput::Path), F("method", &InvokeInput::Method, OmitEmpty),
                   F("body", &InvokeInput::Body, OmitEmpty))

ZELK_RECORD_DEFINE(InvokeResult, F("status", &InvokeResult::Status), F("duration_ms", &InvokeResult::DurationMS),
                   F("content_type", &InvokeResult::ContentType), F("body", &InvokeResult::Body))

std::string ModelService::ModelName() const {
    // The check comes first because reading through an empty optional is undefined behaviour.
    if (!Model) return "";
    return Model->HubID.empty() ? Model->Name : Model->HubID;
}

// Encodes the settings and looks for members, so new settings are covered without a change here as
// long as their field is marked OmitEmpty. A MinScale of 0 that was set gives {"min_scale":0},
// which is not empty.
bool ModelServiceSettings::Empty() const { return Json(*this).empty(); }

std::string InvokeResult::BodyText() const {
    if (Body.bytes.empty()) return "";
    Json v;
    try {
        v = parseJSON<Json>(Body.bytes);
    } catch (const std::exception&) {
        // An answer that is not JSON, such as plain text or an HTML page, is a normal result here
        // and is shown unchanged.
        return Body.bytes;
    }
    // Must come before the encoding below, which would turn null into the word "null".
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    // HTML escaping is off so that <, > and & in a model's answer stay readable.
    return util::encodeJSON(v, {.indent = true, .escapeHTML = false});
}

// These are wire names, not member names: UpdateModelService writes them straight into the body,
// so they must match the field table of ModelServiceSettings. The list is built once on first use
// and lives until the program ends, which keeps the returned reference valid.
const std::vector<std::string>& clearableModelSettings() {
    static const std::vector<std::string> keys = {"image", "args", "env_vars", "port", "health_path"};
    return keys;
}

namespace {

// The id passes through segment() before it joins the path; suffixes such as "/deploy" are added
// afterwards by the caller, so their slash is not part of the segment.
std::string servicePath(const std::string& id) { return "/model-services/" + segment(id); }

// The envelope around the log answer, {"pods": [...]}; ModelServiceLogs hands out just the list
// inside.
struct ServiceLogsAnswer {
    std::vector<ModelServicePod> Pods{};
};
ZELK_RECORD_DEFINE(ServiceLogsAnswer, F("pods", &ServiceLogsAnswer::Pods))

}  // namespace

std::vector<ModelService> ListModelServices(const Client& c, std::stop_token ctx, const std::string& regionID) {
    Request r{.Method = "GET", .Path = "/model-services"};
    // An empty region sends no filter at all, which findModelService relies on to search across
    // regions.
    if (!regionID.empty()) r.Query["knative_region_id"] = {regionID};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeList<ModelService>(body, "model services");
}

ModelService GetModelService(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<ModelService>(c, ctx, {.Method = "GET", .Path = servicePath(id)});
}

namespace {

ModelService findModelService(const Client& c, std::stop_token ctx, const std::string& ref) {
    // Only a reference shaped like an id is worth the direct request. A service name can have that
    // shape too, which is why a 404 goes on to the list instead of ending the search.
    if (LooksLikeULID(ref)) {
        try {
            return GetModelService(c, ctx, ref);
        } catch (const std::exception& e) {
            const APIError* api = firstAPIError(e);
            // Errors that are not from the API, and API errors other than 404, are passed on with
            // their original type; going on to the list would hide the real cause.
            if (!api || api->StatusCode != 404) throw;
        }
    }
    // The first match in the server's order wins, so if two regions hold a service of the same
    // name, the later one is reachable by its id. The match can be moved out because the list is a
    // temporary that is dropped on return.
    for (auto& s : ListModelServices(c, ctx, ""))
        if (s.Name == ref || s.ID == ref || s.ServiceName == ref) return std::move(s);
    throw NotFoundError("model service", ref);
}

}  // namespace

// The service found is acted on by its id.
ModelService FindModelService(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findModelService(c, ctx, ref), "model service");
}

// The new service is followed by its id.
ModelService CreateModelService(const Client& c, std::stop_token ctx, const CreateModelServiceInput& in) {
    // The region is written even when empty, while an empty model id, Hub id, revision or name is
    // left out of the body.
    Request r{.Method = "POST", .Path = "/model-services", .Body = Json(in)};
    return requireID(doObject<ModelService>(c, ctx, r), "model service");
}

ModelService UpdateModelService(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::vector<std::string>& clear, const ModelServiceSettings& s) {
    // Starts from the settings that are present, so the PATCH does not mention the others.
    Json body = s;
    const auto& clearable = clearableModelSettings();
    for (const auto& key : clear) {
        // Throwing here, before anything is sent, means one bad key leaves the whole update
        // undone.
        if (std::find(clearable.begin(), clearable.end(), key) == clearable.end())
            throw Error("the setting " + key + " cannot be cleared");
        // Written after the settings, so clearing wins over a value for the same key: Port 8080
        // together with "port" in clear sends "port": null.
        body[key] = nullptr;
    }
    return doObject<ModelService>(c, ctx, {.Method = "PATCH", .Path = servicePath(id), .Body = std::move(body)});
}

void DeleteModelService(const Client& c, std::stop_token ctx, const std::string& id) {
    // No buffer is passed, so the answer's body is not handed back.
    c.do_(ctx, {.Method = "DELETE", .Path = servicePath(id)});
}

// The started service is followed by its id.
ModelService DeployModelService(const Client& c, std::stop_token ctx, const std::string& id) {
    Request r{.Method = "POST", .Path = servicePath(id) + "/deploy"};
    return requireID(doObject<ModelService>(c, ctx, r), "model service");
}

ModelService StopModelService(const Client& c, std::stop_token ctx, const std::string& id) {
    // Returns the service as the answer describes it, without waiting for it to reach "stopped"
    // and without the id check that deploying makes.
    return doObject<ModelService>(c, ctx, {.Method = "POST", .Path = servicePath(id) + "/stop"});
}

std::vector<ModelServicePod> ModelServiceLogs(const Client& c, std::stop_token ctx, const std::string& id,
                                              int64_t tail) {
    Request r{.Method = "GET", .Path = servicePath(id) + "/logs"};
    // Zero or a negative number sends no parameter and leaves the amount to the server; 200 sends
    // tail=200.
    if (tail > 0) r.Query["tail"] = {std::to_string(tail)};
    return doObject<ServiceLogsAnswer>(c, ctx, r).Pods;
}

InvokeResult InvokeModelService(const Client& c, std::stop_token ctx, const std::string& id, const std::string& path,
                                const std::string& method, const std::string& body) {
    // The path and method describe the call to be made to the model and travel inside the body;
    // the request to the platform itself is a POST whatever the method. An empty method is left
    // out. The body goes in as raw JSON text, not quoted as a string.
    InvokeInput in{.Path = path, .Method = method, .Body = {body}};
    return doObject<InvokeResult>(c, ctx, {.Method = "POST", .Path = servicePath(id) + "/invoke", .Body = Json(in)});
}

std::vector<ModelBinding> ModelServiceBindings(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = servicePath(id) + "/bindings"}, &body);
    return decodeList<ModelBinding>(body, "bindings");
}

ModelService WaitModelService(const Client& c, std::stop_token ctx, const std::string& id, const WaitOptions& o,
                              std::optional<ModelService>* last) {
    // A service already "stopped" or "failed" ends the wait on the first read, so a service has to
    // be started before it is waited for.
    ModelService s = Wait<ModelService>(
        ctx, o, {.What = "model service " + id},
        [&](std::stop_token t) {
            // Uses the token Wait hands in, not ctx, so that Wait governs the cancelling of each
            // read.
            auto s = GetModelService(c, t, id);
            // Stored before the state is judged, so the caller also has the state that led to a
            // failure. If a read throws, the previous state remains.
            if (last) *last = s;
            return s;
        },
        [](const ModelService& s, std::string& progress) {
            // Gives texts like "deploying: loading weights"; for a ready service the message is
            // dropped.
            progress = s.Status;
            if (!s.StatusMessage.empty() && s.Status != "ready") progress += ": " + s.StatusMessage;
            // The two failing states end the polling as well, since otherwise they would be
            // reported only as a timeout. Any other status, including one unknown here, keeps it
            // going.
            return s.Status == "ready" || s.Status == "failed" || s.Status == "stopped";
        });
    // Wait returns normally for each final state, so this is where "failed" and "stopped" become
    // an error.
    if (s.Status != "ready") throw FailedError("model service", s.Name, s.Status, s.StatusMessage);
    return s;
}

}  // namespace zelk::api
