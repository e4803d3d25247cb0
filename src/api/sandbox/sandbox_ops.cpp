/*
 * Performs the file, archive, log and lifecycle calls of a sandbox, each as one client request
 * below /sandboxes/{id}. File and archive downloads go through streamPath into the caller's
 * ostream, uploads go through putContent, and lifecycle actions through sandboxAction. The
 * remaining calls build a Request, collect the answer in a string and decode its `data` member
 * into a record. Nothing is kept between calls: the client and the stop token are handed on to
 * each request.
 */
#include "api/sandbox/sandbox_ops.hpp"

#include "api/decode.hpp"
#include "api/url.hpp"

namespace zelk::api {

// The quoted strings are the names used in the API's JSON. A C++ member may be renamed freely, but
// a changed string no longer matches what the server sends.
ZELK_RECORD_DEFINE(SandboxFileEntry, F("name", &SandboxFileEntry::Name), F("path", &SandboxFileEntry::Path),
                   F("type", &SandboxFileEntry::Type), F("size", &SandboxFileEntry::Size),
                   F("mode", &SandboxFileEntry::Mode, OmitEmpty),
                   F("modified_at", &SandboxFileEntry::ModifiedAt, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxListing, F("path", &SandboxListing::Path), F("is_dir", &SandboxListing::IsDir),
                   F("entries", &SandboxListing::Entries), F("truncated", &SandboxListing::Truncated))
ZELK_RECORD_DEFINE(SandboxWriteResult, F("path", &SandboxWriteResult::Path),
                   F("size", &SandboxWriteResult::Size, OmitEmpty),
                   F("bytes", &SandboxWriteResult::Bytes, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxPathResult, F("path", &SandboxPathResult::Path),
                   F("deleted", &SandboxPathResult::Deleted, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxPodCondition, F("type", &SandboxPodCondition::Type),
                   F("status", &SandboxPodCondition::Status),
                   F("reason", &SandboxPodCondition::Reason, OmitEmpty),
                   F("message", &SandboxPodCondition::Message, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxPodEvent, F("type", &SandboxPodEvent::Type),
                   F("reason", &SandboxPodEvent::Reason, OmitEmpty),
                   F("message", &SandboxPodEvent::Message, OmitEmpty), F("at", &SandboxPodEvent::At, OmitEmpty))
ZELK_RECORD_DEFINE(SandboxPod, F("name", &SandboxPod::Name), F("namespace", &SandboxPod::Namespace),
                   F("node", &SandboxPod::Node, OmitEmpty), F("phase", &SandboxPod::Phase, OmitEmpty),
                   F("conditions", &SandboxPod::Conditions), F("events", &SandboxPod::Events),
                   F("log", &SandboxPod::Log, OmitEmpty))

namespace {

// All request paths here start with this prefix, so the id always passes through segment before it
// becomes part of a URL.
std::string sandboxBase(const std::string& id) { return "/sandboxes/" + segment(id); }

// The record in the answer's `data` member; a missing one is an empty record.
template <class T>
T dataOf(const std::string& body, const std::string& what) {
    // A blank body is not valid JSON and would fail to parse, so it is read as {}: an answer of
    // just "\r\n" gives a record with its defaults. Any other text goes to the decoder unchanged.
    return decodeData<T>(body.find_first_not_of(" \t\r\n") == std::string::npos ? "{}" : body, what);
}

// GET of a sandbox file resource whose body streams into w, without the overall time limit.
Download streamPath(const Client& c, std::stop_token ctx, const std::string& id, const std::string& resource,
                    const std::string& path, std::ostream& w) {
    // The returned Download keeps this pointer to the caller's stream, so w has to outlive any use
    // of it.
    Download d{.W = &w};
    c.WithoutTimeout().do_(ctx, {.Method = "GET", .Path = sandboxBase(id) + resource, .Query = {{"path", {path}}}, .BytesQuery = {"path"}}, &d);
    return d;
}

}  // namespace

SandboxListing SandboxFiles(const Client& c, std::stop_token ctx, const std::string& id,
                            const std::string& path) {
    Request r{.Method = "GET", .Path = sandboxBase(id) + "/files"};
    // An empty path sends no parameter at all, which leaves the choice of directory to the server.
    if (!path.empty()) r.Query["path"] = {path};
    r.BytesQuery = {"path"};
    std::string body;
    c.do_(ctx, r, &body);
    // The method and path label a decoding error. r was not moved into the call, so its path can
    // still be read.
    return dataOf<SandboxListing>(body, "GET " + r.Path);
}

Download ReadSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                         const std::string& path, std::ostream& w) {
    return streamPath(c, ctx, id, "/files/content", path, w);
}

namespace {

// PUT of a sandbox file resource whose body is r's, retried like a GET, without the overall limit.
SandboxWriteResult putContent(const Client& c, std::stop_token ctx, const std::string& id, const char* resource,
                              const std::string& path, Request r) {
    // The caller has already put the body and its content type into r; the rest of the request is
    // filled in here.
    r.Method = "PUT";
    r.Path = sandboxBase(id) + resource;
    // Adds one key and keeps the others, so a mode set by fileContent still goes out.
    r.Query["path"] = {path};
    r.BytesQuery = {"path"};
    // PUT is idempotent in HTTP, so the request may be sent again after a failed try. The POST and
    // DELETE calls leave this flag at its default.
    r.Retry = true;
    std::string body;
    c.WithoutTimeout().do_(ctx, r, &body);
    return dataOf<SandboxWriteResult>(body, "PUT " + r.Path);
}

// The mode is passed on as text and not checked: "0644" goes out as mode=0644, and an empty one
// sends no parameter.
Request fileContent(const std::string& mode) {
    Request r{.ContentType = "application/octet-stream"};
    if (!mode.empty()) r.Query["mode"] = {mode};
    return r;
}

}  // namespace

// The content is taken by value and moved on from here, so a caller that moves a large string in
// pays for no copy.
SandboxWriteResult WriteSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, std::string content, const std::string& mode) {
    Request r = fileContent(mode);
    r.Raw = std::move(content);
    return putContent(c, ctx, id, "/files/content", path, std::move(r));
}

// Differs from the overload above only in filling Stream instead of Raw; a request carries one of
// the two.
SandboxWriteResult WriteSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, BodyStream content, const std::string& mode) {
    Request r = fileContent(mode);
    r.Stream = std::move(content);
    return putContent(c, ctx, id, "/files/content", path, std::move(r));
}

SandboxPathResult RemoveSandboxPath(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, bool recursive) {
    // The path is sent even when empty, unlike in SandboxFiles, so a removal always names its
    // target explicitly.
    Request r{.Method = "DELETE", .Path = sandboxBase(id) + "/files", .Query = {{"path", {path}}}, .BytesQuery = {"path"}};
    // Sent only when true: a plain removal has no recursive parameter rather than a recursive=0.
    if (recursive) r.Query["recursive"] = {"1"};
    std::string body;
    c.do_(ctx, r, &body);
    return dataOf<SandboxPathResult>(body, "DELETE " + r.Path);
}

SandboxPathResult MakeSandboxDir(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& path) {
    // Here the path travels in the JSON body, as {"path":"/work/out"}, and not in the query.
    Request r{.Method = "POST", .Path = sandboxBase(id) + "/files/mkdir", .Body = Json{{"path", path}}};
    std::string body;
    c.do_(ctx, r, &body);
    return dataOf<SandboxPathResult>(body, "POST " + r.Path);
}

Download DownloadSandboxArchive(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::string& path, std::ostream& w) {
    // The archive reaches w as it was sent; nothing is unpacked on this side.
    return streamPath(c, ctx, id, "/files/archive", path, w);
}

SandboxWriteResult UploadSandboxArchive(const Client& c, std::stop_token ctx, const std::string& id,
                                        const std::string& path, BodyStream archive) {
    // No mode is given, since the entries of a tar archive carry their own.
    return putContent(c, ctx, id, "/files/archive", path,
                      {.Stream = std::move(archive), .ContentType = "application/x-tar"});
}

namespace {

struct SandboxLogsAnswer {
    std::vector<SandboxEvent> Events{};
    // Optional, so that an answer without a pod can be told from one whose pod has only empty
    // fields.
    std::optional<SandboxPod> Pod{};
};
ZELK_RECORD_DEFINE(SandboxLogsAnswer, F("events", &SandboxLogsAnswer::Events), F("pod", &SandboxLogsAnswer::Pod))

SandboxLogsAnswer sandboxLogs(const Client& c, std::stop_token ctx, const std::string& id, bool pod) {
    Request r{.Method = "GET", .Path = sandboxBase(id) + "/logs"};
    if (pod) r.Query["pod"] = {"1"};
    std::string body;
    c.do_(ctx, r, &body);
    return dataOf<SandboxLogsAnswer>(body, "GET " + r.Path);
}

}  // namespace

std::vector<SandboxEvent> SandboxLogs(const Client& c, std::stop_token ctx, const std::string& id) {
    // Any pod in the answer is dropped here; SandboxLogsWithPod is the call that returns it.
    return sandboxLogs(c, ctx, id, false).Events;
}

std::pair<std::vector<SandboxEvent>, std::optional<SandboxPod>> SandboxLogsWithPod(
    const Client& c, std::stop_token ctx, const std::string& id) {
    auto a = sandboxLogs(c, ctx, id, true);
    // The moves are needed: members of a local are not moved by themselves when a pair is built
    // from them, and the events would be copied.
    return {std::move(a.Events), std::move(a.Pod)};
}

// The action becomes the end of the path without passing through segment, so callers hand in fixed
// words such as "pause", not outside input.
Sandbox sandboxAction(const Client& c, std::stop_token ctx, const std::string& id,
                      const std::string& action, const std::optional<Json>& body) {
    Request r{.Method = "POST", .Path = sandboxBase(id) + "/" + action, .Body = body};
    std::string answer;
    c.do_(ctx, r, &answer);
    // Uses decodeData directly and not dataOf, so a blank answer is not turned into {} and taken
    // for a sandbox with empty fields.
    return decodeData<Sandbox>(answer, "the sandbox");
}

Sandbox PauseSandbox(const Client& c, std::stop_token ctx, const std::string& id) {
    return sandboxAction(c, ctx, id, "pause");
}

Sandbox ResumeSandbox(const Client& c, std::stop_token ctx, const std::string& id) {
    return sandboxAction(c, ctx, id, "resume");
}

Sandbox ExtendSandbox(const Client& c, std::stop_token ctx, const std::string& id, int64_t seconds) {
    // The endpoint is named timeout: 600 seconds posts {"ttl_seconds":600} there. The number goes
    // out as given, leaving zero or negative values for the server to judge.
    return sandboxAction(c, ctx, id, "timeout", Json{{"ttl_seconds", seconds}});
}

Sandbox KeepaliveSandbox(const Client& c, std::stop_token ctx, const std::string& id) {
    // Hands over no body, so unlike ExtendSandbox it states no duration.
    return sandboxAction(c, ctx, id, "keepalive");
}

}  // namespace zelk::api
