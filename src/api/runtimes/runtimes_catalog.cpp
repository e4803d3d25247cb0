/*
 * Reads the runtime catalog and its manifests, registers and changes runtimes, and follows their
 * image builds. Requests that name one runtime in their path build it with runtimePath, and those
 * wrapped in onRuntime turn a 404 into an error naming that runtime. Several answers are decoded
 * member by member, so that an unexpected shape in a side field does not cost the main data. The
 * record methods answer questions about data already fetched, such as which version is the
 * default, and send nothing. WaitRuntimeBuilds polls RuntimeBuilds until no matching build is
 * running, then returns the builds or throws for a failed one.
 */
#include "api/runtimes/runtimes_catalog.hpp"

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/wait.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Catalog answers use snake_case keys, while the manifest records further down use camelCase:
// CatalogRuntime has runtime_class and RuntimeManifest has runtimeClass. The two formats are
// separate, so keep each key's spelling when copying a field from one record to the other.
ZELK_RECORD_DEFINE(RuntimeVersion, F("version", &RuntimeVersion::Version),
                   F("is_default", &RuntimeVersion::IsDefault),
                   F("eol_at", &RuntimeVersion::EOLAt, OmitEmpty),
                   F("deprecated_at", &RuntimeVersion::DeprecatedAt, OmitEmpty),
                   F("sunset_at", &RuntimeVersion::SunsetAt, OmitEmpty),
                   F("ends_at", &RuntimeVersion::EndsAt, OmitEmpty),
                   F("lifecycle", &RuntimeVersion::Lifecycle, OmitEmpty),
                   F("gpu_required", &RuntimeVersion::GPURequired, OmitEmpty),
                   F("image", &RuntimeVersion::Image, OmitEmpty),
                   F("built", &RuntimeVersion::Built))
ZELK_RECORD_DEFINE(RuntimeHandler, F("file", &RuntimeHandler::File, OmitEmpty),
                   F("function", &RuntimeHandler::Function, OmitEmpty),
                   F("filename", &RuntimeHandler::Filename, OmitEmpty),
                   F("pattern", &RuntimeHandler::Pattern, OmitEmpty))
ZELK_RECORD_DEFINE(RuntimeLifecycle, F("state", &RuntimeLifecycle::State),
                   F("deprecated_at", &RuntimeLifecycle::DeprecatedAt, OmitEmpty),
                   F("sunset_at", &RuntimeLifecycle::SunsetAt, OmitEmpty),
                   F("orphaned_at", &RuntimeLifecycle::OrphanedAt, OmitEmpty),
                   F("replacement", &RuntimeLifecycle::Replacement, OmitEmpty),
                   F("notice", &RuntimeLifecycle::Notice, OmitEmpty))
ZELK_RECORD_DEFINE(CatalogRuntime, F("id", &CatalogRuntime::ID), F("name", &CatalogRuntime::Name),
                   F("description", &CatalogRuntime::Description, OmitEmpty),
                   F("language", &CatalogRuntime::Language, OmitEmpty),
                   F("extensions", &CatalogRuntime::Extensions, OmitEmpty),
                   F("category", &CatalogRuntime::Category, OmitEmpty),
                   F("source", &CatalogRuntime::Source, OmitEmpty),
                   F("run_mode", &CatalogRuntime::RunMode, OmitEmpty),
                   F("compiled", &CatalogRuntime::Compiled),
                   F("triggers", &CatalogRuntime::Triggers, OmitEmpty),
                   F("sandbox", &CatalogRuntime::Sandbox, OmitEmpty),
                   F("runtime_class", &CatalogRuntime::RuntimeClass, OmitEmpty),
                   F("wasm", &CatalogRuntime::Wasm, OmitEmpty),
                   F("handler", &CatalogRuntime::Handler, OmitEmpty),
                   F("dependency_file", &CatalogRuntime::DependencyFile, OmitEmpty),
                   F("versions", &CatalogRuntime::Versions),
                   F("regions", &CatalogRuntime::Regions, OmitEmpty),
                   F("is_enabled", &CatalogRuntime::IsEnabled),
                   F("source_id", &CatalogRuntime::SourceID, OmitEmpty),
                   F("source_name", &CatalogRuntime::SourceName, OmitEmpty),
                   F("source_path", &CatalogRuntime::SourcePath, OmitEmpty),
                   F("managed", &CatalogRuntime::Managed, OmitEmpty),
                   F("lifecycle", &CatalogRuntime::Lifecycle, OmitEmpty),
                   F("tenant_id", &CatalogRuntime::TenantID, OmitEmpty),
                   F("created_by", &CatalogRuntime::CreatedBy, OmitEmpty),
                   F("projects_count", &CatalogRuntime::ProjectsCount),
                   F("updated_at", &CatalogRuntime::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(CatalogAbilities, F("manage", &CatalogAbilities::Manage),
                   F("use_custom", &CatalogAbilities::UseCustom))
ZELK_RECORD_DEFINE(RuntimeCatalog, F("data", &RuntimeCatalog::Data),
                   F("abilities", &RuntimeCatalog::Abilities),
                   F("custom_enabled", &RuntimeCatalog::CustomEnabled))
ZELK_RECORD_DEFINE(ManifestGit, F("url", &ManifestGit::URL), F("ref", &ManifestGit::Ref, OmitEmpty),
                   F("path", &ManifestGit::Path, OmitEmpty),
                   F("dockerfile", &ManifestGit::Dockerfile, OmitEmpty))
ZELK_RECORD_DEFINE(ManifestVersion, F("version", &ManifestVersion::Version),
                   F("image", &ManifestVersion::Image, OmitEmpty),
                   F("dockerfile", &ManifestVersion::Dockerfile, OmitEmpty),
                   F("git", &ManifestVersion::Git, OmitEmpty),
                   F("buildArgs", &ManifestVersion::BuildArgs, OmitEmpty),
                   F("default", &ManifestVersion::Default),
                   F("eol", &ManifestVersion::EOL, OmitEmpty),
                   F("gpu", &ManifestVersion::GPU, OmitEmpty))
ZELK_RECORD_DEFINE(ManifestHandler, F("file", &ManifestHandler::File, OmitEmpty),
                   F("function", &ManifestHandler::Function, OmitEmpty),
                   F("pattern", &ManifestHandler::Pattern, OmitEmpty))
ZELK_RECORD_DEFINE(ManifestTemplate, F("files", &ManifestTemplate::Files))
ZELK_RECORD_DEFINE(ManifestCopy, F("from", &ManifestCopy::From), F("to", &ManifestCopy::To))
ZELK_RECORD_DEFINE(ManifestDeps, F("file", &ManifestDeps::File),
                   F("template", &ManifestDeps::Template, OmitEmpty),
                   F("image", &ManifestDeps::Image, OmitEmpty),
                   F("install", &ManifestDeps::Install), F("copy", &ManifestDeps::Copy, OmitEmpty),
                   F("env", &ManifestDeps::Env, OmitEmpty))
ZELK_RECORD_DEFINE(ManifestRun, F("mode", &ManifestRun::Mode),
                   F("command", &ManifestRun::Command, OmitEmpty),
                   F("schedule", &ManifestRun::Schedule, OmitEmpty),
                   F("input", &ManifestRun::Input, OmitEmpty),
                   F("workers", &ManifestRun::Workers, OmitEmpty),
                   F("env", &ManifestRun::Env, OmitEmpty))
ZELK_RECORD_FIELDS(ManifestBuild, F("image", &ManifestBuild::Image, OmitEmpty),
                   F("command", &ManifestBuild::Command),
                   F("runImage", &ManifestBuild::RunImage, OmitEmpty),
                   F("source", &ManifestBuild::Source, OmitEmpty),
                   F("files", &ManifestBuild::Files, OmitEmpty))

void to_json(Json& j, const ManifestBuild& b) { rec::write(j, b); }
ZELK_RECORD_DEFINE(RuntimeManifest, F("apiVersion", &RuntimeManifest::APIVersion),
                   F("kind", &RuntimeManifest::Kind), F("id", &RuntimeManifest::ID),
                   F("name", &RuntimeManifest::Name),
                   F("description", &RuntimeManifest::Description, OmitEmpty),
                   F("language", &RuntimeManifest::Language, OmitEmpty),
                   F("extensions", &RuntimeManifest::Extensions),
                   F("category", &RuntimeManifest::Category, OmitEmpty),
                   F("versions", &RuntimeManifest::Versions, OmitEmpty),
                   F("handler", &RuntimeManifest::Handler),
                   F("template", &RuntimeManifest::Template),
                   F("dependencies", &RuntimeManifest::Dependencies, OmitEmpty),
                   F("build", &RuntimeManifest::Build, OmitEmpty), F("run", &RuntimeManifest::Run),
                   F("triggers", &RuntimeManifest::Triggers, OmitEmpty),
                   F("sandbox", &RuntimeManifest::Sandbox, OmitEmpty),
                   F("resources", &RuntimeManifest::Resources, OmitEmpty),
                   F("runtimeClass", &RuntimeManifest::RuntimeClass, OmitEmpty))
ZELK_RECORD_DEFINE(RuntimeValidation, F("valid", &RuntimeValidation::Valid),
                   F("manifest", &RuntimeValidation::Manifest, OmitEmpty))
ZELK_RECORD_DEFINE(ManifestProblem, F("path", &ManifestProblem::Path),
                   F("message", &ManifestProblem::Message))
ZELK_RECORD_DEFINE(RuntimeBuild, F("version", &RuntimeBuild::Version),
                   F("knative_region_id", &RuntimeBuild::RegionID),
                   F("region_name", &RuntimeBuild::RegionName, OmitEmpty),
                   F("status", &RuntimeBuild::Status), F("image", &RuntimeBuild::Image, OmitEmpty),
                   F("error", &RuntimeBuild::Error, OmitEmpty),
                   F("updated_at", &RuntimeBuild::UpdatedAt, OmitEmpty))

namespace {

// The id goes through segment, but rest is appended as it stands and must bring its own leading
// slash: "go" with "/builds" gives /runtimes/go/builds.
std::string runtimePath(const std::string& id, const std::string& rest = "") {
    return "/runtimes/" + segment(id) + rest;
}

// Runs a request of one runtime; a 404 becomes the NotFoundError of that runtime.
template <class F>
auto onRuntime(const std::string& id, F&& f) -> decltype(f()) {
    try {
        // Returning the call's result directly also works for callables that return nothing, which
        // is how the request wrappers below use it.
        return f();
    } catch (const std::exception& e) {
        // The new error is thrown with the API error nested inside it, so code that walks the
        // chain can still reach the status and the server's message.
        if (const APIError* a = firstAPIError(e); a && a->StatusCode == 404)
            std::throw_with_nested(NotFoundError("runtime", id));
        throw;
    }
}

// Whether a member is present and, as JSON text, begins with the given character.
const Json* memberShaped(const Json& j, const char* key, Json::value_t type) {
    // Asking a value that is not an object yields null instead of an exception, so callers can
    // pass a whole answer without checking it first.
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    // The JSON type must match exactly. A null member, or a list where an object is wanted, is
    // treated just like a missing one, which makes a single null check enough for the callers.
    if (it == j.end() || it->type() != type) return nullptr;
    // The pointer leads into j, so j has to stay alive and unmodified while it is used.
    return &*it;
}

// The region is sent even when it is empty, while an empty version leaves its key out. Shared by
// the image build and the test deployment, so a new key here reaches both endpoints.
Json buildBody(const std::string& regionID, const std::string& version) {
    Json body = Json::object();
    body["knative_region_id"] = regionID;
    if (!version.empty()) body["version"] = version;
    return body;
}

}  // namespace

// ---- record operations ----

std::string CatalogRuntime::Kind() const {
    // The wasm test comes first, so a custom runtime with a wasm value is "wasm" and not "plugin".
    // A source other than "platform" or "custom", including an empty one, ends up as "built-in".
    if (!Wasm.empty()) return "wasm";
    if (Source == "platform" || Source == "custom") return "plugin";
    return "built-in";
}

// Merges the state of the runtime with that of one version into a single word, the more serious
// one winning. v may be null, in which case the runtime's state decides alone.
std::string CatalogRuntime::State(const RuntimeVersion* v) const {
    std::string rt = Lifecycle ? Lifecycle->State : "";
    std::string ver = v ? v->Lifecycle : "";
    // Comes before the version checks, so an orphaned runtime is reported as such even when the
    // version is at "eol".
    if (rt == "orphaned") return "orphaned";
    // A version that has ended outranks the runtime's own sunset: runtime "sunset" with version
    // "eol" gives "eol", but runtime "sunset" with version "deprecated" falls to the next line and
    // gives "sunset".
    if (ver == "eol" || ver == "sunset") return ver;
    if (rt == "sunset") return "sunset";
    // Either side is enough here, so a version with a milder state of its own cannot hide a
    // deprecated runtime.
    if (rt == "deprecated" || ver == "deprecated") return "deprecated";
    // None of the ranked states applied. The version's word is preferred, and the runtime's is
    // used if the version has none; with both empty the result is an empty text.
    if (ver.empty()) return rt;
    return ver;
}

// Without a flagged version the last one in the list is taken, so the order of Versions matters.
// Null means that there are no versions. The pointer refers into this object and must not outlive
// it or a change to Versions.
const RuntimeVersion* CatalogRuntime::DefaultVersion() const {
    for (const auto& v : Versions)
        if (v.IsDefault) return &v;
    return Versions.empty() ? nullptr : &Versions.back();
}

// An empty text asks for the default, but an unknown version gives null and does not fall back to
// it, so a mistyped version is noticed. The comparison is exact, including case.
const RuntimeVersion* CatalogRuntime::FindVersion(const std::string& version) const {
    if (version.empty()) return DefaultVersion();
    for (const auto& v : Versions)
        if (v.Version == version) return &v;
    return nullptr;
}

// A manifest without a handler file falls back to "main"; if Extension() returns "py", the name is
// "main.py". The dot is added here, so the extension has to come without one.
std::string RuntimeManifest::DefaultFilename() const {
    return (Handler.File.empty() ? "main" : Handler.File) + "." + Extension();
}

// Follows the same rules as the catalog's FindVersion and DefaultVersion, applied to the
// manifest's own version list: empty means flagged or else last, and unknown means null.
const ManifestVersion* RuntimeManifest::Version(const std::string& version) const {
    if (version.empty()) {
        for (const auto& v : Versions)
            if (v.Default) return &v;
        return Versions.empty() ? nullptr : &Versions.back();
    }
    for (const auto& v : Versions)
        if (v.Version == version) return &v;
    return nullptr;
}

// The run modes "exec" and "persistent" need a wrapper whatever the trigger. Under other run modes
// just the schedule trigger can need one, and then only if the manifest sets its schedule to
// "invoke".
bool RuntimeManifest::NeedsWrapper(const std::string& mode) const {
    if (Run.Mode == "exec" || Run.Mode == "persistent") return true;
    return mode == "schedule" && Run.Schedule == "invoke";
}

bool RuntimeManifest::UsesWrapper() const {
    // A manifest that lists no triggers is judged as if it had these three. With schedule "invoke"
    // and a run mode such as "http", an empty list therefore gives true through "schedule", while
    // a list holding just "http" gives false.
    static const std::vector<std::string> defaults{"http", "schedule", "queue"};
    for (const auto& t : Triggers.empty() ? defaults : Triggers)
        if (NeedsWrapper(t)) return true;
    return false;
}

// ---- decoders ----

void from_json(const Json& j, ManifestBuildFile& f) {
    // Clears what an earlier decode left behind, so a reused object cannot mix a plain content
    // with per-mode ones.
    f = ManifestBuildFile{};
    // A bare string is one content without a split by mode; PerMode stays at its default, and
    // to_json relies on that flag to write the same form back.
    if (j.is_string()) {
        f.Content = j.get<std::string>();
        return;
    }
    if (!j.is_object())
        throw rec::typeError("object", j);
    // A missing or null mode keeps its default value and is not an error. Other keys of the object
    // are ignored.
    if (auto it = j.find("http"); it != j.end() && !it->is_null()) it->get_to(f.HTTP);
    if (auto it = j.find("schedule"); it != j.end() && !it->is_null()) it->get_to(f.Schedule);
    // Set for any object, even {}, because it records the form that was read and not whether a
    // mode had content.
    f.PerMode = true;
}

void to_json(Json& j, const ManifestBuildFile& f) {
    // The flag picks the form, not the contents. A per-mode file is written with both keys, so one
    // read with "http" alone gains a "schedule" key.
    if (!f.PerMode) {
        j = f.Content;
        return;
    }
    j = Json::object();
    j["http"] = f.HTTP;
    j["schedule"] = f.Schedule;
}

// Handwritten so that "files" is tolerated in other shapes: an empty map that arrives as [] would
// otherwise have to decode as a map.
void from_json(const Json& j, ManifestBuild& b) {
    if (!j.is_object()) {
        rec::read(j, b);
        return;
    }
    // j is const, so "files" is removed from a copy. The generic reader then sees the remaining
    // keys, and its own checks still apply to them.
    Json plain = j;
    plain.erase("files");
    rec::read(plain, b);
    // Only an object is read; a list, a null or a missing member is passed over without an error.
    if (const Json* files = memberShaped(j, "files", Json::value_t::object)) files->get_to(b.Files);
}

// The answer is flat: the runtime's fields share one object with manifest, manifest_source and
// files. The same value is therefore decoded once as the runtime and then searched for the extra
// members.
void from_json(const Json& j, RuntimeDetail& d) {
    if (!j.is_object()) {
        rec::read(j, d.Runtime);
        return;
    }
    j.get_to(d.Runtime);
    if (const Json* m = memberShaped(j, "manifest", Json::value_t::object)) {
        // Decoded into a local first, so an exception halfway through cannot leave a partly filled
        // manifest in d.
        RuntimeManifest manifest;
        m->get_to(manifest);
        d.Manifest = std::move(manifest);
    }
    if (auto it = j.find("manifest_source"); it != j.end() && !it->is_null())
        it->get_to(d.ManifestSource);
    if (auto it = j.find("files"); it != j.end()) it->get_to(d.Files);
}

void to_json(Json& j, const RuntimeDetail& d) {
    // This assignment replaces the whole value, so it must come before the extra keys are added.
    // The files key is written even if there are none, while an absent manifest or empty source
    // text is left out.
    j = Json(d.Runtime);
    if (d.Manifest) j["manifest"] = *d.Manifest;
    if (!d.ManifestSource.empty()) j["manifest_source"] = d.ManifestSource;
    j["files"] = d.Files;
}

// Collects the problems a rejected manifest was answered with, as path and message pairs. Errors
// other than a 422 give an empty list, so a caller can try this on any exception and report it
// normally when nothing comes back.
std::vector<ManifestProblem> ManifestProblems(const std::exception& e) {
    std::vector<ManifestProblem> out;
    const APIError* a = firstAPIError(e);
    if (!a || a->StatusCode != 422) return out;
    for (const auto& [field, messages] : a->Errors) {
        for (const auto& msg : messages) {
            // Under the field "manifest", a message may carry its own location in front:
            // "/versions/0/image: is required" becomes path "/versions/0/image" and message "is
            // required". The split is at the first ": ", and the leading slash is demanded so that
            // ordinary prose with a colon stays whole. Messages of other fields keep the field
            // name as their path.
            auto sep = msg.find(": ");
            if (field == "manifest" && sep != std::string::npos && sep > 0 && msg[0] == '/')
                out.push_back({msg.substr(0, sep), msg.substr(sep + 2)});
            else
                out.push_back({field, msg});
        }
    }
    // A 422 without messages per field still yields one problem, placed at the root, so the
    // server's explanation is not lost.
    if (out.empty() && !a->Message.empty()) out.push_back({"/", a->Message});
    return out;
}

// ---- operations ----

RuntimeCatalog RuntimeCatalogFiltered(const Client& c, std::stop_token ctx, bool all,
                                      const std::string& regionID) {
    // Both filters are sent only if set, so the plain listing carries no query at all.
    Request r{.Method = "GET", .Path = "/runtimes"};
    if (all) r.Query["all"] = {"1"};
    if (!regionID.empty()) r.Query["region"] = {regionID};
    Json doc;
    try {
        c.do_(ctx, r, &doc);
    } catch (const std::exception& e) {
        // The path names no runtime, so a missing endpoint is reported as an unsupported feature
        // and not as a runtime that was not found. The original error stays nested inside.
        if (isMissingEndpoint(e)) std::throw_with_nested(SentinelError(ErrNotSupported));
        throw;
    }
    RuntimeCatalog cat;
    // The runtimes are the point of the call: entries that cannot be decoded raise an error. If
    // "data" is missing or is not a list, the catalog simply stays empty.
    if (const Json* data = memberShaped(doc, "data", Json::value_t::array)) {
        try {
            data->get_to(cat.Data);
        } catch (const std::exception&) {
            rethrowDecode("runtimes");
        }
    }
    if (const Json* ab = memberShaped(doc, "abilities", Json::value_t::object)) {
        try {
            ab->get_to(cat.Abilities);
        } catch (const std::exception&) {
            // Abilities are secondary, so a value that cannot be read falls back to the defaults.
            // The reset also discards fields that were filled before the exception.
            cat.Abilities = {};
        }
    }
    if (doc.is_object()) {
        // Requires a real boolean; a 1 or "true" leaves the default in place instead of throwing.
        if (auto it = doc.find("custom_enabled"); it != doc.end() && it->is_boolean())
            cat.CustomEnabled = it->get<bool>();
    }
    return cat;
}

std::vector<CatalogRuntime> ListRuntimes(const Client& c, std::stop_token ctx) {
    // Drops the abilities and the custom_enabled flag; callers that need them have to use
    // RuntimeCatalogFiltered.
    return RuntimeCatalogFiltered(c, ctx, false, "").Data;
}

RuntimeDetail GetRuntime(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    // The lambda fills body by reference, and decoding happens afterwards, outside the translation
    // of 404 errors.
    onRuntime(id, [&] { c.do_(ctx, {.Method = "GET", .Path = runtimePath(id)}, &body); });
    return decodeData<RuntimeDetail>(body, "runtime");
}

std::map<std::string, std::string> RuntimeTemplate(const Client& c, std::stop_token ctx,
                                                   const std::string& id,
                                                   const std::string& serviceType,
                                                   const std::string& handler) {
    // The empty version keeps the version parameter out of the query.
    return RuntimeVersionTemplate(c, ctx, id, "", serviceType, handler);
}

std::map<std::string, std::string> RuntimeVersionTemplate(const Client& c, std::stop_token ctx,
                                                          const std::string& id,
                                                          const std::string& version,
                                                          const std::string& serviceType,
                                                          const std::string& handler) {
    Request r{.Method = "GET", .Path = runtimePath(id, "/template")};
    if (!serviceType.empty()) r.Query["service_type"] = {serviceType};
    if (!handler.empty()) r.Query["handler"] = {handler};
    if (!version.empty()) r.Query["version"] = {version};
    Json doc;
    c.do_(ctx, r, &doc);
    // decodeFileMap takes JSON text, so the member is serialized again. The text stays empty when
    // the answer has no "files", and what that yields is decided there.
    std::string files;
    if (doc.is_object())
        if (auto it = doc.find("files"); it != doc.end()) files = it->dump();
    return decodeFileMap(files);
}

RuntimeValidation ValidateRuntime(const Client& c, std::stop_token ctx, const std::string& manifest,
                                  const std::optional<std::map<std::string, std::string>>& files) {
    Json body = Json::object();
    // The manifest is sent as one JSON string holding the document's text; it is not parsed on
    // this side.
    body["manifest"] = manifest;
    // No value leaves the key out, while a present but empty map is sent as {}.
    if (files) body["files"] = *files;
    Json doc;
    c.do_(ctx, {.Method = "POST", .Path = "/runtimes/validate", .Body = body}, &doc);
    RuntimeValidation v;
    // An answer that is not an object gives the default result instead of an exception. The same
    // holds for a "valid" that is not a boolean, so callers cannot tell either case from a plain
    // answer with that default.
    if (!doc.is_object()) return v;
    if (auto it = doc.find("valid"); it != doc.end() && it->is_boolean()) v.Valid = it->get<bool>();
    if (const Json* m = memberShaped(doc, "manifest", Json::value_t::object)) {
        try {
            v.Manifest = m->get<RuntimeManifest>();
        } catch (const std::exception&) {
            // a manifest the client cannot read is left out
        }
    }
    return v;
}

// Register and update share this body. Each member is written only if it is set, which lets an
// update name a single field and leave the rest out.
Json runtimeInputBody(const RuntimeInput& in) {
    Json body = Json::object();
    if (in.Manifest) body["manifest"] = *in.Manifest;
    if (in.Files) body["files"] = *in.Files;
    // AllRegions wins over a list given at the same time: with Regions holding "eu" and AllRegions
    // true, null is sent. Leaving out both keeps the key out of the body, which differs from
    // sending null.
    if (in.AllRegions) body["regions"] = nullptr;
    else if (in.Regions) body["regions"] = *in.Regions;
    if (in.IsEnabled) body["is_enabled"] = *in.IsEnabled;
    return body;
}

RuntimeDetail RegisterRuntime(const Client& c, std::stop_token ctx, const RuntimeInput& in) {
    std::string body;
    // No runtime exists yet for a 404 to name, so this request goes out without onRuntime.
    c.do_(ctx, {.Method = "POST", .Path = "/runtimes", .Body = runtimeInputBody(in)}, &body);
    return decodeData<RuntimeDetail>(body, "runtime");
}

RuntimeDetail UpdateRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                            const RuntimeInput& in) {
    std::string body;
    onRuntime(id, [&] {
        // The body is built inside the lambda, at the moment of the request; in is captured by
        // reference and outlives the call.
        c.do_(ctx, {.Method = "PUT", .Path = runtimePath(id), .Body = runtimeInputBody(in)}, &body);
    });
    return decodeData<RuntimeDetail>(body, "runtime");
}

void DeleteRuntime(const Client& c, std::stop_token ctx, const std::string& id) {
    onRuntime(id, [&] { c.do_(ctx, {.Method = "DELETE", .Path = runtimePath(id)}); });
}

std::vector<RuntimeBuild> RuntimeBuilds(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    onRuntime(id, [&] { c.do_(ctx, {.Method = "GET", .Path = runtimePath(id, "/builds")}, &body); });
    return decodeList<RuntimeBuild>(body, "runtime builds");
}

std::vector<RuntimeBuild> BuildRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                                       const std::string& regionID, const std::string& version) {
    std::string body;
    onRuntime(id, [&] {
        c.do_(ctx,
              {.Method = "POST", .Path = runtimePath(id, "/builds"), .Body = buildBody(regionID, version)},
              &body);
    });
    // The answer is a list, as for RuntimeBuilds, so both can be shown in the same way.
    return decodeList<RuntimeBuild>(body, "runtime builds");
}

std::vector<RuntimeBuild> WaitRuntimeBuilds(const Client& c, std::stop_token ctx,
                                            const std::string& id, const std::string& regionID,
                                            const std::string& version, const WaitOptions& o,
                                            std::optional<std::vector<RuntimeBuild>>* last) {
    // The 15 minutes apply when the wait options set no timeout of their own.
    const WaitSpec spec{.What = "the runtime image build of " + id,
                        .DefaultTimeout = std::chrono::minutes(15),
                        .ProgressEveryPoll = true};
    // The builds of the region and version asked for, in the answer's order.
    auto fetch = [&](std::stop_token t) {
        std::vector<RuntimeBuild> all;
        try {
            // Uses the token handed to the fetch, not the outer ctx, so that a stop of this poll
            // reaches the request.
            all = RuntimeBuilds(c, t, id);
        } catch (...) {
            // A poll cut short by the limit keeps the builds of the poll before it.
            if (last && !t.stop_requested()) last->reset();
            throw;
        }
        // An empty region or version does not filter: region "r1" with an empty version keeps all
        // versions built in r1. Filtering here means that check and last see no foreign builds,
        // and another region's failure cannot end this wait.
        std::erase_if(all, [&](const RuntimeBuild& b) {
            return (!regionID.empty() && b.RegionID != regionID) || (!version.empty() && b.Version != version);
        });
        return all;
    };
    auto check = [&](const std::vector<RuntimeBuild>& kept, std::string& progress) {
        // Stored before the builds are judged, so the caller has the latest list even when the
        // check throws or the wait runs out.
        if (last) *last = kept;
        // Running builds are looked at before failed ones. If 3.11 has failed while 3.12 is
        // building, the progress reads "3.12 building" and the wait goes on; the failure of 3.11
        // is reported once nothing is running. With several running, the last in the list supplies
        // the text.
        for (const auto& b : kept)
            if (b.Status == "pending" || b.Status == "building") progress = b.Version + " " + b.Status;
        // The text doubles as the sign that something is still running, so this test relies on
        // progress being empty when the check starts.
        if (!progress.empty()) return false;
        for (const auto& b : kept) {
            if (b.Status != "failed") continue;
            // The first failed build in the answer's order is the one reported, for example as
            // "python 3.11 in Frankfurt"; the region is added only if the build carries its name.
            std::string ref = id + " " + b.Version;
            if (!b.RegionName.empty()) ref += " in " + b.RegionName;
            throw FailedError("runtime image build", ref, b.Status, b.Error);
        }
        // A status other than pending, building or failed counts as finished. An empty list also
        // gets here, so a wait that matches no build ends at once with an empty result.
        return true;
    };
    return Wait<std::vector<RuntimeBuild>>(ctx, o, spec, fetch, check);
}

Project TestDeployRuntime(const Client& c, std::stop_token ctx, const std::string& id,
                          const std::string& regionID, const std::string& version) {
    std::string body;
    onRuntime(id, [&] {
        c.do_(ctx,
              {.Method = "POST", .Path = runtimePath(id, "/test-deploy"),
               .Body = buildBody(regionID, version)},
              &body);
    });
    // The answer describes a project and not a runtime, unlike the other calls here, although a
    // 404 is still reported as the runtime not being found.
    return decodeData<Project>(body, "project");
}

}  // namespace zelk::api
