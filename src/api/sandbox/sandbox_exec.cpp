/*
 * Runs a command or code in a sandbox over HTTP, either as an event stream or as one request with
 * one answer. The public calls set the request's stream flag, build the path from the sandbox id
 * and hand over to streamSandbox or oneShot. In a stream one handler takes every event: output
 * goes to the caller's sinks, while start, exit and result events fill the result record. That
 * record is the caller's own when one is given, so what arrived before an error stays readable
 * after the throw. A stream counts as complete only once an exit event was decoded.
 */
#include "api/sandbox/sandbox_exec.hpp"

#include <optional>
#include <ostream>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/sandbox/event_stream.hpp"
#include "api/url.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::api {

namespace {

// Decodes an event's JSON or throws "<what>: <cause>".
Json eventJson(const std::string& data, const std::string& what) {
    try {
        return parseJSON<Json>(data);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error(what + ": " + rec::jsonMessage(e)));
    }
}

// Reads one member of a decoded event as T. A missing or null member gives T's empty value, so an
// exit event with "exit_code":null reads as 0; a value the reader rejects throws with `what` in
// front.
template <class T>
T member(const Json& j, const char* key, const std::string& what) {
    T out{};
    if (!j.is_object()) {
        try {
            j.get_to(out);  // only to produce the reader's error
        } catch (const std::exception& e) {
            std::throw_with_nested(Error(what + ": " + rec::jsonMessage(e)));
        }
        return out;
    }
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return out;
    try {
        rec::read_value(*it, out);  // integers in their range, as every record reads them
    } catch (const rec::NumberRangeError& e) {
        std::throw_with_nested(Error(what + ": field " + key + ": " + e.detail()));
    } catch (const std::exception& e) {
        std::throw_with_nested(Error(what + ": " + rec::jsonMessage(e)));
    }
    return out;
}

// Most output events are {"data":"<text without escapes>"}: their text is taken as it stands,
// which keeps a fast stream from waiting on the JSON reader. Anything else is parsed.
std::optional<std::string_view> plainData(std::string_view d) {
    constexpr std::string_view head = "{\"data\":\"", tail = "\"}";
    // The length test keeps head and tail from sharing a byte: {"data":"} has 10 bytes and matches
    // both, but 10 - 9 - 2 would wrap around in the subtraction below.
    if (d.size() < head.size() + tail.size() || !d.starts_with(head) || !d.ends_with(tail))
        return std::nullopt;
    std::string_view text = d.substr(head.size(), d.size() - head.size() - tail.size());
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: as signed bytes, those below 0x20 and those from 0x80 up are all
    // less than 0x20; quotes and backslashes compare equal.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    // A text of 40 bytes takes two rounds here and leaves bytes 32 to 39 to the loop below, which
    // does all the work where SSE2 is absent.
    for (; i + 16 <= text.size(); i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (_mm_movemask_epi8(bad)) return std::nullopt;
    }
#endif
    // Here c is unsigned, so bytes from 0x80 up need a comparison of their own. Raw control bytes
    // are not valid in a JSON string, and high bytes may be malformed UTF-8: both are left for the
    // parser to judge.
    for (; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return std::nullopt;
    }
    // The view points into the caller's bytes and is valid only as long as they are.
    return text;
}

// An empty answer, one that is no object, and a missing or null `data` all give a default result;
// malformed JSON or a `data` of the wrong shape throws.
SandboxExecResult oneShot(const Client& c, std::stop_token ctx, const std::string& path,
                          const Json& body) {
    std::string answer;
    c.WithoutTimeout().do_(ctx, {.Method = "POST", .Path = path, .Body = std::optional<Json>(std::in_place, body)}, &answer);
    SandboxExecResult res;
    try {
        Json doc = parseJSON<Json>(answer.empty() ? std::string_view("{}") : std::string_view(answer));
        if (doc.is_object())
            if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) d->get_to(res);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("decode POST " + path + ": " + rec::jsonMessage(e)));
    }
    return res;
}

}  // namespace

void writeOutputEvent(const std::string& event, const std::string& data, std::ostream* w) {
    // An event with a second member never passes as plain, since the quotes around that member
    // would lie inside the supposed text.
    if (auto plain = plainData(data)) {
        if (w) util::writeAll(*w, *plain, event);
        return;
    }
    std::string what = "decode " + event + " event";
    Json j = eventJson(data, what);
    auto text = member<std::string>(j, "data", what);
    auto b64 = member<std::string>(j, "data_base64", what);
    // Without a sink the members have still been read, but the Base64 text itself is not decoded.
    if (!w) return;
    std::optional<std::string> bytes;
    // A non-empty data_base64 wins over data: with "data":"x" and "data_base64":"aGk=" the sink
    // gets "hi".
    if (!b64.empty()) bytes = util::base64Decode(b64);
    util::writeAll(*w, bytes ? *bytes : text, event);
}

SandboxStreamResult streamSandbox(const Client& c, std::stop_token ctx, const std::string& path,
                                  const Json& body, const SandboxStream& s,
                                  SandboxStreamResult* out) {
    SandboxStreamResult own;
    SandboxStreamResult& res = out ? *out : own;
    // Clears what a reused `out` still held, so that fields no event sets keep their defaults.
    res = {};
    bool exited = false;
    auto handler = [&](const std::string& event, const std::string& data, const std::string& id) {
        if (event == "start") {
            // A start event that does not parse costs only the id: OnStart is still called, with
            // the id known so far, which may be empty.
            try {
                Json j = parseJSON<Json>(data);
                if (j.is_object())
                    if (auto it = j.find("exec_id"); it != j.end() && it->is_string())
                        res.ExecID = it->get<std::string>();
            } catch (const std::exception&) {
            }
            if (s.OnStart) s.OnStart(res.ExecID);
        } else if (event == "stdout" || event == "stderr") {
            writeOutputEvent(event, data, event == "stdout" ? s.Stdout : s.Stderr);
        } else if (event == "exit") {
            const std::string what = "decode exit event";
            Json j = eventJson(data, what);
            res.ExitCode = member<int64_t>(j, "exit_code", what);
            res.TimedOut = member<bool>(j, "timed_out", what);
            res.DurationMS = member<int64_t>(j, "duration_ms", what);
            res.Truncated = member<bool>(j, "truncated", what);
            exited = true;
        } else if (event == "result") {
            const std::string what = "decode result event";
            Json j = eventJson(data, what);
            // Decoded into a local first, so a failure halfway leaves res.Result as it was.
            SandboxExecResult r;
            try {
                j.get_to(r);
            } catch (const std::exception& e) {
                std::throw_with_nested(Error(what + ": " + rec::jsonMessage(e)));
            }
            res.Result = std::move(r);
        } else if (event == "error") {
            throw sseError("POST", path, event, data, id);
        }
    };
    streamSSE(c, ctx, handler, "POST", path, {}, std::optional<Json>(std::in_place, body));
    // Without this check a connection cut early would return ExitCode 0 and look like a command
    // that succeeded.
    if (!exited) throw Error("POST " + path + ": the event stream ended before the command exited");
    return res;
}

SandboxStreamResult StreamSandboxExec(const Client& c, std::stop_token ctx, const std::string& id,
                                      SandboxExecInput in, const SandboxStream& s,
                                      SandboxStreamResult* out) {
    // `in` is a copy, so setting the flag does not touch the caller's input.
    in.Stream = true;
    return streamSandbox(c, ctx, "/sandboxes/" + segment(id) + "/exec", Json(in), s, out);
}

SandboxStreamResult StreamSandboxRun(const Client& c, std::stop_token ctx, const std::string& id,
                                     SandboxRunInput in, const SandboxStream& s,
                                     SandboxStreamResult* out) {
    in.Stream = true;
    return streamSandbox(c, ctx, "/sandboxes/" + segment(id) + "/run", Json(in), s, out);
}

SandboxExecResult ExecSandbox(const Client& c, std::stop_token ctx, const std::string& id,
                              SandboxExecInput in) {
    // Overrides whatever the caller set, because oneShot reads the answer as a single JSON
    // document and not as events.
    in.Stream = false;
    return oneShot(c, ctx, "/sandboxes/" + segment(id) + "/exec", Json(in));
}

SandboxExecResult RunSandboxCode(const Client& c, std::stop_token ctx, const std::string& id,
                                 SandboxRunInput in) {
    in.Stream = false;
    return oneShot(c, ctx, "/sandboxes/" + segment(id) + "/run", Json(in));
}

}  // namespace zelk::api
