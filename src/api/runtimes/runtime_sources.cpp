/*
 * Turns runtime source input into JSON, sends it to the server and reads the answers back into
 * records. RuntimeSourceInput::body builds the payload that create, update and test share, so a
 * change to its null rules reaches all three. Apart from the listing and the deletion, the
 * requests go through sendFor, which also decides what a 404 means. FindRuntimeSource resolves a
 * typed reference by fetching the listing and picking from it; the calls that act on one source
 * take the id it yields. Nothing is cached here, so each lookup costs a request.
 */
#include "api/runtimes/runtime_sources.hpp"

#include <algorithm>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

// Each F pairs a JSON key with the member that holds it, and the two need not match:
// RuntimeSourceList keeps the array under "data" in Sources. The keys are the wire format, so a
// member can be renamed freely but a key cannot.
ZELK_RECORD_DEFINE(RuntimeSourceCredentials, F("git", &RuntimeSourceCredentials::Git, OmitEmpty),
                   F("git_username", &RuntimeSourceCredentials::GitUsername, OmitEmpty),
                   F("git_token_hint", &RuntimeSourceCredentials::GitTokenHint, OmitEmpty),
                   F("ssh_key_set", &RuntimeSourceCredentials::SSHKeySet),
                   F("known_hosts_set", &RuntimeSourceCredentials::KnownHostsSet),
                   F("registry_username", &RuntimeSourceCredentials::RegistryUsername, OmitEmpty),
                   F("registry_password_set", &RuntimeSourceCredentials::RegistryPasswordSet))

ZELK_RECORD_DEFINE(RuntimeSourceProblem, F("file", &RuntimeSourceProblem::File, OmitEmpty),
                   F("runtime", &RuntimeSourceProblem::Runtime, OmitEmpty), F("path", &RuntimeSourceProblem::Path),
                   F("message", &RuntimeSourceProblem::Message))

ZELK_RECORD_DEFINE(RuntimeSource, F("id", &RuntimeSource::ID), F("name", &RuntimeSource::Name),
                   F("kind", &RuntimeSource::Kind), F("scope", &RuntimeSource::Scope),
                   F("tenant_id", &RuntimeSource::TenantID, OmitEmpty), F("is_default", &RuntimeSource::IsDefault),
                   F("url", &RuntimeSource::URL), F("ref", &RuntimeSource::Ref, OmitEmpty),
                   F("path", &RuntimeSource::Path, OmitEmpty),
                   F("public_key", &RuntimeSource::PublicKey, OmitEmpty),
                   F("patch_feed", &RuntimeSource::PatchFeed, OmitEmpty),
                   F("registry_host", &RuntimeSource::RegistryHost, OmitEmpty),
                   F("credentials", &RuntimeSource::Credentials), F("is_enabled", &RuntimeSource::IsEnabled),
                   F("interval_minutes", &RuntimeSource::IntervalMinutes), F("status", &RuntimeSource::Status),
                   F("error", &RuntimeSource::Error, OmitEmpty), F("problems", &RuntimeSource::Problems),
                   F("revision", &RuntimeSource::Revision, OmitEmpty),
                   F("signature_verified", &RuntimeSource::SignatureVerified),
                   F("runtimes_count", &RuntimeSource::RuntimesCount),
                   F("checked_at", &RuntimeSource::CheckedAt, OmitEmpty),
                   F("synced_at", &RuntimeSource::SyncedAt, OmitEmpty),
                   F("next_check_at", &RuntimeSource::NextCheckAt, OmitEmpty),
                   F("created_by", &RuntimeSource::CreatedBy, OmitEmpty),
                   F("created_at", &RuntimeSource::CreatedAt, OmitEmpty),
                   F("updated_at", &RuntimeSource::UpdatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(RuntimeSourceCatalogOrigin, F("mode", &RuntimeSourceCatalogOrigin::Mode),
                   F("runtimes", &RuntimeSourceCatalogOrigin::Runtimes))

ZELK_RECORD_DEFINE(RuntimeSourceAbilities, F("manage", &RuntimeSourceAbilities::Manage),
                   F("organization", &RuntimeSourceAbilities::Organization))

ZELK_RECORD_DEFINE(RuntimeSourceList, F("data", &RuntimeSourceList::Sources), F("catalog", &RuntimeSourceList::Catalog),
                   F("abilities", &RuntimeSourceList::Abilities),
                   F("custom_enabled", &RuntimeSourceList::CustomEnabled))

ZELK_RECORD_DEFINE(RuntimeSourcePatchFeed, F("reference", &RuntimeSourcePatchFeed::Reference),
                   F("enabled", &RuntimeSourcePatchFeed::Enabled), F("status", &RuntimeSourcePatchFeed::Status),
                   F("error", &RuntimeSourcePatchFeed::Error, OmitEmpty),
                   F("signature_verified", &RuntimeSourcePatchFeed::SignatureVerified),
                   F("generated_at", &RuntimeSourcePatchFeed::GeneratedAt, OmitEmpty),
                   F("checked_at", &RuntimeSourcePatchFeed::CheckedAt, OmitEmpty),
                   F("fetched_at", &RuntimeSourcePatchFeed::FetchedAt, OmitEmpty))

ZELK_RECORD_DEFINE(RuntimeSourceDetail, F("source", &RuntimeSourceDetail::Source),
                   F("runtimes", &RuntimeSourceDetail::Runtimes), F("patches", &RuntimeSourceDetail::Patches),
                   F("patch_feed", &RuntimeSourceDetail::PatchFeed))

ZELK_RECORD_DEFINE(RuntimeSourceEntry, F("id", &RuntimeSourceEntry::ID, OmitEmpty),
                   F("path", &RuntimeSourceEntry::Path), F("valid", &RuntimeSourceEntry::Valid))

ZELK_RECORD_DEFINE(RuntimeSourceTest, F("ok", &RuntimeSourceTest::OK), F("status", &RuntimeSourceTest::Status),
                   F("error", &RuntimeSourceTest::Error, OmitEmpty),
                   F("revision", &RuntimeSourceTest::Revision, OmitEmpty),
                   F("signature_verified", &RuntimeSourceTest::SignatureVerified),
                   F("runtimes", &RuntimeSourceTest::Runtimes), F("problems", &RuntimeSourceTest::Problems))

ZELK_RECORD_DEFINE(BuiltinCatalogRuntime, F("id", &BuiltinCatalogRuntime::ID), F("name", &BuiltinCatalogRuntime::Name),
                   F("offered", &BuiltinCatalogRuntime::Offered), F("in_bundle", &BuiltinCatalogRuntime::InBundle))

ZELK_RECORD_DEFINE(BuiltinCatalog, F("mode", &BuiltinCatalog::Mode), F("source", &BuiltinCatalog::Source),
                   F("bundle", &BuiltinCatalog::Bundle), F("builtin_runtimes", &BuiltinCatalog::BuiltinRuntimes),
                   F("saved", &BuiltinCatalog::Saved), F("runtimes", &BuiltinCatalog::Runtimes))

// ---- input ----

Json RuntimeSourceInput::body() const {
    // Starting from an object makes an input with no fields serialize as {} instead of null.
    Json b = Json::object();
    // Name, kind and url keep an empty text as "", because null would ask for the removal of a
    // value. With Name "edge" and Ref "" the result is {"name":"edge","ref":null}.
    auto asIs = [&](const char* key, const std::optional<std::string>& v) {
        if (v) b[key] = *v;
    };
    // A present empty text asks the server to remove the stored value.
    auto orNull = [&](const char* key, const std::optional<std::string>& v) {
        // An absent optional writes no key at all, which is what separates "leave it" from "remove
        // it".
        if (!v) return;
        if (v->empty()) b[key] = nullptr;
        else b[key] = *v;
    };
    asIs("name", Name);
    asIs("kind", Kind);
    asIs("url", URL);
    orNull("ref", Ref);
    orNull("path", Path);
    orNull("public_key", PublicKey);
    orNull("patch_feed", PatchFeed);
    orNull("registry_host", RegistryHost);
    // A present 0 or false is still written: the test is on the optional, not on the value inside
    // it.
    if (IntervalMinutes) b["interval_minutes"] = *IntervalMinutes;
    if (IsEnabled) b["is_enabled"] = *IsEnabled;
    orNull("git_token", GitToken);
    orNull("git_username", GitUsername);
    orNull("ssh_private_key", SSHPrivateKey);
    orNull("ssh_known_hosts", SSHKnownHosts);
    orNull("registry_username", RegistryUsername);
    orNull("registry_password", RegistryPassword);
    return b;
}

// Counts written keys, not texts. A field present with an empty text puts a null in the body, so
// an input that just clears something is not empty.
bool RuntimeSourceInput::Empty() const { return body().empty(); }

// Assigns empty texts instead of resetting the optionals: body() then sends null for these four
// keys, while a reset would leave the keys out and keep the stored secrets. It overwrites values
// set earlier, so call it before filling in a new token or key.
void RuntimeSourceInput::ClearGitCredentials() {
    GitToken = GitUsername = SSHPrivateKey = SSHKnownHosts = std::string();
}

// Works as ClearGitCredentials does, for the two registry fields; registry_host is not a
// credential here and keeps its value.
void RuntimeSourceInput::ClearRegistryCredentials() { RegistryUsername = RegistryPassword = std::string(); }

// ---- lookup ----

const RuntimeSource& PickRuntimeSource(const std::vector<RuntimeSource>& sources, const std::string& ref) {
    // The result refers to an element of the sources vector, so the vector must outlive it and
    // stay unchanged while it is used.
    const std::string want = util::trimmed(ref);
    // Ids are tried over the whole list before any name, so a source whose name equals another
    // source's id cannot hide that other one.
    for (const auto& s : sources)
        if (s.ID == want) return s;
    // All name matches are collected instead of stopping at the first, since names may repeat and
    // picking one silently could make a later delete hit the wrong source.
    std::vector<const RuntimeSource*> named;
    for (const auto& s : sources)
        if (EqualFold(s.Name, want)) named.push_back(&s);
    if (named.size() == 1) return *named.front();
    if (named.empty()) throw NotFoundError("runtime source", want);
    std::vector<std::string> ids;
    for (const auto* s : named) ids.push_back(s->ID);
    // Sorting makes the message independent of the order in which the server lists the sources.
    std::sort(ids.begin(), ids.end());
    std::string list;
    // Ids b2 and a1 become "a1, b2", and the error then starts with "2 runtime sources are named".
    for (const auto& id : ids) list += (list.empty() ? "" : ", ") + id;
    throw Error(std::to_string(named.size()) + " runtime sources are named " + util::quote(want) + ": use the id (" +
                list + ")");
}

// ---- operations ----

namespace {

// The id goes through segment before it joins the path; the sync call appends its own "/sync" to
// the result.
std::string sourcePath(const std::string& id) { return "/runtime-sources/" + segment(id); }

// False for errors in which firstAPIError finds no API error, so failures without an HTTP status
// pass through the callers unchanged.
bool is404(const std::exception& e) {
    const APIError* a = firstAPIError(e);
    return a && a->StatusCode == 404;
}

// Sends r and reads one record by the `data` envelope rule; a blank answer gives an empty record.
// A 404 becomes the not-supported error, or the NotFoundError of `id` when one is given.
template <class T>
T sendFor(const Client& c, std::stop_token ctx, const Request& r, const std::string& missingID) {
    std::string body;
    try {
        c.do_(ctx, r, &body);
    } catch (const std::exception& e) {
        // The bare throw keeps the original exception type, which SyncRuntimeSource needs to catch
        // the 502 as an APIError.
        if (!is404(e)) throw;
        // With an id, a 404 is blamed on the source. Without one, the path names a fixed endpoint,
        // so a 404 means that the server does not have it.
        if (!missingID.empty()) throw NotFoundError("runtime source", missingID);
        unsupportedError();
    }
    if (util::trimSpace(body).empty()) return T{};
    // The method and path, such as "PUT /runtime-sources/a1", are passed along as the description
    // of the answer being decoded.
    return decodeData<T>(body, r.Method + " " + r.Path);
}

}  // namespace

RuntimeSourceList ListRuntimeSources(const Client& c, std::stop_token ctx) {
    try {
        // Reads the whole object instead of using sendFor, because catalog, abilities and
        // custom_enabled sit beside "data" and unwrapping the envelope would lose them.
        return doObject<RuntimeSourceList>(c, ctx, {.Method = "GET", .Path = "/runtime-sources"});
    } catch (const std::exception& e) {
        if (is404(e)) unsupportedError();
        throw;
    }
}

static RuntimeSource findRuntimeSourceAnswer(const Client& c, std::stop_token ctx, const std::string& ref) {
    // The listing is a temporary that dies at the end of this statement. Returning by value copies
    // the picked source out in time; a reference return type would dangle.
    return PickRuntimeSource(ListRuntimeSources(c, ctx).Sources, ref);
}

// What a lookup finds is acted on by its id.
RuntimeSource FindRuntimeSource(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findRuntimeSourceAnswer(c, ctx, ref), "runtime source");
}

RuntimeSourceDetail GetRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendFor<RuntimeSourceDetail>(c, ctx, {.Method = "GET", .Path = sourcePath(id)}, id);
}

RuntimeSource CreateRuntimeSource(const Client& c, std::stop_token ctx, const RuntimeSourceInput& in) {
    Request r{.Method = "POST", .Path = "/runtime-sources"};
    // An absent id is passed on as an empty text in the next call, so a 404 here is read as a
    // missing endpoint.
    r.Body.emplace(in.body());
    return sendFor<RuntimeSource>(c, ctx, r, "");
}

RuntimeSource UpdateRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id,
                                  const RuntimeSourceInput& in) {
    Request r{.Method = "PUT", .Path = sourcePath(id)};
    // Despite the PUT, the body holds just the present fields. An empty input still sends {}, so a
    // caller that wants to refuse it has to ask Empty() first.
    r.Body.emplace(in.body());
    return sendFor<RuntimeSource>(c, ctx, r, id);
}

void DeleteRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id) {
    try {
        // No body is asked for, so there is nothing to decode and the 404 is translated here
        // instead of in sendFor.
        c.do_(ctx, {.Method = "DELETE", .Path = sourcePath(id)});
    } catch (const std::exception& e) {
        if (is404(e)) throw NotFoundError("runtime source", id);
        throw;
    }
}

RuntimeSourceSync SyncRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id) {
    try {
        // A null Failed marks a read that succeeded; callers must check it, because a failed read
        // also returns normally.
        return {sendFor<RuntimeSource>(c, ctx, {.Method = "POST", .Path = sourcePath(id) + "/sync"}, id), nullptr};
    } catch (const APIError& e) {
        // A failed read answers 502 with the source as it now stands.
        if (e.StatusCode != 502 || !e.Data.starts_with("{")) throw;
        // The source is decoded into a local, and the sync counts as answered when that succeeds
        // and yields an id. In the other cases the 502 itself goes to the caller.
        RuntimeSource s;
        try {
            parseJSON<Json>(e.Data).get_to(s);
        } catch (const std::exception&) {
            // Inside this inner handler a bare throw would rethrow the parse error, so the outer
            // API error is thrown by name.
            throw e;
        }
        // The inner handler has ended by now, so a bare throw again means the API error.
        if (s.ID.empty()) throw;
        // Built before s is moved from below; swapping the two steps would leave the error with
        // emptied texts.
        auto failed =
            std::make_exception_ptr(FailedError("the read of runtime source", s.Name, s.Status, s.Error));
        return {std::move(s), failed};
    }
}

RuntimeSourceTest TestRuntimeSource(const Client& c, std::stop_token ctx, const std::string& id,
                                    const RuntimeSourceInput& in) {
    Request r{.Method = "POST", .Path = "/runtime-sources/test"};
    Json& body = r.Body.emplace(in.body());
    // The id travels in the body, not in the path. It is also given to sendFor, so a 404 names the
    // source if there is one and otherwise reports the endpoint as unsupported.
    if (!id.empty()) body["source"] = id;
    return sendFor<RuntimeSourceTest>(c, ctx, r, id);
}

BuiltinCatalog GetBuiltinCatalog(const Client& c, std::stop_token ctx) {
    return sendFor<BuiltinCatalog>(c, ctx, {.Method = "GET", .Path = "/runtime-catalog"}, "");
}

BuiltinCatalog SetBuiltinRuntimes(const Client& c, std::stop_token ctx,
                                  const std::optional<std::vector<std::string>>& ids) {
    Request r{.Method = "PUT", .Path = "/runtime-catalog"};
    Json body = Json::object();
    // The key is written in both cases. No value sends null, an empty vector sends [], and the two
    // mean different things: every runtime against none from the list.
    body["builtin_runtimes"] = ids ? Json(*ids) : Json(nullptr);
    r.Body.emplace(std::move(body));
    return sendFor<BuiltinCatalog>(c, ctx, r, "");
}

}  // namespace zelk::api
