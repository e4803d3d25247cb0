/*
 * Sends the region requests and turns the answers into records. Calls that return a full region go
 * through regionDetail, which accepts an empty body, while the narrower answers are decoded by
 * doObject. Paths for an existing region are built on regionPath, so the id is escaped in one
 * place. The checks made before a region exists have no id and carry the kubeconfig in the request
 * body instead. No state is kept between calls: the Client and the stop token come from the caller
 * each time.
 */
#include "api/regions/lifecycle.hpp"

#include "api/decode.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Defined outside the unnamed namespace because the header declares this record for use by other
// files too.
ZELK_RECORD_DEFINE(ExistsAnswer, F("exists", &ExistsAnswer::Exists))

namespace {

// The server wraps node lists in an object. PreviewNodes and RegionNodes both decode this wrapper
// and hand back just the list.
struct NodesAnswer {
    std::vector<RegionNode> Nodes;
};
ZELK_RECORD_DEFINE(NodesAnswer, F("nodes", &NodesAnswer::Nodes))

struct StorageClassesAnswer {
    std::vector<StorageClass> StorageClasses;
};
ZELK_RECORD_DEFINE(StorageClassesAnswer, F("storageClasses", &StorageClassesAnswer::StorageClasses))

RegionDetail regionDetail(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    // An empty body gives a default-constructed RegionDetail and skips decodeData, so a create or
    // update that is answered without a record still returns normally. Callers that need the new
    // id must check that it is there.
    if (body.empty()) return {};
    return decodeData<RegionDetail>(body, "region");
}

// The shared body of the checks that run on a kubeconfig; CheckNamespacePreview adds its own key
// to it.
Json kubeconfigBody(const std::string& kubeconfig) { return Json{{"kubeconfig", kubeconfig}}; }

}  // namespace

// Callers append suffixes such as "/nodes" after this call, so the suffix's slash stays a
// separator while the id remains a single segment.
std::string regionPath(const std::string& id) { return "/knative-regions/" + segment(id); }

RegionDetail GetRegionDetail(const Client& c, std::stop_token ctx, const std::string& id) {
    return regionDetail(c, ctx, {.Method = "GET", .Path = regionPath(id)});
}

RegionDetail CreateRegion(const Client& c, std::stop_token ctx, const RegionCreateInput& in) {
    return regionDetail(c, ctx, {.Method = "POST", .Path = "/knative-regions", .Body = Json(in)});
}

RegionDetail UpdateRegion(const Client& c, std::stop_token ctx, const std::string& id,
                          const RegionUpdateInput& in) {
    return regionDetail(c, ctx, {.Method = "PUT", .Path = regionPath(id), .Body = Json(in)});
}

RegionSettingsAnswer UpdateRegionSettings(const Client& c, std::stop_token ctx, const std::string& id,
                                          const std::map<std::string, Json>& settings) {
    // Starting from an object matters for an empty map: the request then carries {} and not null.
    // Each value keeps its own JSON type.
    Json body = Json::object();
    for (const auto& [k, v] : settings) body[k] = v;
    return doObject<RegionSettingsAnswer>(
        c, ctx, {.Method = "PUT", .Path = regionPath(id) + "/settings", .Body = body});
}

void DeleteRegion(const Client& c, std::stop_token ctx, const std::string& id) {
    // No buffer is passed, so the content of the answer is not kept.
    c.do_(ctx, {.Method = "DELETE", .Path = regionPath(id)});
}

std::string RegionKubeconfig(const Client& c, std::stop_token ctx, const std::string& id) {
    // The body is returned undecoded because it may be YAML, which the JSON decoding used by the
    // other calls could not read.
    std::string body;
    c.do_(ctx,
          {.Method = "GET",
           .Path = regionPath(id) + "/kubeconfig",
           .Accept = "application/x-yaml, application/json"},
          &body);
    return body;
}

KubeconfigCheck ValidateKubeconfig(const Client& c, std::stop_token ctx, const std::string& kubeconfig) {
    return doObject<KubeconfigCheck>(
        c, ctx,
        {.Method = "POST", .Path = "/knative-regions/validate-kubeconfig", .Body = kubeconfigBody(kubeconfig)});
}

std::vector<RegionNode> PreviewNodes(const Client& c, std::stop_token ctx, const std::string& kubeconfig) {
    return doObject<NodesAnswer>(
               c, ctx,
               {.Method = "POST", .Path = "/knative-regions/preview-nodes", .Body = kubeconfigBody(kubeconfig)})
        .Nodes;
}

std::vector<StorageClass> PreviewStorageClasses(const Client& c, std::stop_token ctx,
                                                const std::string& kubeconfig) {
    return doObject<StorageClassesAnswer>(c, ctx,
                                          {.Method = "POST",
                                           .Path = "/knative-regions/preview-storage-classes",
                                           .Body = kubeconfigBody(kubeconfig)})
        .StorageClasses;
}

bool CheckNamespacePreview(const Client& c, std::stop_token ctx, const std::string& kubeconfig,
                           const std::string& name) {
    Json body = kubeconfigBody(kubeconfig);
    body["name"] = name;
    return doObject<ExistsAnswer>(
               c, ctx, {.Method = "POST", .Path = "/knative-regions/check-namespace-preview", .Body = body})
        .Exists;
}

std::vector<RegionNode> RegionNodes(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<NodesAnswer>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/nodes"}).Nodes;
}

RegionWorkers SetRegionWorkers(const Client& c, std::stop_token ctx, const std::string& id,
                               const std::vector<std::string>& nodes) {
    return doObject<RegionWorkers>(
        c, ctx, {.Method = "POST", .Path = regionPath(id) + "/workers", .Body = Json{{"nodes", nodes}}});
}

// The body is taken by value and moved into the request; with the header's default argument,
// actions without input pass an empty JsonBody.
RegionOperation regionOperation(const Client& c, std::stop_token ctx, const std::string& method,
                                const std::string& path, JsonBody body) {
    return doObject<RegionOperation>(c, ctx, {.Method = method, .Path = path, .Body = std::move(body)});
}

}  // namespace zelk::api
