/*
 * Reads and changes the model services bound to a project, and reads and sets GPU quotas per
 * region. ProjectModels gets two lists in one answer, parses it once and splits it with
 * memberList. FindModelBinding searches such a list of bindings without a request, and the id of
 * the binding it returns is what UpdateModelBinding and UnbindModel take. The quota calls use
 * paths of their own.
 */
#include "api/models/bindings.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(BindModelInput, F("ai_model_service_id", &BindModelInput::ServiceID),
                   F("alias", &BindModelInput::Alias, OmitEmpty),
                   F("mount_weights", &BindModelInput::MountWeights, OmitEmpty))

ZELK_RECORD_DEFINE(GPUQuotaInfo, F("region_id", &GPUQuotaInfo::RegionID, OmitEmpty), F("quota", &GPUQuotaInfo::Quota),
                   F("used", &GPUQuotaInfo::Used), F("remaining", &GPUQuotaInfo::Remaining))

ZELK_RECORD_DEFINE(TenantGPUQuota, F("tenant_id", &TenantGPUQuota::TenantID),
                   F("region_id", &TenantGPUQuota::RegionID), F("gpu_quota", &TenantGPUQuota::GPUQuota))

namespace {

std::string projectModelsPath(const std::string& projectID) { return "/projects/" + segment(projectID) + "/models"; }

// One member of the answer read as a list answer (bare array or an object with `data`).
template <class T>
std::vector<T> memberList(const Json& doc, const char* key, const std::string& what) {
    // Starts empty and is returned as it is when the answer is not an object, which includes the
    // null left by a blank body.
    std::vector<T> out;
    if (!doc.is_object()) return out;
    auto it = doc.find(key);
    // A missing or null member counts as an empty list, not as a decoding error.
    if (it == doc.end() || it->is_null()) return out;
    // decodeList takes JSON text, so the parsed member is encoded again before it is read.
    return decodeList<T>(util::encodeJSON(*it), what);
}

}  // namespace

std::pair<std::vector<ModelBinding>, std::vector<ModelServiceRef>> ProjectModels(const Client& c, std::stop_token ctx,
                                                                               const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = projectModelsPath(projectID)}, &body);
    Json doc;
    // A body of white space only, such as "\n", is not parsed. The document then stays null and
    // both lists come out empty.
    if (body.find_first_not_of(" \t\r\n") != std::string::npos) {
        try {
            doc = parseJSON<Json>(body);
        } catch (const std::exception&) {
            // Only the label is passed, so this must be called inside the handler, while the parse
            // error is still the current exception.
            rethrowDecode("model bindings");
        }
    }
    auto bindings = memberList<ModelBinding>(doc, "data", "model bindings");
    auto available = memberList<ModelServiceRef>(doc, "available", "available model services");
    return {std::move(bindings), std::move(available)};
}

ModelBinding BindModel(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& serviceID, const std::string& alias, std::optional<bool> mountWeights) {
    // An empty alias and an unset mountWeights are left out of the body; the service id is always
    // written.
    BindModelInput in{.ServiceID = serviceID, .Alias = alias, .MountWeights = mountWeights};
    return doObject<ModelBinding>(c, ctx, {.Method = "POST", .Path = projectModelsPath(projectID), .Body = Json(in)});
}

ModelBinding UpdateModelBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const std::string& bindingID, const std::optional<std::string>& alias,
                                std::optional<bool> mountWeights) {
    // Built by hand so that unset and empty stay apart: an alias of "" is sent as "", while no
    // alias sends no member. With neither argument set the body is {}.
    Json body = Json::object();
    if (alias) body["alias"] = *alias;
    if (mountWeights) body["mount_weights"] = *mountWeights;
    return doObject<ModelBinding>(
        c, ctx,
        {.Method = "PATCH", .Path = projectModelsPath(projectID) + "/" + segment(bindingID), .Body = std::move(body)});
}

void UnbindModel(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& bindingID) {
    c.do_(ctx, {.Method = "DELETE", .Path = projectModelsPath(projectID) + "/" + segment(bindingID)});
}

ModelBinding FindModelBinding(const std::vector<ModelBinding>& list, const std::string& ref) {
    // All the tests run on one binding before the next is looked at. An earlier binding matched by
    // its service's name therefore wins over a later one whose id is the reference. Only the alias
    // is compared without regard to case.
    for (const auto& b : list) {
        // The binding found is removed by its id.
        if (b.ID == ref || EqualFold(b.Alias, ref) || b.AIModelServiceID == ref) return requireID(b, "model binding");
        // The embedded service may be absent, so it is tested before its name and id are read.
        if (b.Service && (b.Service->Name == ref || b.Service->ID == ref)) return requireID(b, "model binding");
    }
    throw NotFoundError("model binding", ref);
}

GPUQuotaInfo GPUQuota(const Client& c, std::stop_token ctx, const std::string& regionID) {
    auto q = doObject<GPUQuotaInfo>(
        c, ctx, {.Method = "GET", .Path = "/models/gpu-quota", .Query = {{"knative_region_id", {regionID}}}});
    q.RegionID = regionID;
    return q;
}

TenantGPUQuota SetTenantGPUQuota(const Client& c, std::stop_token ctx, const std::string& tenantID,
                                 const std::string& regionID, std::optional<int64_t> quota) {
    // The test is for presence, not for value: a quota of 0 is sent as 0, and only a missing one
    // becomes null. The member is in the body either way.
    Json body = {{"gpu_quota", quota ? Json(*quota) : Json(nullptr)}};
    return doObject<TenantGPUQuota>(c, ctx,
                                    {.Method = "PUT",
                                     .Path = "/tenants/" + segment(tenantID) + "/regions/" + segment(regionID) +
                                             "/gpu-quota",
                                     .Body = std::move(body)});
}

}  // namespace zelk::api
