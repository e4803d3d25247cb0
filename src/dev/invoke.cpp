/*
 * Turns one event into an HTTP request for the locally running function, or runs the wrapper once
 * through docker. BuildRequest settles method, address, headers and body from the options alone,
 * without touching the network; Invoke sends that request and copies the answer into an
 * InvokeResult. InvokeSchedule goes round HTTP and maps the command's outcome to status 200 or
 * 500, so callers read both paths in the same way.
 */
#include "dev/invoke.hpp"

#include <sstream>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/trace.hpp"
#include "dev/docker.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::dev {

using namespace std::chrono_literals;

namespace {

// The event compacted; none when it is blank. Throws "--event is not valid JSON: ...".
std::optional<std::string> compactJSON(const std::string& event) {
    if (util::trimSpace(event).empty()) return std::nullopt;
    try {
        return api::compactJSONText(event);
    } catch (const std::exception& e) {
        // The parser's own exception stays nested inside, so its details are still there for
        // whoever reports the error.
        std::throw_with_nested(Error("--event is not valid JSON: " + rec::jsonMessage(e)));
    }
}

}  // namespace

InvokeRequest BuildRequest(const InvokeOptions& o) {
    InvokeRequest r;
    r.Body = compactJSON(o.Event);
    std::string method = util::asciiUpper(o.Method);
    std::string path = o.Path.empty() ? "/" : o.Path;
    // The index is valid because an empty path has become "/" just above.
    if (path[0] != '/') path = "/" + path;

    // A given time replaces the clock, which makes the ids and times below repeatable.
    auto now = o.Now ? *o.Now : std::chrono::system_clock::now();
    auto since = now.time_since_epoch();
    std::string ceTime = util::formatRFC3339(now);
    std::vector<std::pair<std::string, std::string>> trig;
    if (o.Trigger == "queue") {
        if (!r.Body) r.Body = "{}";
        // The id has the form of a Redis stream entry id, milliseconds and a sequence number, such
        // as 1700000000000-0.
        trig = {{"ce-specversion", "1.0"},
                {"ce-type", "zelk.queue.message"},
                {"ce-source", "/redisstream/" + (o.Stream.empty() ? std::string("dev") : o.Stream) + "/zelk-dev"},
                {"ce-id", fmt::format("{}-0", std::chrono::duration_cast<std::chrono::milliseconds>(since).count())},
                {"ce-time", ceTime},
                {"X-Zelk-Delivery-Attempt", "1"}};
        // Queue and schedule deliveries are POST whatever method the options name; o.Method counts
        // for plain requests only.
        method = "POST";
    } else if (o.Trigger == "schedule") {
        if (!r.Body) r.Body = R"({"trigger":"schedule"})";
        if (o.CloudEventSchedule)
            trig = {{"ce-specversion", "1.0"},
                    {"ce-type", "zelk.schedule.tick"},
                    {"ce-source", "/zelk/schedule"},
                    {"ce-id", fmt::format("zelk-dev-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(since).count())},
                    {"ce-time", ceTime}};
        else
            trig = {{"X-Zelk-Trigger", "schedule"}};
        method = "POST";
    } else if (method.empty()) {
        // With no method given, the body decides: an event is posted, and a request without one is
        // a GET.
        method = r.Body ? "POST" : "GET";
    }
    r.Method = method;

    std::string base = o.URL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    r.URL = base + path;

    if (r.Body) r.Headers["Content-Type"] = "application/json";
    // Later writes win: the caller's headers replace the trigger's and the default Content-Type.
    // Canonical names make "ce-id" and "CE-ID" the same key, so an override does not end up as a
    // second header.
    for (const auto& [k, v] : trig) r.Headers[api::canonicalHeaderKey(k)] = v;
    for (const auto& [k, v] : o.Headers) r.Headers[api::canonicalHeaderKey(k)] = v;
    return r;
}

InvokeResult Invoke(std::stop_token ctx, const InvokeOptions& o) {
    InvokeRequest req = BuildRequest(o);
    api::Options co;
    co.HTTPClient = o.Client;
    if (!co.HTTPClient) {
        co.HTTPClient = std::make_shared<api::HTTPSettings>();
        // This limit applies only to the settings made here; a client passed in keeps its own.
        co.HTTPClient->Timeout = 300s;
    }
    co.MaxBodyBytes = maxInvokeBody;
    co.UserAgent = "zelk-dev";

    api::Request r;
    r.Method = req.Method;
    r.Accept = "*/*";
    for (const auto& [k, v] : req.Headers) {
        // With a body, the content type travels in its own field and is left out of the general
        // headers. Without a body, a Content-Type the caller set is sent as an ordinary header.
        if (k == "Content-Type" && req.Body) r.ContentType = v;
        else r.Headers[k] = v;
    }
    if (req.Body) r.Raw = *req.Body;

    api::Answer answer;
    auto start = std::chrono::steady_clock::now();
    try {
        api::Client c = api::NewDocumentClient(req.URL, co);
        c.do_(ctx, r, &answer);
    } catch (const api::NetworkError& e) {
        // Only network failures get the hint about `zelk dev`; other exceptions pass through
        // unchanged.
        std::throw_with_nested(Error(fmt::format("invoke {}: {} (is `zelk dev` running?)", req.URL, e.what())));
    }
    InvokeResult res;
    res.Elapsed = std::chrono::steady_clock::now() - start;
    res.Status = answer.Status;
    for (const auto& [k, v] : answer.Header)
        if (!v.empty()) res.Headers[k] = v.front();
    res.Body = std::move(answer.Body);
    res.Cut = answer.Cut;
    return res;
}

// Runs the wrapper inside the container with docker exec. Its standard output becomes the body and
// its standard error the logs.
InvokeResult InvokeSchedule(std::stop_token ctx, Docker& docker, const std::string& container) {
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    std::exception_ptr failed;
    try {
        docker.Run(ctx, {"exec", "-e", "ZELK_TRIGGER=schedule", container, "/zelk/zelk-wrapper"}, &out, &err);
    } catch (const std::exception&) {
        // Held back instead of passed on, so that the time and the output gathered so far still
        // reach the result.
        failed = std::current_exception();
    }
    InvokeResult res;
    res.Elapsed = std::chrono::steady_clock::now() - start;
    res.Status = 200;
    res.Body = out.str();
    while (!res.Body.empty() && res.Body.back() == '\n') res.Body.pop_back();
    res.Logs = err.str();
    if (failed) {
        // A stop request kills the command, which looks like a failure; it is reported as a
        // cancellation and not as status 500.
        if (ctx.stop_requested()) throw CanceledError();
        res.Status = 500;
        // The exception's text is used only when the wrapper printed nothing, so it does not hide
        // the function's own message.
        if (res.Body.empty() && res.Logs.empty()) res.Body = message_of(failed);
    }
    return res;
}

}  // namespace zelk::dev
