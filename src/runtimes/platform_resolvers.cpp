/*
 * Answers which runtimes and versions the platform offers, and turns an id and version into a
 * Spec. API works from the executor images and Catalog from the runtime catalog; each fetches its
 * list on first use and then answers List and Resolve from the kept copy. Catalog::Resolve takes
 * one of two paths: an id found in Specs() starts from specFor, any other is built by pluginSpec
 * from a manifest fetched with a second request. ClientSource passes these requests on to the API
 * client.
 */
#include "runtimes/platform_resolvers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::runtimes {

// Files is not among the fields listed here.
ZELK_RECORD_DEFINE(Plugin, F("runtime", &Plugin::Runtime), F("manifest", &Plugin::Manifest),
                   F("version", &Plugin::Version))

// ---- the API client as the resolvers' source ----

std::vector<api::ExecutorImage> ClientSource::ExecutorImages(std::stop_token ctx) {
    // client_ is dereferenced unchecked, here and in the two methods below, so a ClientSource must
    // be built with a non-null client.
    return api::ExecutorImages(*client_, ctx);
}

std::vector<api::CatalogRuntime> ClientSource::ListRuntimes(std::stop_token ctx) {
    return api::ListRuntimes(*client_, ctx);
}

api::RuntimeDetail ClientSource::GetRuntime(std::stop_token ctx, const std::string& id) {
    return api::GetRuntime(*client_, ctx, id);
}

// The base class is initialised before Runtime, so the message reads rt.ID and rt.Wasm before rt
// is moved from.
WasmError::WasmError(api::CatalogRuntime rt)
    : Error(fmt::format("{} is a WebAssembly runtime: its functions run as components on the {} shim of "
                        "the region; run them on the platform with `zelk deploy` (zelk dev runs "
                        "container runtimes)",
                        rt.ID, rt.Wasm)),
      Runtime(std::move(rt)) {}

namespace {

std::string notAvailable(const std::string& id, const std::string& version,
                         const std::vector<std::string>& available) {
    return fmt::format("{} {} is not available (available: {})", id, version, fmt::join(available, ", "));
}

}  // namespace

// ---- executor images ----

const std::vector<api::ExecutorImage>& API::images(std::stop_token ctx) {
    // If the request throws, images_ stays empty and the next call asks again. The returned
    // reference points into this member, not into a copy.
    if (images_.empty()) images_ = Client->ExecutorImages(ctx);
    return images_;
}

std::vector<Info> API::List(std::stop_token ctx) {
    std::vector<Info> out;
    for (const auto& img : images(ctx)) {
        Info i;
        i.ID = img.Runtime;
        i.Version = img.Version;
        i.Default = img.IsDefault;
        i.EOL = img.EOLAt;
        i.Image = ImageFor(img.Runtime, img.Version);
        i.Kind = "built-in";
        i.Source = "builtin";
        i.RunMode = "http";
        out.push_back(std::move(i));
    }
    // Stability keeps the versions of one runtime in the order the platform sent them.
    std::stable_sort(out.begin(), out.end(), [](const Info& a, const Info& b) { return a.ID < b.ID; });
    return out;
}

Spec API::Resolve(std::stop_token ctx, const std::string& id, const std::string& version) {
    std::vector<std::string> versions;
    std::string chosen = version;
    for (const auto& img : images(ctx)) {
        if (img.Runtime != id) continue;
        versions.push_back(img.Version);
        // Only an unset version looks for a default, and the first image flagged as one wins.
        if (version.empty() && chosen.empty() && img.IsDefault) chosen = img.Version;
    }
    if (versions.empty()) throw Error(fmt::format("the platform offers no {} runtime", id));
    // With no default flagged, the last listed version is taken: of 18, 20 and 22 that is 22.
    if (chosen.empty()) chosen = versions.back();
    // Only a version the caller asked for can fail here, since a chosen one comes from the list
    // itself.
    if (std::find(versions.begin(), versions.end(), chosen) == versions.end())
        throw Error(notAvailable(id, chosen, versions));
    return specFor(id, chosen);
}

// ---- catalog ----

const std::vector<api::CatalogRuntime>& Catalog::runtimes(std::stop_token ctx) {
    if (!loaded_) {
        list_ = Client->ListRuntimes(ctx);
        // Set after the fetch has returned, so that an exception leaves it false and the next call
        // tries again.
        loaded_ = true;
    }
    return list_;
}

api::CatalogRuntime Catalog::Find(std::stop_token ctx, const std::string& id) {
    const auto& list = runtimes(ctx);
    for (const auto& rt : list)
        if (rt.ID == id) return rt;
    std::vector<std::string> ids;
    // The ids are sorted in a list of their own, which leaves the order of the kept catalog alone.
    for (const auto& rt : list) ids.push_back(rt.ID);
    std::sort(ids.begin(), ids.end());
    throw Error(fmt::format("the platform offers no runtime {} (available: {})", util::quote(id),
                            fmt::join(ids, ", ")));
}

std::vector<Info> Catalog::List(std::stop_token ctx) { return CatalogInfos(runtimes(ctx)); }

Spec Catalog::Resolve(std::stop_token ctx, const std::string& id, const std::string& version) {
    // Find returns a copy and v points into its Versions, so rt has to live as long as v is used.
    api::CatalogRuntime rt = Find(ctx, id);
    const api::RuntimeVersion* v = nullptr;
    if (!version.empty()) {
        for (const auto& cand : rt.Versions)
            if (cand.Version == version) {
                v = &cand;
                break;
            }
    } else {
        v = rt.DefaultVersion();
    }
    // Null means that the asked version is not listed, or that none was asked and DefaultVersion
    // gave none.
    if (!v) {
        std::vector<std::string> available;
        for (const auto& cand : rt.Versions) available.push_back(cand.Version);
        throw Error(notAvailable(id, version, available));
    }
    // Checked after the version, so an unknown version is reported first, and before Specs(), so a
    // WebAssembly runtime never gets a Spec here.
    if (!rt.Wasm.empty()) throw WasmError(rt);
    if (!Specs().count(id)) return pluginSpec(ctx, rt, *v);

    Spec s = specFor(id, v->Version);
    // The catalog's own images count only under the platform's registry; a registry of the
    // user's choosing keeps the names made under it.
    if (!v->Image.empty() && !registryOverridden()) {
        s.Image = v->Image;
        // The builder image follows the catalog only where specFor set one; php keeps the one from
        // specFor.
        if (!s.BuilderImage.empty() && id != "php") s.BuilderImage = v->Image;
    }
    return s;
}

Spec Catalog::pluginSpec(std::stop_token ctx, const api::CatalogRuntime& rt, const api::RuntimeVersion& v) {
    // Client is known only as a CatalogLister. The cast finds out whether the same object can also
    // fetch one runtime, as ClientSource can; a source that only lists ends in the error below.
    auto* getter = dynamic_cast<RuntimeGetter*>(Client.get());
    if (!getter)
        throw Error(fmt::format("{} is a runtime plugin; its manifest is read from the platform (GET /runtimes/{})",
                                rt.ID, rt.ID));
    api::RuntimeDetail d = getter->GetRuntime(ctx, rt.ID);
    if (!d.Manifest) throw Error(fmt::format("the platform sent no manifest for the runtime plugin {}", rt.ID));
    // mv points into d.Manifest, so d must outlive its use; the Plugin below gets copies.
    const api::ManifestVersion* mv = d.Manifest->Version(v.Version);
    if (!mv) throw Error(fmt::format("the manifest of {} has no version {}", rt.ID, v.Version));

    Spec s;
    s.ID = rt.ID;
    s.Version = v.Version;
    // The catalog's image goes first, and the manifest's fills in when that is empty.
    s.Image = !v.Image.empty() ? v.Image : mv->Image;
    s.Extension = d.Manifest->Extension();
    s.CodeDir = "/app/code";
    s.Workdir = "/app";
    s.Port = 8080;
    // The mere presence of a build section in the manifest marks the runtime as compiled.
    s.Compiled = d.Manifest->Build.has_value();
    if (d.Manifest->Dependencies) s.DependencyFile = d.Manifest->Dependencies->File;
    auto p = std::make_shared<Plugin>();
    p->Runtime = d.Runtime;
    p->Manifest = *d.Manifest;
    p->Version = *mv;
    p->Files.insert(d.Files.begin(), d.Files.end());
    s.Plugin = std::move(p);
    return s;
}

std::vector<Info> CatalogInfos(const std::vector<api::CatalogRuntime>& list) {
    std::vector<Info> out;
    for (const auto& rt : list) {
        bool builtin = Specs().count(rt.ID) > 0;
        // A runtime without versions adds no entry to the result.
        for (const auto& v : rt.Versions) {
            Info i;
            i.ID = rt.ID;
            i.Version = v.Version;
            i.Default = v.IsDefault;
            i.EOL = v.EOLAt;
            i.Sunset = v.SunsetAt;
            i.Image = v.Image.empty() ? "(built in the region)" : v.Image;
            // A runtime from the "custom" source counts as a plugin even when its id is in
            // Specs().
            i.Plugin = !builtin || rt.Source == "custom";
            i.Kind = rt.Kind();
            i.Source = rt.Source;
            i.RunMode = rt.RunMode;
            i.Wasm = rt.Wasm;
            i.SourceName = rt.SourceName;
            i.State = rt.State(&v);
            out.push_back(std::move(i));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Info& a, const Info& b) { return a.ID < b.ID; });
    return out;
}

}  // namespace zelk::runtimes
