/*
 * Builds the requests for bindings and their project attachments and decodes the answers. Calls
 * that return one binding mostly pass through sendForBinding, while answers with several top-level
 * members go through readAnswer, which tolerates a blank body and names the request in its errors.
 * References typed by a user are resolved on the client: FindBinding and FindEnvironmentAttachment
 * fetch a list, and the matching Pick function chooses an entry and insists on its id, since later
 * calls address it by that id. WaitBinding repeats GetBinding until the status settles. No state
 * is kept here between calls.
 */
#include "api/bindings/bindings.hpp"

#include <algorithm>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/decode_data.hpp"
#include "api/environments/environments.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

// Clears the map first, so reading into a used object does not mix old and new values. Null and an
// array, whatever it holds, both read as no values; a string, number or boolean is a type error.
void from_json(const Json& j, BindingValues& v) {
    v.clear();
    if (j.is_null() || j.is_array()) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    for (const auto& [k, e] : j.items()) v[k] = e;
}

void to_json(Json& j, const BindingValues& v) {
    // Starting from an object makes an empty map come out as {} and not as null.
    j = Json::object();
    for (const auto& [k, e] : v) rec::append_member(j, k, e);
}

// Gives a value as plain display text: null becomes the empty string, true becomes "true", and a
// string is returned without quotes. Arrays and objects fall to the default case and become JSON
// text.
std::string BindingValueString(const Json& v) {
    // A number held as text is turned into a plain number and sent through this function again if
    // it has a double value; otherwise its own digits are returned, so nothing is rounded.
    if (util::isNumberText(v))  // past the doubles: as sent
        return util::numberTextDouble(v) ? BindingValueString(util::plainNumber(v)) : std::string(util::numberTextOf(v));
    switch (v.type()) {
    case Json::value_t::null: return "";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: return util::plainDecimal(v.get<double>());
    case Json::value_t::string: return v.get<std::string>();
    // Converting to the default nlohmann::json sorts object members, because that type stores them
    // in a std::map. The text therefore does not depend on the order in which the server sent
    // them.
    default: return util::encodeJSON(nlohmann::json(v));  // members in key order
    }
}

std::string BindingValues::String() const {
    std::string out;
    for (const auto& [k, e] : *this) {
        // Nulls are skipped before the separator is added, and the separator depends on the text
        // so far, not on the position. With a = null, b = 1 and c = true the result is "b=1,
        // c=true", without a leading comma.
        if (e.is_null()) continue;
        if (!out.empty()) out += ", ";
        out += k + "=" + BindingValueString(e);
    }
    return out;
}

void from_json(const Json& j, EmbeddedBinding& v) {
    if (j.is_null()) {
        v.value.reset();
        return;
    }
    // The binding is read into a fresh object and stored after the read has succeeded, so a
    // failing read leaves the previous value in place.
    auto b = std::make_shared<Binding>();
    j.get_to(*b);
    v.value = std::move(b);
}

void to_json(Json& j, const EmbeddedBinding& v) {
    // An absent binding is written as null, which from_json reads back as absent.
    if (v.value) j = Json(*v.value);
    else j = nullptr;
}

namespace {

// Escapes the id but appends `below` as it stands, so callers pass a literal that begins with its
// own slash, such as "/status".
std::string bindingPath(const std::string& id, std::string_view below = {}) {
    return "/bindings/" + segment(id) + std::string(below);
}

std::string projectBindingsPath(const std::string& projectID) {
    return projectPath(projectID, "/bindings");
}

// A single-binding answer: a `data` object unwrapped unless the answer has its own `id`.
Binding decodeBinding(const std::string& body) {
    Binding b;
    decodeData(body, b);
    return b;
}

Binding sendForBinding(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeBinding(body);
}

// Reads an answer object through `read`; a blank body reads nothing, anything but an object
// and a failing read are "decode <what>: ..." errors.
template <class F>
void readAnswer(const std::string& body, const std::string& what, F read) {
    // Checked before parsing, because an empty text is not valid JSON and would throw. The
    // caller's result then keeps its default values.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return;
    try {
        Json doc = parseJSON<Json>(body);
        if (!doc.is_object())
            throw rec::typeError("object", doc);
        read(doc);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
}

}  // namespace

std::vector<Binding> ListBindings(const Client& c, std::stop_token ctx, const BindingFilter& f) {
    Request r{.Method = "GET", .Path = "/bindings"};
    // Empty filter fields add no query key, so the default filter that FindBinding passes requests
    // the list without restriction.
    if (!f.Type.empty()) r.Query["type"] = {f.Type};
    if (!f.RegionID.empty()) r.Query["knative_region_id"] = {f.RegionID};
    std::string body;
    c.do_(ctx, r, &body);
    std::vector<Binding> out;
    decodeList(body, out);
    return out;
}

Binding GetBinding(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendForBinding(c, ctx, {.Method = "GET", .Path = bindingPath(id)});
}

std::optional<Binding> PickBinding(const std::vector<Binding>& list, const std::string& ref,
                                   bool preferDeleted) {
    // Runs one matching rule over the list. The first match in the preferred state returns at
    // once, while the earliest other match is remembered as a fallback. For a deleted "db"
    // followed by a live "db", the live one is returned by default and the deleted one with
    // preferDeleted.
    auto pick = [&](auto matches) -> std::optional<Binding> {
        const Binding* first = nullptr;
        for (const auto& b : list) {
            if (!matches(b)) continue;
            if (b.Deleted() == preferDeleted) return b;
            if (!first) first = &b;
        }
        if (first) return *first;
        return std::nullopt;
    };
    auto found = pick([&](const Binding& b) { return b.ID == ref || b.Name == ref; });
    // Runs only if the exact pass found nothing in either state, so exact spelling outranks the
    // live-or-deleted preference: "DB" picks a deleted "DB" even when a live "db" is in the list.
    if (!found) found = pick([&](const Binding& b) { return EqualFold(b.ID, ref) || EqualFold(b.Name, ref); });
    // The binding picked is attached, changed or removed by its id.
    if (found) return requireID(std::move(*found), "binding");
    return std::nullopt;
}

Binding FindBinding(const Client& c, std::stop_token ctx, const std::string& reference,
                    bool preferDeleted) {
    // The trimmed text serves both the match and the error, so a miss reports the reference
    // without its surrounding blanks.
    const std::string ref(util::trimSpace(reference));
    if (auto b = PickBinding(ListBindings(c, ctx, {}), ref, preferDeleted)) return *b;
    throw NotFoundError("binding", ref);
}

BindingTypesInfo GetBindingTypes(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/bindings/types"}, &body);
    BindingTypesInfo out;
    readAnswer(body, "GET /bindings/types", [&](const Json& doc) {
        // A missing or null member leaves the default in `out`; a value of the wrong kind is
        // passed to the reader and can fail the call.
        if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) d->get_to(out.Types);
        if (auto r = doc.find("retention_days"); r != doc.end() && !r->is_null())
            rec::as_member("retention_days", [&] { rec::read_value(*r, out.RetentionDays); });
    });
    return out;
}

BindingQuota GetBindingQuota(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/bindings/quota"}, &body);
    return decodeDataMember<BindingQuota>(body, "GET /bindings/quota");
}

Binding CreateBinding(const Client& c, std::stop_token ctx, const CreateBindingInput& in) {
    return sendForBinding(c, ctx, {.Method = "POST", .Path = "/bindings", .Body = Json(in)});
}

Binding UpdateBinding(const Client& c, std::stop_token ctx, const std::string& id,
                      const UpdateBindingInput& in) {
    return sendForBinding(c, ctx, {.Method = "PATCH", .Path = bindingPath(id), .Body = Json(in)});
}

// Needs a binding with both fields filled in: the id forms the path and the name goes into the
// body as confirmation. The answer is parsed twice, leniently for the message and then by
// decodeBinding, whose errors do reach the caller.
std::pair<Binding, std::string> DeleteBinding(const Client& c, std::stop_token ctx, const Binding& b) {
    std::string body;
    c.do_(ctx,
          {.Method = "DELETE", .Path = bindingPath(b.ID), .Body = Json{{"confirm", b.Name}}}, &body);
    std::string message;
    try {
        Json doc = parseJSON<Json>(body);
        // nlohmann's find gives end() for a value that is not an object, so a list or a bare
        // string simply yields no message. The end() test has to come before is_string, which
        // dereferences the iterator.
        if (auto m = doc.find("message"); doc.is_object() && m != doc.end() && m->is_string())
            message = m->get<std::string>();
    } catch (const std::exception&) {
        // The message is a courtesy; the binding below decides success.
    }
    return {decodeBinding(body), message};
}

Binding RestoreBinding(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendForBinding(c, ctx, {.Method = "POST", .Path = bindingPath(id, "/restore")});
}

Binding RotateBinding(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendForBinding(c, ctx, {.Method = "POST", .Path = bindingPath(id, "/rotate")});
}

// Does not use readAnswer, since a blank body there would pass as a default binding. Here a blank
// body fails in the parser, and an answer without a `data` object is an error too.
std::pair<Binding, BindingHealth> BindingStatus(const Client& c, std::stop_token ctx,
                                                const std::string& id) {
    const std::string what = "GET " + bindingPath(id, "/status");
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = bindingPath(id, "/status")}, &body);
    std::pair<Binding, BindingHealth> out;
    try {
        Json doc = parseJSON<Json>(body);
        auto d = doc.is_object() ? doc.find("data") : doc.end();
        // Thrown inside the try so that it leaves through rethrowDecode together with the parse
        // errors, under the same request text.
        if (!doc.is_object() || d == doc.end() || !d->is_object())
            throw Error("the answer has no binding");
        d->get_to(out.first);
        // Health is optional: if it is missing or not an object, the default record stays. An
        // object that cannot be read still fails the whole call, even though the binding was
        // already decoded.
        if (auto h = doc.find("health"); h != doc.end() && h->is_object()) h->get_to(out.second);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

std::map<std::string, std::string> BindingCredentials(const Client& c, std::stop_token ctx,
                                                      const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = bindingPath(id, "/credentials")}, &body);
    std::map<std::string, std::string> out;
    readAnswer(body, "GET " + bindingPath(id, "/credentials"), [&](const Json& doc) {
        auto d = doc.find("data");
        // An answer without a `data` object, or without `env` inside it, gives an empty map and no
        // error, so callers cannot tell the two apart from a binding that has no credentials.
        if (d == doc.end() || !d->is_object()) return;
        if (auto e = d->find("env"); e != d->end()) {
            EnvMap env;
            e->get_to(env);
            out.insert(env.begin(), env.end());
        }
    });
    return out;
}

std::vector<BindingUsageRecord> BindingUsage(const Client& c, std::stop_token ctx,
                                             const std::string& id, int days) {
    Request r{.Method = "GET", .Path = bindingPath(id, "/usage")};
    if (days > 0) r.Query["days"] = {std::to_string(days)};
    std::string body;
    c.do_(ctx, r, &body);
    std::vector<BindingUsageRecord> out;
    decodeList(body, out);
    return out;
}

Binding WaitBinding(const Client& c, std::stop_token ctx, const Binding& b, const WaitOptions& o,
                    Binding* last) {
    Binding own;
    // Points `last` at a local binding when the caller passes none, so the polling code can write
    // through it without a test.
    if (!last) last = &own;
    *last = b;
    // The fetch step stores each binding in `last` before it is judged, so a FailedError raised by
    // the check leaves the failing state there. If a request itself throws, the assignment does
    // not happen and `last` keeps the previous reading.
    return Wait<Binding>(
        ctx, o, {.What = "binding " + b.Name}, b,
        [&](std::stop_token t) {
            *last = GetBinding(c, t, b.ID);
            return *last;
        },
        [](const Binding& cur, std::string& progress) {
            // The order of the tests matters: "ready" ends the wait before deletion is considered,
            // and "error" comes before deletion so that the server's status message is the one
            // reported. Any other status, unless the binding is deleted, becomes the progress text
            // and the wait goes on.
            if (cur.Status == "ready") return true;
            if (cur.Status == "error") throw FailedError("binding", cur.Name, "error", cur.StatusMessage);
            if (cur.Deleted())
                throw FailedError("binding", cur.Name, cur.Status, "the binding is being deleted");
            progress = cur.Status;
            return false;
        });
}

ProjectBindings ProjectEnvironmentBindings(const Client& c, std::stop_token ctx,
                                           const std::string& projectID, const std::string& env) {
    Request r{.Method = "GET", .Path = projectBindingsPath(projectID)};
    // An empty environment sends no key; ProjectBindingsOf and FindAttachment rely on this to ask
    // without naming an environment.
    if (!env.empty()) r.Query["environment"] = {env};
    std::string body;
    doScoped(c, ctx, r, &body, env);
    ProjectBindings out;
    readAnswer(body, "GET " + r.Path, [&](const Json& doc) {
        if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) d->get_to(out.Attachments);
        // Treated more leniently than its neighbours: an `available` that is not an array is
        // ignored, while `data` and `secret` are skipped only when missing or null and can
        // otherwise fail the read.
        if (auto a = doc.find("available"); a != doc.end() && a->is_array()) a->get_to(out.Available);
        if (auto s = doc.find("secret"); s != doc.end() && !s->is_null()) s->get_to(out.Secret);
    });
    return out;
}

ProjectBindings ProjectBindingsOf(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return ProjectEnvironmentBindings(c, ctx, projectID, "");
}

// The exact pass tests id, binding id and name together for one attachment before moving to the
// next, so list order decides: an earlier attachment whose name equals the reference wins over a
// later one whose id does.
std::optional<BindingAttachment> PickAttachment(const std::vector<BindingAttachment>& list,
                                                const std::string& ref) {
    // The attachment found is changed or detached by its id.
    for (const auto& a : list)
        if (a.ID == ref || a.BindingID == ref || (a.Binding.has_value() && a.Binding->Name == ref))
            return requireID(a, "attached binding");
    // The attachment's own id is not compared here, so it has to be given in its exact case. The
    // name is tested only when the attachment carries its binding.
    for (const auto& a : list)
        if (EqualFold(a.BindingID, ref) || (a.Binding.has_value() && EqualFold(a.Binding->Name, ref)))
            return requireID(a, "attached binding");
    return std::nullopt;
}

BindingAttachment FindEnvironmentAttachment(const Client& c, std::stop_token ctx,
                                            const std::string& projectID, const std::string& env,
                                            const std::string& ref) {
    // The reference is used as given, without the trimming that FindBinding does, so a stray blank
    // leads to a miss.
    auto pb = ProjectEnvironmentBindings(c, ctx, projectID, env);
    if (auto a = PickAttachment(pb.Attachments, ref)) return *a;
    throw NotFoundError("attached binding", ref);
}

BindingAttachment FindAttachment(const Client& c, std::stop_token ctx, const std::string& projectID,
                                 const std::string& ref) {
    return FindEnvironmentAttachment(c, ctx, projectID, "", ref);
}

BindingAttachment AttachBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                                const AttachBindingInput& in) {
    // Works on a copy because the input is const and the caller's region must survive; only the
    // copy that is sent loses it.
    AttachBindingInput sent = in;
    if (sent.Binding) sent.Binding->KnativeRegionID.clear();
    std::string body;
    doScoped(c, ctx, {.Method = "POST", .Path = projectBindingsPath(projectID), .Body = Json(sent)},
             &body, in.Environment);
    return decodeDataMember<BindingAttachment>(body, "POST " + projectBindingsPath(projectID));
}

namespace {

// Shared by the two setters below. Each passes a body with a single key, so changing the prefix
// does not mention the credentials mode, and the reverse.
BindingAttachment patchAttachment(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  const std::string& attachmentID, Json body) {
    const std::string path = projectBindingsPath(projectID) + "/" + segment(attachmentID);
    std::string answer;
    c.do_(ctx, {.Method = "PATCH", .Path = path, .Body = std::move(body)}, &answer);
    return decodeDataMember<BindingAttachment>(answer, "PATCH " + path);
}

}  // namespace

BindingAttachment UpdateAttachment(const Client& c, std::stop_token ctx, const std::string& projectID,
                                   const std::string& attachmentID, const std::string& prefix) {
    // The prefix is sent even when empty, as "env_prefix": "", so an empty argument is still an
    // explicit value in the request.
    return patchAttachment(c, ctx, projectID, attachmentID, Json{{"env_prefix", prefix}});
}

BindingAttachment SetAttachmentCredentials(const Client& c, std::stop_token ctx,
                                           const std::string& projectID,
                                           const std::string& attachmentID, const std::string& mode) {
    return patchAttachment(c, ctx, projectID, attachmentID, Json{{"credentials", mode}});
}

void DetachBinding(const Client& c, std::stop_token ctx, const std::string& projectID,
                   const std::string& attachmentID) {
    // The two ids are escaped separately and joined by a literal slash, so a slash inside an id
    // cannot add a path level. The answer's body is not read; a failure shows only as an exception
    // from the client.
    c.do_(ctx, {.Method = "DELETE",
                .Path = projectBindingsPath(projectID) + "/" + segment(attachmentID)});
}

}  // namespace zelk::api
