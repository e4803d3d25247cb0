// The client of the platform's REST API: construction, the request record every operation
// fills, answer targets, and the executor `do_` with retries, limits and the debug trace.
//
//   auto c = api::New({.APIURL = "zelk.example.com", .Token = tok});
//   std::string body;
//   c.do_(ctx, {.Method = "GET", .Path = "/projects/" + api::segment(id)}, &body);
//   auto p = api::decodeData<Project>(body, "project");
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "api/trace.hpp"
#include "api/url.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

namespace detail {
struct Transport;
}

// Transport settings: the overall limit of one request (connecting, sending and reading the
// whole answer). Zero means no limit.
struct HTTPSettings {
    Duration Timeout = std::chrono::seconds(60);
};

// Waits between attempts; must return early when the token asks to stop.
using SleepFunc = std::function<void(std::stop_token, Duration)>;

inline constexpr int64_t MaxMemoryBody = 64LL << 20;  // 64 MiB

struct Options {
    std::string APIURL{};
    std::string Token{};
    std::shared_ptr<HTTPSettings> HTTPClient{};  // none: a 60-second limit
    std::string UserAgent{};                   // empty: "zelk-go/windows-amd64"
    std::ostream* Debug = nullptr;             // receives the debug trace
    int Retries = 0;                           // 0: 3, negative: 0
    SleepFunc Sleep{};                         // none: sleepCtx
    int64_t MaxBodyBytes = 0;                  // answers held in memory; 0: 64 MiB
};

// A JSON request body, or none. It holds the value apart, so this header needs only the JSON
// declarations; it takes a Json or a std::optional<Json> as they come.
class JsonBody {
public:
    JsonBody();
    JsonBody(std::nullopt_t);
    JsonBody(const Json& value);
    JsonBody(Json&& value);
    JsonBody(const std::optional<Json>& value);
    JsonBody(std::optional<Json>&& value);
    JsonBody(const JsonBody& o);
    JsonBody(JsonBody&& o) noexcept;
    JsonBody& operator=(const JsonBody& o);
    JsonBody& operator=(JsonBody&& o) noexcept;
    ~JsonBody();

    Json& emplace(const Json& value);
    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const Json& operator*() const { return *value_; }
    const Json* operator->() const { return value_.get(); }

private:
    std::unique_ptr<Json> value_;
};

// A request body read piece by piece while it is sent, so that a large one never sits whole in
// memory. Every attempt calls Open for a reader of the body from its first byte; the reader
// fills up to n bytes and returns the count. Exactly Size bytes go out (the Content-Length): a
// reader that ends early fails the request, bytes past Size are never asked for. An exception
// from Open or the reader ends the request and is passed on unchanged, without another attempt.
struct BodyStream {
    using Reader = std::function<size_t(char* buf, size_t n)>;
    int64_t Size = 0;
    std::function<Reader()> Open{};
    explicit operator bool() const { return static_cast<bool>(Open); }
};

// One REST request, filled by one client operation.
struct Request {
    std::string Method{};
    std::string Path{};  // below the base address, beginning with "/"; segments from input via segment()
    std::map<std::string, std::vector<std::string>> Query{};
    JsonBody Body{};                // encoded as compact JSON
    std::optional<std::string> Raw{};  // sent unchanged; wins over Body even when empty
    BodyStream Stream{};               // read while sent; wins over Raw and Body
    std::string ContentType{};      // of Raw or Stream; empty: application/octet-stream
    std::string Accept{};           // empty: application/json
    std::map<std::string, std::string> Headers{};
    bool Retry = false;   // retry as a GET would
    bool NoAuth = false;  // no Authorization header
    // Query members that carry a file name as its bytes, percent-encoded exactly; every other
    // member, and a JSON body, is text and must be UTF-8 or the request is not sent.
    std::vector<std::string> BytesQuery{};
};

// An answer target that streams the body into W. Only a 2xx answer is streamed; any other
// answer becomes an APIError and nothing is written.
struct Download {
    std::ostream* W = nullptr;
    std::string ContentType{};
    std::string Filename{};
    int64_t Bytes = 0;
    int StatusCode = 0;
    // Called once with the status and headers before the first byte; an exception thrown here
    // ends the request and is passed on unchanged.
    std::function<void(int status, const Headers& headers)> Begin{};
};

// An answer target that takes an answer of any status as it is: the status, the headers and
// the body, cut at the client's body limit (Cut then set). No status becomes an APIError; for
// calls to servers other than the platform's API.
struct Answer {
    int Status = 0;
    Headers Header{};
    std::string Body{};
    bool Cut = false;
};

// Where an answer goes: dropped, raw bytes, streamed, a JSON value, or the whole answer.
using Target = std::variant<std::monostate, std::string*, Download*, Json*, Answer*>;

class Client {
public:
    Client() = default;  // an unusable client; use New

    std::string BaseURL() const;
    std::string ConsoleURL() const;
    Client WithToken(const std::string& token) const;
    // A copy without the overall time limit, for long exchanges (streams, big transfers).
    Client WithoutTimeout() const;
    // A copy whose overall time limit is longer by `extra` (none stays none), for requests
    // whose body takes long to send on a slow link.
    Client WithExtraTime(Duration extra) const;
    // A copy that keeps at most `bytes` of an answer held in memory (error answers are cut there).
    Client WithBodyLimit(int64_t bytes) const;
    // A copy for a command that removes what it makes on every way out: when it is stopped after
    // a request sent at most once went out whole, the answer naming what the server made is
    // still awaited for `wait`, or until `again` is stopped (a second Ctrl+C), so that the
    // command can remove it. Without an answer in that time the request fails as stopped.
    Client WithAnswerAfterStop(Duration wait, std::stop_token again) const;
    // The most of an answer held in memory; a listing read page by page holds its pages to it
    // together.
    int64_t BodyLimit() const { return maxBody_; }

    const std::string& Token() const { return token_; }
    const std::string& UserAgent() const { return userAgent_; }
    std::ostream* Debug() const { return debug_; }
    const URL& Base() const { return base_; }

    // Sends the request and fills the target. Throws APIError, NetworkError (the cause nested:
    // TransportError or CanceledError), the Begin error of a Download, or zelk::Error texts
    // "encode request body: …", "read METHOD PATH: …", "decode METHOD PATH: …".
    void do_(std::stop_token ctx, const Request& r, Target target = {}) const;

private:
    friend Client New(Options o);
    friend Client NewDocumentClient(const std::string& url, Options o);
    URL base_;
    std::string token_;
    std::shared_ptr<HTTPSettings> http_;
    std::string userAgent_;
    std::ostream* debug_ = nullptr;
    int retries_ = 3;
    SleepFunc sleep_;
    int64_t maxBody_ = MaxMemoryBody;
    std::shared_ptr<detail::Transport> transport_;  // shared by copies: connections are reused
    bool document_ = false;  // a document outside the API: cut long bodies, https redirects only
    Duration answerAfterStop_{};  // see WithAnswerAfterStop; zero: a stop ends a request at once
    std::stop_token again_;
};

// Builds a client; throws the error of NormalizeAPIURL.
Client New(Options o);

// A client for one document outside the API (the release feed), over the same transport as
// API requests: proxies and NO_PROXY, cancellation, the time limit of o.HTTPClient, the user
// agent. The address is used as it is (requests use an empty Path); no token is sent, nothing
// is retried, redirects go to https only, and at most o.MaxBodyBytes of a body are kept: a
// longer one is cut there, not refused. Throws when the address is not http or https.
Client NewDocumentClient(const std::string& url, Options o);

// Sends r; an answer saying the endpoint is missing (404) becomes ErrNotSupported, for the
// operations of features that older servers lack. Anything else passes through.
void doOrUnsupported(const Client& c, std::stop_token ctx, const Request& r, Target target = {});

// Sends r with `bytes` as its raw body: the bytes are lent to the request, not copied, and
// handed back whatever happens, so one buffer serves every chunk of an upload.
void doLent(const Client& c, std::stop_token ctx, Request r, std::string& bytes, Target target = {});

// A byte count as the client's limits are named: "64 MiB", "1000 bytes".
std::string sizeText(int64_t n);

// "zelk.example.com" -> https://zelk.example.com/api; see the address rules in client.cpp.
URL NormalizeAPIURL(const std::string& text);

// File name of a Content-Disposition header ("attachment; filename=x"), directories dropped.
std::string attachmentName(const std::string& header);

// Pause before attempt n+1 after attempt n; Retry-After seconds 0..60 win over the formula.
Duration backoff(int attempt, const std::string& retryAfter);

// Waits d or until stop is requested; throws CanceledError in the latter case.
void sleepCtx(std::stop_token ctx, Duration d);

// Waits d or until stop is requested; false when stopped first.
bool sleepFor(std::stop_token ctx, Duration d);
// Waits until the deadline or until stop is requested; false when stopped first.
bool sleepUntil(std::stop_token ctx, std::chrono::steady_clock::time_point deadline);

}  // namespace zelk::api
