/*
 * Turns sandbox calls into requests on the client and decodes the answers into records.
 * CreateSandbox wraps the new record in an owner whose removal step is DeleteSandbox, so a created
 * sandbox has a cleanup path from the moment its id is known. ListSandboxes is a collector on top
 * of EachSandbox, and WaitSandbox polls through GetSandbox. The only state kept is what the caller
 * holds: the records, the owner and the `last` slot of a wait.
 */
#include "api/sandbox/sandbox.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "util/json.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace zelk::api {

// The base64 form wins when it is there and decodes; otherwise the plain text is returned, also
// when the base64 is malformed.
std::string textOrBase64Bytes(const std::string& b64, const std::string& text) {
    if (!b64.empty())
        if (auto d = util::base64Decode(b64)) return *d;
    return text;
}

// Fills one half of the pair: valid UTF-8 goes first as text, anything else goes second as base64.
// The single byte 0xFF gives {"", "/w=="}; empty input counts as valid text and leaves both halves
// empty.
std::pair<std::string, std::string> TextOrBase64Fields(std::string_view bytes) {
    if (util::validUTF8(bytes)) return {std::string(bytes), ""};
    return {"", util::base64Encode(bytes)};
}

std::string SandboxExecResult::StdoutBytes() const { return textOrBase64Bytes(StdoutBase64, Stdout); }
std::string SandboxExecResult::StderrBytes() const { return textOrBase64Bytes(StderrBase64, Stderr); }

// A JSON null leaves the event untouched, while any other non-object is a type error.
void from_json(const Json& j, SandboxEvent& e) {
    if (!j.is_object()) {
        if (j.is_null()) return;
        throw rec::typeError("object", j);
    }
    // Absent and null keys keep the value `out` already had, so decoding into a used record can
    // mix old and new strings.
    auto str = [&](const char* key, std::string& out) {
        if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(out);
    };
    if (auto it = j.find("id"); it != j.end()) from_json(*it, e.ID);
    str("type", e.Type);
    str("message", e.Message);
    if (auto it = j.find("user_id"); it != j.end()) from_json(*it, e.UserID);
    str("created_at", e.CreatedAt);
    // Cleared first, unlike the strings above, so keys of an earlier decode do not survive. A
    // `data` that is not an object is skipped without an error and leaves the map empty.
    e.Data.clear();
    if (auto it = j.find("data"); it != j.end() && it->is_object())
        for (const auto& [k, v] : it->items()) e.Data[k] = v;
}

// The id and type are written even when empty; the other keys appear only when they hold
// something.
void to_json(Json& j, const SandboxEvent& e) {
    j = Json::object();
    j["id"] = e.ID;
    j["type"] = e.Type;
    if (!e.Message.empty()) j["message"] = e.Message;
    if (!e.Data.empty()) j["data"] = e.Data;
    if (!e.UserID.empty()) j["user_id"] = e.UserID;
    if (!e.CreatedAt.empty()) j["created_at"] = e.CreatedAt;
}

Owned<Sandbox> CreateSandbox(const Client& c, std::stop_token ctx, const CreateSandboxInput& in,
                             OwnerReport report) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "POST", .Path = "/sandboxes", .Body = Json(in)}, &body);
    } catch (const APIError& e) {
        if (e.StatusCode == 502 && !e.Message.empty()) {
            // The image wins over the runtime when both were given, and the fixed phrase stands in
            // when neither was.
            std::string ref = !in.Image.empty()     ? in.Image
                              : !in.Runtime.empty() ? in.Runtime
                                                    : "of the default runtime";
            // The answer stays the cause: a gateway's 502 may follow a sandbox that was made.
            std::throw_with_nested(FailedError("sandbox", ref, "failed", e.Message));
        }
        throw;
    }
    Sandbox s = decodeData<Sandbox>(body, "POST /sandboxes");
    // Has to come before requireID: a failure without an id then reports the sandbox's own error
    // instead of the missing id.
    if (s.Status == "failed" && s.ID.empty()) throw FailedError("sandbox", s.ID, "failed", s.Error);
    requireID(s, "sandbox");  // the wait, the exec and the script that caught it go by it
    // The removal step holds its own copies of the client and the id, because it can run long
    // after this call has returned.
    Owned<Sandbox> made{s, Owner(s.ID, [c, id = s.ID](std::stop_token t) { DeleteSandbox(c, t, id); },
                                 std::move(report))};
    // Checked once `made` exists, so this throw also unwinds through the owner.
    if (s.Status == "failed") throw FailedError("sandbox", s.ID, "failed", s.Error);
    return made;
}

Sandbox GetSandbox(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/sandboxes/" + segment(id)}, &body);
    Sandbox s;
    decodeData(body, s);
    return s;
}

std::pair<std::vector<Sandbox>, SandboxPage> ListSandboxes(const Client& c, std::stop_token ctx,
                                                           const SandboxListOptions& o) {
    std::pair<std::vector<Sandbox>, SandboxPage> out;
    // Clearing on restart keeps a list that is sent again from leaving duplicates.
    out.second = EachSandbox(
        c, ctx, o, [&] { out.first.clear(); }, [&](Sandbox&& s) { out.first.push_back(std::move(s)); });
    return out;
}

SandboxPage EachSandbox(const Client& c, std::stop_token ctx, const SandboxListOptions& o,
                        const std::function<void()>& restart, const std::function<void(Sandbox&&)>& give) {
    Request r{.Method = "GET", .Path = "/sandboxes"};
    // Unset filters stay out of the query, and so do page numbers of zero or less.
    if (!o.Status.empty()) r.Query["status"] = {o.Status};
    if (!o.Region.empty()) r.Query["region"] = {o.Region};
    if (!o.Runtime.empty()) r.Query["runtime"] = {o.Runtime};
    if (o.Page > 0) r.Query["page"] = {std::to_string(o.Page)};
    if (o.PerPage > 0) r.Query["per_page"] = {std::to_string(o.PerPage)};
    std::string body;
    c.do_(ctx, r, &body);
    SandboxPage page;
    // Elements of `data` reach `give` during the read; the lambda gets the document around them
    // for the checks below.
    readObjectWithList<Sandbox>(std::move(body), {"data"}, HandedRecords<Sandbox>{restart, give}, "GET /sandboxes",
                                [&](Json&& doc) {
                                    // A missing or null `data` passes as an empty list, but
                                    // {"data": {}} throws.
                                    if (auto d = doc.find("data"); d != doc.end() && !d->is_null() && !d->is_array())
                                        throw rec::typeError("array", *d);
                                    if (auto m = doc.find("meta"); m != doc.end() && !m->is_null()) m->get_to(page);
                                });
    return page;
}

Sandbox DeleteSandbox(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "DELETE", .Path = "/sandboxes/" + segment(id)}, &body);
    Sandbox s;
    // A body of nothing but whitespace counts as empty too, and is kept away from the decoder.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return s;
    decodeData(body, s);
    return s;
}

Sandbox WaitSandbox(const Client& c, std::stop_token ctx, const std::string& id,
                    const WaitOptions& o, std::optional<Sandbox>* last) {
    std::optional<Sandbox> own;
    // With no slot from the caller a local one is used, so the polling step can write through
    // `last` unconditionally.
    if (!last) last = &own;
    Sandbox s = Wait<Sandbox>(
        ctx, o,
        {.What = "sandbox " + id + " to start", .DefaultTimeout = Duration::zero(),
         .DefaultInterval = std::chrono::seconds(1)},
        [&](std::stop_token t) {
            *last = GetSandbox(c, t, id);
            // The sandbox is the one asked for, whether or not the answer repeats its id.
            if ((*last)->ID.empty()) (*last)->ID = id;
            return **last;
        },
        [](const Sandbox& s, std::string& progress) {
            // Set before the checks, so the progress text is the status just seen even when this
            // step throws.
            progress = s.Status;
            if (s.Status == "terminated" || s.Status == "failed" || s.Status == "terminating") {
                std::string msg = s.Error;
                // The error text is preferred. With no error and an end reason of "idle", the
                // message becomes "ended: idle".
                if (msg.empty() && !s.EndReason.empty()) msg = "ended: " + s.EndReason;
                throw FailedError("sandbox", s.ID, s.Status, msg);
            }
            // Any status not named here or above returns false, and the wait goes on.
            return s.Status == "running" || s.Status == "paused";
        });
    return s;
}

}  // namespace zelk::api
