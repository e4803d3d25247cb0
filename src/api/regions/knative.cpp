/*
 * Installs, upgrades, removes and inspects Knative in a region. A component name picks the
 * endpoint: empty or "all" means the whole of Knative, "serving" and "operator" mean one part, and
 * other names are refused before a request is sent. Changes go through regionOperation and return
 * a RegionOperation, while the reads decode their answer with doObject. The functions share no
 * state, and none of them waits for the work to finish.
 */
#include "api/regions/knative.hpp"

#include "api/decode.hpp"
#include "api/regions/lifecycle.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

namespace {

// Unwraps {"versions":[...]}, so that KnativeVersions can return the plain list.
struct VersionsAnswer {
    std::vector<std::string> Versions;
};
ZELK_RECORD_DEFINE(VersionsAnswer, F("versions", &VersionsAnswer::Versions))

[[noreturn]] void unknownComponent(const std::string& component) {
    // Throwing here is what lets the callers end with this call and no return value. The quotes
    // keep stray spaces in the name visible.
    throw Error("unknown Knative component " + util::quote(component));
}

}  // namespace

// For messages only, so it checks nothing: "", "all" and an unknown name alike give "Knative".
std::string knativeLabel(const std::string& component) {
    if (component == "operator") return "the Knative operator";
    if (component == "serving") return "Knative Serving";
    return "Knative";
}

RegionClusterStatus RegionKnativeStatus(const Client& c, std::stop_token ctx, const std::string& id,
                                        bool force) {
    Request r{.Method = "GET", .Path = regionPath(id) + "/knative-status"};
    if (force) r.Query["force"] = {"1"};
    return doObject<RegionClusterStatus>(c, ctx, r);
}

RegionComponents GetRegionComponents(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<RegionComponents>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/component-status"});
}

// What is sent depends on the component: serving takes the namespace and the version, the operator
// takes the namespace, and the whole install takes neither. Arguments that do not apply are not
// sent.
RegionOperation InstallKnative(const Client& c, std::stop_token ctx, const std::string& id,
                               const std::string& component, const std::string& ns,
                               const std::string& version) {
    const std::string base = regionPath(id);
    if (component.empty() || component == "all")
        return regionOperation(c, ctx, "POST", base + "/install-knative");
    if (component == "serving") {
        std::optional<Json> body;
        // With both values empty the request has no body at all, rather than an empty object.
        if (!ns.empty() || !version.empty()) body = Json(KnativeInstallOptions{.Namespace = ns, .Version = version});
        return regionOperation(c, ctx, "POST", base + "/install-serving", body);
    }
    if (component == "operator") {
        std::optional<Json> body;
        // The double braces matter: a list holding one pair of a string key and a value becomes
        // the object {"namespace": ...}, whereas single braces would make an array.
        if (!ns.empty()) body = Json{{"namespace", ns}};
        return regionOperation(c, ctx, "POST", base + "/install-operator", body);
    }
    unknownComponent(component);
}

// Acts on Serving alone. The version is sent even when it is empty, so a caller has to choose one
// first, for example from KnativeVersions.
RegionOperation UpgradeKnativeServing(const Client& c, std::stop_token ctx, const std::string& id,
                                      const std::string& version) {
    return regionOperation(c, ctx, "POST", regionPath(id) + "/upgrade-serving", Json{{"version", version}});
}

RegionOperation UninstallKnative(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& component, bool removeTraefik) {
    const std::string base = regionPath(id);
    std::optional<Json> body;
    // The key is sent only when it is true; otherwise the request goes out without a body.
    if (removeTraefik) body = Json{{"remove_traefik", true}};
    if (component.empty() || component == "all")
        return regionOperation(c, ctx, "POST", base + "/uninstall-knative", body);
    if (component == "serving") return regionOperation(c, ctx, "POST", base + "/uninstall-serving", body);
    // The operator request takes no body, so removeTraefik has no effect on this branch.
    if (component == "operator") return regionOperation(c, ctx, "POST", base + "/uninstall-operator");
    unknownComponent(component);
}

// Detection is sent as a POST although it returns a result, so it should not be treated as a plain
// read that can be repeated or cached freely.
KnativeDetection DetectKnative(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<KnativeDetection>(c, ctx, {.Method = "POST", .Path = regionPath(id) + "/detect-components"});
}

// The name travels as a query value, not as part of the path; the inner braces are there because a
// query key holds a list of values.
bool RegionNamespaceExists(const Client& c, std::stop_token ctx, const std::string& id,
                           const std::string& name) {
    return doObject<ExistsAnswer>(
               c, ctx,
               {.Method = "GET", .Path = regionPath(id) + "/check-namespace", .Query = {{"name", {name}}}})
        .Exists;
}

std::vector<std::string> KnativeVersions(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<VersionsAnswer>(c, ctx, {.Method = "GET", .Path = regionPath(id) + "/compatible-versions"})
        .Versions;
}

}  // namespace zelk::api
