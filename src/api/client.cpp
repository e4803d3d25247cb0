#include "api/client.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>

#include <curl/curl.h>

#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "util/json.hpp"
#include "api/redact.hpp"
#include "util/json_text.hpp"
#include "util/fileio.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"
#include "util/errors.hpp"

namespace zelk::api {

JsonBody::JsonBody() = default;
JsonBody::JsonBody(std::nullopt_t) {}
JsonBody::JsonBody(const Json& value) : value_(std::make_unique<Json>(value)) {}
JsonBody::JsonBody(Json&& value) : value_(std::make_unique<Json>(std::move(value))) {}
JsonBody::JsonBody(const std::optional<Json>& value) {
    if (value) value_ = std::make_unique<Json>(*value);
}
JsonBody::JsonBody(std::optional<Json>&& value) {
    if (value) value_ = std::make_unique<Json>(std::move(*value));
}
JsonBody::JsonBody(const JsonBody& o) : value_(o.value_ ? std::make_unique<Json>(*o.value_) : nullptr) {}
JsonBody::JsonBody(JsonBody&& o) noexcept = default;
JsonBody& JsonBody::operator=(const JsonBody& o) {
    if (this != &o) value_ = o.value_ ? std::make_unique<Json>(*o.value_) : nullptr;
    return *this;
}
JsonBody& JsonBody::operator=(JsonBody&& o) noexcept = default;
JsonBody::~JsonBody() = default;

Json& JsonBody::emplace(const Json& value) {
    value_ = std::make_unique<Json>(value);
    return *value_;
}

namespace detail {

// Idle transfer handles shared by a client and its copies. Each easy handle runs inside its
// own multi handle, which keeps the connections: the polls of a wait go over one connection,
// and a stop request wakes the transfer at once. Concurrent requests take their own pair.
struct Handle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
};

struct Transport {
    std::mutex mu;
    std::vector<Handle> idle;

    Handle take() {
        {
            std::lock_guard l(mu);
            if (!idle.empty()) {
                Handle h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        Handle h{curl_easy_init(), curl_multi_init()};
        if (!h.easy || !h.multi) {
            close(h);
            throw Error("cannot start the HTTP transport");
        }
        return h;
    }
    void give(Handle h) {
        curl_easy_reset(h.easy);  // drop pointers into the finished request
        std::lock_guard l(mu);
        if (idle.size() < 4) idle.push_back(h);
        else close(h);
    }
    static void close(Handle h) {
        if (h.easy) curl_easy_cleanup(h.easy);
        if (h.multi) curl_multi_cleanup(h.multi);
    }
    ~Transport() {
        for (Handle h : idle) close(h);
    }
};

}  // namespace detail

std::string sizeText(int64_t n) {
    if (n > 0 && n % (1 << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

namespace {

using namespace std::chrono_literals;

constexpr long kMaxRedirects = 10;


bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

std::string firstHeader(const Headers& h, const std::string& name) {
    auto it = h.find(name);
    return it == h.end() || it->second.empty() ? std::string() : it->second.front();
}

// What the hops of one call learnt of what the server did, and how long a stop still awaits the
// answer that names what it made.
struct CallState {
    Carried did = Carried::No;
    std::optional<std::chrono::steady_clock::time_point> awaitedUntil;
    void learnt(Carried c) { did = std::max(did, c); }
};

// What one hop of an attempt produced.
struct Exchange {
    std::stop_token ctx;
    Download* dl = nullptr;   // streaming target
    bool keepBody = true;     // false: the caller drops the body (no limit error, just cut)
    bool cutKept = false;     // a kept body is cut at the limit instead of failing
    int64_t maxBody = MaxMemoryBody;

    int status = 0;
    std::string reason;
    Headers headers;
    std::string body;
    bool wrote = false;       // body bytes arrived
    bool streaming = false;   // body goes to dl->W
    bool overLimit = false;   // a kept 2xx body passed the limit
    bool cut = false;         // a dropped or error body was cut at the limit
    bool writeFailed = false; // the download writer failed
    std::exception_ptr beginErr;

    bool once = false;        // the request goes out at most once (see ApiCall::once)
    // What of the request went out, as curl reports it: its own header (a proxy's CONNECT is
    // not the request) and the body bytes, of bodySize.
    bool headerOut = false;
    int64_t bodyOut = 0;
    int64_t bodySize = 0;
    // After a stop, the answer to a request the server may hold is still awaited for this long,
    // over all its hops, unless `again` is stopped (Client::WithAnswerAfterStop).
    Duration afterStop{};
    std::stop_token again;
    CallState* state = nullptr;

    // The whole request went out: the server may act on it.
    bool wentOut() const { return headerOut && bodyOut >= bodySize; }
    // What this hop says the server did: a status decides (1xx is none), else whether the whole
    // request went out. Only a request sent at most once is judged.
    Carried verdict(const std::string& method) const {
        if (!once) return Carried::No;
        if (status >= 200) {
            if (status <= 299 || status == 303) return Carried::Yes;
            if (status == 502 || status == 504 || ((status == 301 || status == 302) && method == "POST"))
                return Carried::Maybe;
            return Carried::No;
        }
        return wentOut() ? Carried::Maybe : Carried::No;
    }
    // Whether a stop ends the transfer now.
    bool stopped() {
        if (!ctx.stop_requested()) return false;
        const bool held = state->did != Carried::No || (once && wentOut());
        if (afterStop <= Duration::zero() || !held || again.stop_requested()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (!state->awaitedUntil)
            state->awaitedUntil = now + std::chrono::ceil<std::chrono::steady_clock::duration>(afterStop);
        return now >= *state->awaitedUntil;
    }

    // A streamed request body: its reader, the bytes still to send, and what ended it early.
    const BodyStream* upload = nullptr;
    BodyStream::Reader reader;
    int64_t unsent = 0;
    std::exception_ptr uploadErr;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    size_t len = size * n;
    std::string line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after 1xx, a redirect or a proxy's CONNECT): start over.
        ex->headers.clear();
        ex->reason.clear();
        auto sp = line.find(' ');
        if (sp != std::string::npos) {
            auto sp2 = line.find(' ', sp + 1);
            ex->status = util::decimalInteger<int>(std::string_view(line).substr(sp + 1, sp2 - sp - 1)).value_or(0);
            if (sp2 != std::string::npos) ex->reason = util::trimmed(line.substr(sp2 + 1));
        }
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos || line.empty() || line[0] == ' ' || line[0] == '\t') return len;
    ex->headers[canonicalHeaderKey(line.substr(0, colon))].push_back(util::trimmed(line.substr(colon + 1)));
    return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    size_t len = size * n;
    ex->wrote = true;
    bool ok = ex->status >= 200 && ex->status <= 299;
    if (ex->dl && ok) {
        if (!ex->streaming) {
            ex->streaming = true;
            ex->dl->StatusCode = ex->status;
            if (ex->dl->Begin) {
                try {
                    ex->dl->Begin(ex->status, ex->headers);
                } catch (...) {
                    ex->beginErr = std::current_exception();
                    return 0;
                }
            }
        }
        if (ex->cutKept && static_cast<int64_t>(len) > ex->maxBody - ex->dl->Bytes) {
            len = static_cast<size_t>(std::max<int64_t>(ex->maxBody - ex->dl->Bytes, 0));
            ex->cut = true;
        }
        if (ex->dl->W) {
            ex->dl->W->write(data, static_cast<std::streamsize>(len));
            if (!*ex->dl->W) {
                ex->writeFailed = true;
                return 0;
            }
        }
        ex->dl->Bytes += static_cast<int64_t>(len);
        return ex->cut ? 0 : len;
    }
    if (ex->body.empty()) {
        // Room for the announced answer at once: growing by doubling would hold it twice.
        const int64_t announced =
            util::decimalInteger<int64_t>(util::trimSpace(firstHeader(ex->headers, "Content-Length"))).value_or(0);
        if (announced > 0 && announced <= ex->maxBody) {
            ex->body.reserve(static_cast<size_t>(announced));
            platform::preferLargePages(ex->body.data(), ex->body.capacity());
        }
    }
    int64_t room = ex->maxBody - static_cast<int64_t>(ex->body.size());
    if (static_cast<int64_t>(len) > room) {
        // Keep what fits and stop reading: an error answer reads from its beginning, a kept
        // success answer fails once it is traced, and a document is cut at its cap.
        ex->body.append(data, static_cast<size_t>(std::max<int64_t>(room, 0)));
        if (ok && ex->keepBody && !ex->cutKept) ex->overLimit = true;
        else ex->cut = true;
        return 0;
    }
    ex->body.append(data, len);
    return len;
}

// (Re)starts the streamed body from its first byte; false with uploadErr set when it cannot.
bool openUpload(Exchange* ex) {
    try {
        ex->reader = ex->upload->Open();
        ex->unsent = ex->upload->Size;
        return true;
    } catch (...) {
        ex->uploadErr = std::current_exception();
        return false;
    }
}

size_t onUpload(char* buf, size_t size, size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * n), ex->unsent));
    if (want == 0) return 0;
    try {
        size_t got = ex->reader(buf, want);
        if (got == 0)
            throw Error("the request body ended " + std::to_string(ex->unsent) + " bytes before its announced size");
        got = std::min(got, want);
        ex->unsent -= static_cast<int64_t>(got);
        return got;
    } catch (...) {
        ex->uploadErr = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// Curl rewinds a body it must send again (a redirect, an answer before the whole body went out).
// Before any answer, a rewind is curl resending on its own a request the server may already
// have received; a request sent at most once refuses it.
int onSeekUpload(void* user, curl_off_t offset, int origin) {
    auto* ex = static_cast<Exchange*>(user);
    if (ex->once && ex->status == 0) return CURL_SEEKFUNC_FAIL;
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return openUpload(ex) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ex = static_cast<Exchange*>(user);
    return ex->stopped() ? 1 : 0;
}

// What curl wrote to the connection: the request's header (or a proxy's CONNECT, which is not
// the request) and its body.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    if (type == CURLINFO_HEADER_OUT && !std::string_view(data, size).starts_with("CONNECT ")) ex->headerOut = true;
    else if (type == CURLINFO_DATA_OUT && ex->headerOut) ex->bodyOut += static_cast<int64_t>(size);
    return 0;
}

bool loopback(const std::string& host) {
    std::string h = util::asciiLower(host);
    return h == "localhost" || h.ends_with(".localhost") || h.rfind("127.", 0) == 0 || h == "::1";
}

// The proxy for an address from HTTPS_PROXY / HTTP_PROXY (either case); loopback addresses
// are never proxied. An empty result means a direct connection.
std::string proxyFor(const URL& u) {
    if (loopback(u.Hostname())) return "";
    const char* names[2] = {"HTTPS_PROXY", "https_proxy"};
    if (u.Scheme == "http") names[0] = "HTTP_PROXY", names[1] = "http_proxy";
    for (const char* n : names)
        if (std::string v = util::envText(n); !v.empty()) return v;
    return "";
}

std::string noProxy() {
    for (const char* n : {"NO_PROXY", "no_proxy"})
        if (std::string v = util::envText(n); !v.empty()) return v;
    return "";
}

// The first control character of a text (tab, CR, LF, NUL, DEL ...) as the error shows it,
// or "" when it has none. Sent in a header, CR and LF would end the header and start one of
// the sender's choosing.
std::string controlIn(const std::string& v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return util::quote(std::string(1, c));
    return "";
}

void checkToken(const std::string& token) {
    if (std::string c = controlIn(token); !c.empty())
        throw Error("the API token holds the control character " + c +
                    "; it is not sent (check ZELK_TOKEN, the contexts file or the token entered)");
}

[[noreturn]] void throwNetwork(const std::string& method, const std::string& url,
                               std::exception_ptr cause, Carried did = Carried::No) {
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& e) {
        NetworkError err(method, url, e.what());
        err.Did = did;
        std::throw_with_nested(std::move(err));
    }
}

[[noreturn]] void throwRead(const std::string& method, const std::string& path,
                            const std::string& cause, Carried did = Carried::No) {
    AnswerReadError err(method, path, cause);
    err.Did = did;
    throw err;
}

// Runs one transfer. The wait for network activity lasts at most a slice, and the stop token
// is looked at between waits: no stop callback wakes the wait, since removing a callback that
// a stop runs in another thread at that moment can hang for good in the Windows build (see
// sleepUntil). A stop is seen within one slice.
CURLcode perform(CURL* easy, CURLM* multi, Exchange& ex) {
    constexpr int kSliceMs = 20;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
                rc = m->data.result;
                done = true;
            }
        }
        if (done) break;
        if (ex.stopped()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kSliceMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return rc;
}

}  // namespace

bool sleepUntil(std::stop_token ctx, std::chrono::steady_clock::time_point deadline) {
    // Short sleeps that look at the token in between, with no stop callback: a callback that a
    // stop runs in another thread while this one removes it is waited for through the standard
    // library's semaphore, whose wake-up the Windows build can lose, leaving both threads stuck.
    // A stop is seen within one slice.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    for (auto now = std::chrono::steady_clock::now(); now < deadline && !ctx.stop_requested();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice));
    return !ctx.stop_requested();
}

bool sleepFor(std::stop_token ctx, Duration d) {
    if (d <= Duration::zero()) return !ctx.stop_requested();
    return sleepUntil(ctx, std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::steady_clock::duration>(d));
}

void sleepCtx(std::stop_token ctx, Duration d) {
    if (!sleepFor(ctx, d)) throw CanceledError();
}

Duration backoff(int attempt, const std::string& retryAfter) {
    std::string t = util::trimmed(retryAfter);
    if (!t.empty()) {
        size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
        bool digits = i < t.size() && t.size() - i <= 9 &&
                      std::all_of(t.begin() + static_cast<long>(i), t.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
        if (digits) {
            const long n = util::decimalInteger<long>(t, true).value_or(-1);
            if (n >= 0 && n <= 60) return std::chrono::seconds(n);
        }
    }
    auto d = std::chrono::milliseconds(static_cast<int64_t>(attempt) * attempt * 500);
    return std::min<Duration>(d, 10s);
}

std::string attachmentName(const std::string& header) {
    if (util::trimmed(header).empty()) return "";
    // disposition-type *( ";" parameter ), parameters as token=token or token="quoted"
    auto isToken = [](unsigned char c) {
        return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?=", c);
    };
    size_t i = 0;
    const std::string& s = header;
    auto skipWS = [&] { while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++; };
    auto token = [&] {
        size_t b = i;
        while (i < s.size() && isToken(static_cast<unsigned char>(s[i]))) i++;
        return s.substr(b, i - b);
    };
    skipWS();
    if (token().empty()) return "";
    std::map<std::string, std::string> params;
    std::string extended;  // filename*=charset'lang'percent-encoded
    bool haveExtended = false;
    while (true) {
        skipWS();
        if (i >= s.size()) break;
        if (s[i] != ';') return "";
        i++;
        skipWS();
        if (i >= s.size()) break;  // a trailing ";" is tolerated
        std::string key = util::asciiLower(token());
        if (key.empty() || i >= s.size() || s[i] != '=') return "";
        i++;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            i++;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '\\' && i < s.size()) value += s[i++];
                else if (c == '"') { closed = true; break; }
                else value += c;
            }
            if (!closed) return "";
        } else {
            value = token();
            if (value.empty()) return "";
        }
        if (params.count(key)) return "";
        params[key] = value;
        if (key == "filename*") {
            auto q1 = value.find('\''), q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
            if (q2 == std::string::npos) return "";
            std::string charset = util::asciiLower(value.substr(0, q1));
            if (charset != "utf-8" && charset != "us-ascii") return "";
            auto dec = unescape(value.substr(q2 + 1));
            if (!dec) return "";
            extended = *dec;
            haveExtended = true;
        }
    }
    std::string name = haveExtended ? extended : (params.count("filename") ? params["filename"] : "");
    auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    if (name == "." || name == "..") return "";  // never a file name of its own
    return name;
}

URL NormalizeAPIURL(const std::string& text) {
    std::string t = util::trimmed(text);
    if (t.empty()) throw Error("the Zelk API URL is empty");
    if (t.find("://") == std::string::npos) t = "https://" + t;
    URL u;
    try {
        u = parseURL(t);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("invalid Zelk API URL " + util::quote(t) + ": " + e.what()));
    }
    if (u.Scheme != "http" && u.Scheme != "https")
        throw Error("invalid Zelk API URL " + util::quote(t) + ": scheme must be http or https");
    if (u.Host.empty()) throw Error("invalid Zelk API URL " + util::quote(t) + ": host is empty");
    while (!u.Path.empty() && u.Path.back() == '/') u.Path.pop_back();
    if (!u.Path.ends_with("/api")) u.Path += "/api";
    u.Fragment.clear();
    return u;
}

Client New(Options o) {
    Client c;
    c.base_ = NormalizeAPIURL(o.APIURL);
    checkToken(o.Token);
    c.token_ = o.Token;
    c.http_ = o.HTTPClient ? o.HTTPClient : std::make_shared<HTTPSettings>();
    c.userAgent_ = o.UserAgent.empty() ? "zelk-go/windows-amd64" : o.UserAgent;
    c.debug_ = o.Debug;
    c.retries_ = o.Retries == 0 ? 3 : (o.Retries < 0 ? 0 : o.Retries);
    c.sleep_ = o.Sleep ? o.Sleep : SleepFunc([](std::stop_token t, Duration d) { sleepFor(t, d); });
    c.maxBody_ = o.MaxBodyBytes > 0 ? o.MaxBodyBytes : MaxMemoryBody;
    c.transport_ = std::make_shared<detail::Transport>();
    return c;
}

Client NewDocumentClient(const std::string& url, Options o) {
    URL u = parseURL(url);
    if (u.Scheme != "http" && u.Scheme != "https")
        throw Error("invalid address " + util::quote(url) + ": scheme must be http or https");
    if (u.Host.empty()) throw Error("invalid address " + util::quote(url) + ": host is empty");
    u.Fragment.clear();
    o.APIURL = "localhost";  // replaced below
    o.Token.clear();
    o.Retries = -1;
    Client c = New(std::move(o));
    c.base_ = u;
    c.document_ = true;
    return c;
}

std::string Client::BaseURL() const { return base_.String(); }

std::string Client::ConsoleURL() const {
    URL u = base_;
    if (u.Path.size() > 3 && u.Path.ends_with("/api")) u.Path.resize(u.Path.size() - 4);
    return u.String();
}

Client Client::WithToken(const std::string& token) const {
    checkToken(token);
    Client c = *this;
    c.token_ = token;
    return c;
}

Client Client::WithoutTimeout() const {
    Client c = *this;
    auto s = http_ ? std::make_shared<HTTPSettings>(*http_) : std::make_shared<HTTPSettings>();
    s->Timeout = Duration::zero();
    c.http_ = s;
    return c;
}

void doLent(const Client& c, std::stop_token ctx, Request r, std::string& bytes, Target target) {
    r.Raw = std::move(bytes);
    struct GiveBack {
        Request& r;
        std::string& bytes;
        ~GiveBack() { bytes = std::move(*r.Raw); }
    } giveBack{r, bytes};
    c.do_(ctx, r, target);
}

Client Client::WithExtraTime(Duration extra) const {
    Client c = *this;
    auto s = http_ ? std::make_shared<HTTPSettings>(*http_) : std::make_shared<HTTPSettings>();
    if (s->Timeout > Duration::zero() && extra > Duration::zero()) s->Timeout += extra;
    c.http_ = s;
    return c;
}

Client Client::WithBodyLimit(int64_t bytes) const {
    Client c = *this;
    c.maxBody_ = bytes > 0 ? bytes : MaxMemoryBody;
    return c;
}

Client Client::WithAnswerAfterStop(Duration wait, std::stop_token again) const {
    Client c = *this;
    c.answerAfterStop_ = wait;
    c.again_ = std::move(again);
    return c;
}

namespace {

// What every attempt of one call sends, worked out once: the body (encoded once and resent
// unchanged; a stream is read again by each attempt), the address and the headers.
struct Outgoing {
    std::string encoded;                // a JSON body's text
    const std::string* body = nullptr;  // the bytes sent; none without a body or with a stream
    bool streamed = false;
    URL address;
    std::string url;        // as sent
    std::string shownURL;   // for the trace and errors: without a password
    std::string tracePath;  // the whole path unescaped, for the trace's redaction rules
    Headers headers;        // as sent and traced
    std::string traceBody;  // only under the debug trace

    Outgoing(const Client& c, const Request& r) {
        setBody(r);
        setAddress(c.Base(), r);
        setHeaders(c, r);
        if (c.Debug() && (body || streamed)) {
            traceBody = r.Raw || streamed ? "(" + std::to_string(streamed ? r.Stream.Size : static_cast<int64_t>(body->size())) +
                                                " bytes of " + headers["Content-Type"].front() + ")"
                                          : *body;
        }
    }
    Outgoing(const Outgoing&) = delete;  // body may point into encoded
    Outgoing& operator=(const Outgoing&) = delete;

private:
    void setBody(const Request& r) {
        streamed = static_cast<bool>(r.Stream);
        if (streamed) {
            // read while sent
        } else if (r.Raw) {
            body = &*r.Raw;
            if (r.ContentType.rfind("application/json", 0) == 0) util::checkUTF8Text(*body, "the request's JSON body");
        } else if (r.Body) {
            try {
                encoded = util::encodeJSON(*r.Body);
            } catch (const std::exception& e) {
                std::throw_with_nested(Error("encode request body: " + rec::jsonMessage(e)));
            }
            body = &encoded;
        }
    }

    // An operation that escaped its path itself keeps its escapes on the wire.
    void setAddress(const URL& base, const Request& r) {
        std::string wirePath, plainPath;
        if (r.Path.find('%') != std::string::npos) {
            if (auto dec = unescape(r.Path)) {
                plainPath = *dec;
                wirePath = r.Path;
            }
        }
        if (wirePath.empty()) {
            plainPath = r.Path;
            wirePath = escapePath(r.Path);
        }
        address = base;
        address.Path = base.Path + wirePath;
        address.Fragment.clear();
        for (const auto& [key, values] : r.Query) {
            util::checkUTF8Text(key, "a query member's name");
            if (std::find(r.BytesQuery.begin(), r.BytesQuery.end(), key) != r.BytesQuery.end()) continue;
            for (const auto& v : values) util::checkUTF8Text(v, "the query value " + util::quote(key));
        }
        if (!r.Query.empty()) address.RawQuery = encodeQuery(r.Query);
        url = address.String();
        shownURL = redactPassword(url);
        tracePath = unescape(base.Path).value_or(base.Path) + plainPath;
    }

    // Each header replaces an earlier one of the same name; none may hold a control character.
    void setHeaders(const Client& c, const Request& r) {
        headers["Accept"] = {r.Accept.empty() ? "application/json" : r.Accept};
        headers["User-Agent"] = {c.UserAgent()};
        for (const auto& [k, v] : r.Headers) headers[canonicalHeaderKey(k)] = {v};
        if (body || streamed)
            headers["Content-Type"] = {r.Raw || streamed ? (r.ContentType.empty() ? "application/octet-stream" : r.ContentType)
                                                         : "application/json"};
        if (!c.Token().empty() && !r.NoAuth) headers["Authorization"] = {"Bearer " + c.Token()};
        for (const auto& [name, values] : headers)
            if (std::string bad = controlIn(name + values.front()); !bad.empty())
                throw Error("the header " + util::quote(name) + " holds the control character " + bad +
                            "; the request is not sent");
    }
};

// One request on the wire: the call's own, or the next after a redirect that the program
// follows itself.
struct Hop {
    std::string method;
    URL address;
    std::string url;        // as sent
    std::string shownURL;   // without a password
    std::string tracePath;  // the path unescaped
    bool body = true;       // the request's body goes along (not after a redirect to GET)
    bool token = true;      // the Authorization header goes along (the first hop's origin only)
    int number = 0;         // 0 for the first
};

using CurlHeaders = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// The request's headers as one hop sends them: without the token off its first origin, and
// without the body's type where the body stays behind.
Headers hopHeaders(const Outgoing& out, const Hop& hop) {
    Headers h = out.headers;
    if (!hop.token) h.erase("Authorization");
    if (!hop.body) h.erase("Content-Type");
    return h;
}

// The header lines the transfer sends: the hop's own, and none of the ones curl would add by
// itself (a form type for a bare POST, "Expect: 100-continue").
CurlHeaders curlHeaders(const Headers& headers) {
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers)
        list = curl_slist_append(list, (k + (v.front().empty() ? ";" : ": " + v.front())).c_str());
    list = curl_slist_append(list, "Expect:");
    if (!headers.count("Content-Type")) list = curl_slist_append(list, "Content-Type:");
    return CurlHeaders(list, curl_slist_free_all);
}

// One call of the executor: the request, what its attempts send, where the answer goes, and
// the client's settings that the attempts read.
struct ApiCall {
    const Request& r;
    const Outgoing& out;
    std::stop_token ctx;
    const Target& target;  // no null pointer: that is no target
    Download* dl;          // a streaming target
    Answer* whole;         // a target that takes any answer as it is
    std::ostream* debug;
    int attempts;
    // Sent at most once, the transport's own resends included: a POST or PATCH that may not
    // be retried. Its answer lost, the server may have carried it out, and a second copy
    // would do it twice.
    bool once;
    int64_t maxBody;
    bool document;
    Duration limit;
    // A request sent at most once awaits its answer after a stop (Client::WithAnswerAfterStop).
    Duration afterStop;
    std::stop_token again;
};

// A download's type and file name, from the answer's headers.
void finishDownload(Download& dl, const Headers& h) {
    dl.ContentType = firstHeader(h, "Content-Type");
    dl.Filename = attachmentName(firstHeader(h, "Content-Disposition"));
}

// Sets the handle up for one attempt: the address, headers and limits, the proxy, the
// callbacks that fill `ex`, and the method with its body. Throws what a stream's Open throws.
void setUpTransfer(CURL* h, const ApiCall& call, const Hop& hop, curl_slist* headers, Exchange& ex, char* errbuf) {
    const Request& r = call.r;
    const Outgoing& out = call.out;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Every redirect is followed by the program, by one rule for every request (followRedirect):
    // curl would send a PUT's body again after a 303 or lose it after a 301, and would send a
    // redirected request again by itself should the redirect's connection die first.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's answer to CONNECT is not the request's: its "200" says nothing of what the server did.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    // Curl sends a request again by itself when a reused connection dies before the answer
    // begins (the server may have closed it idle, or after doing the work); only a connection
    // of its own leaves curl no such retry.
    if (call.once) {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        // What went out decides whether the server may have carried the request out.
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &ex);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(call.limit).count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (long tls = platform::httpTlsOptions()) curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, tls);
    std::string proxy = proxyFor(hop.address), noproxy = noProxy();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!noproxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, noproxy.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);

    const std::string& method = hop.method;
    const std::string* body = hop.body ? out.body : nullptr;
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (out.streamed && hop.body) {
        ex.upload = &r.Stream;
        ex.bodySize = r.Stream.Size;
        if (!openUpload(&ex)) std::rethrow_exception(ex.uploadErr);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Stream.Size));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, onUpload);
        curl_easy_setopt(h, CURLOPT_READDATA, &ex);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, onSeekUpload);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &ex);
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET" && !body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        static const std::string none;
        const std::string& b = body ? *body : none;
        bool sendsBody = body || method == "POST" || method == "PUT" || method == "PATCH";
        if (sendsBody) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
            ex.bodySize = static_cast<int64_t>(b.size());
        }
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// A hop that ended without a whole answer: stopped, a download's writer failed, or the transport
// failed. Returns the pause before the next attempt where one may follow, else throws, with what
// the server did as far as the hops tell.
Duration afterFailure(const ApiCall& call, const Exchange& ex, const CallState& state, CURLcode rc,
                      const char* errbuf, Duration elapsed, int n) {
    const Request& r = call.r;
    std::exception_ptr cause;
    std::string text;
    const bool canceled = call.ctx.stop_requested() || rc == CURLE_ABORTED_BY_CALLBACK;
    if (canceled) {
        cause = std::make_exception_ptr(CanceledError());
        text = "context canceled";
    } else if (ex.writeFailed) {
        finishDownload(*call.dl, ex.headers);
        if (call.debug) traceError(*call.debug, elapsed, "write failed");
        throwRead(r.Method, r.Path, "cannot write the download: " + util::writeFault(*call.dl->W), state.did);
    } else {
        text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        cause = std::make_exception_ptr(TransportError(rc, text));
    }
    if (call.debug) traceError(*call.debug, elapsed, text);
    if (ex.wrote && !call.ctx.stop_requested()) {
        // The answer broke off while its body was read: not resent.
        if (call.dl && ex.streaming) finishDownload(*call.dl, ex.headers);
        throwRead(r.Method, r.Path, text, state.did);
    }
    // A stop is the user's doing and says so. It is no proof that nothing went out: a request
    // that went out whole may have been carried out, whether its answer was lost or not awaited.
    if (canceled || n >= call.attempts) throwNetwork(r.Method, call.out.shownURL, cause, state.did);
    return backoff(n, "");
}

// "201 Created", with the server's reason phrase where it gave one.
std::string statusLineOf(const Exchange& ex) {
    return std::to_string(ex.status) + " " + (ex.reason.empty() ? statusText(ex.status) : ex.reason);
}

Hop firstHop(const ApiCall& call) {
    return {.method = call.r.Method,
            .address = call.out.address,
            .url = call.out.url,
            .shownURL = call.out.shownURL,
            .tracePath = call.out.tracePath};
}

// Scheme, host and port, as the token's place: "https://zelk.example.com:443".
std::string originOf(const URL& u) {
    std::string port = u.Scheme == "https" ? "443" : "80";
    const size_t colon = u.Host.rfind(':'), bracket = u.Host.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket) && colon + 1 < u.Host.size())
        port = u.Host.substr(colon + 1);
    return u.Scheme + "://" + util::asciiLower(u.Hostname()) + ":" + port;
}

// The next hop when the answer redirects the request, by one rule for every request: 307 and 308
// send the same request again, body and all (a streamed body opened again from its start); 303
// asks for a GET without the body whatever the method; 301 and 302 a GET after a POST, and the
// same request again after any other. The token goes only to the first hop's scheme, host and
// port; a hop goes over http or https (https alone for a document), at most kMaxRedirects of
// them. A redirect that cannot be followed fails naming where it pointed. None: the answer is
// the call's.
std::optional<Hop> followRedirect(const ApiCall& call, const Hop& hop, const Exchange& ex, const CallState& state,
                                  CURL* h) {
    const int s = ex.status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return std::nullopt;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) return std::nullopt;
    const std::string where = redactPassword(location);
    auto refuse = [&](CURLcode code, const std::string& why) {
        throwNetwork(call.r.Method, call.out.shownURL, std::make_exception_ptr(TransportError(code, why)), state.did);
    };
    URL to;
    try {
        to = parseURL(location);
    } catch (const std::exception& e) {
        refuse(CURLE_URL_MALFORMAT, "the redirect to " + util::quote(where) + " is not followed: " + e.what());
    }
    if (hop.number + 1 > kMaxRedirects)
        refuse(CURLE_TOO_MANY_REDIRECTS, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    if (to.Scheme != "https" && (to.Scheme != "http" || call.document))
        refuse(CURLE_UNSUPPORTED_PROTOCOL, "the redirect to " + util::quote(where) + " is not followed: its scheme is not " +
                                               (call.document ? "https" : "http or https"));
    Hop next = hop;
    next.number = hop.number + 1;
    next.address = to;
    next.url = location;
    next.shownURL = where;
    next.tracePath = unescape(to.Path).value_or(to.Path);
    next.token = hop.token && originOf(to) == originOf(call.out.address);
    const bool toGet = s == 303 || ((s == 301 || s == 302) && hop.method == "POST");
    if (toGet && hop.method != "HEAD") {
        next.method = "GET";
        next.body = false;
    }
    return next;
}

// A success answer into its target: a kept body over the memory limit fails, a blank body
// leaves the target as it was, raw bytes are kept as read, and JSON is decoded.
void fillTarget(const ApiCall& call, Exchange& ex, const CallState& state) {
    const Request& r = call.r;
    if (ex.overLimit) {
        std::string why = "the answer is larger than the limit of " + sizeText(call.maxBody) +
                          " for answers held in memory";
        if (std::holds_alternative<Json*>(call.target))
            throw Error("decode " + r.Method + " " + r.Path + ": " + why);
        throwRead(r.Method, r.Path, why, state.did);
    }
    if (std::holds_alternative<std::monostate>(call.target) || isBlank(ex.body)) return;
    if (auto* raw = std::get_if<std::string*>(&call.target)) {
        **raw = std::move(ex.body);
        return;
    }
    if (auto* js = std::get_if<Json*>(&call.target)) {
        try {
            parseJSON(ex.body, **js);
        } catch (const std::exception& e) {
            std::throw_with_nested(Error("decode " + r.Method + " " + r.Path + ": " + rec::jsonMessage(e)));
        }
    }
}

// An attempt that got an answer: a streamed download finished, the whole answer handed over,
// a success put into its target (nothing returned), the pause before the next attempt after
// a transient error answer, or the APIError thrown.
std::optional<Duration> afterAnswer(const ApiCall& call, Exchange& ex, const CallState& state, const Hop& hop,
                                    Duration elapsed, int n) {
    const Request& r = call.r;
    const std::string statusLine = statusLineOf(ex);
    bool ok = ex.status >= 200 && ex.status <= 299;

    if (call.dl && ok) {
        if (!ex.streaming) {
            // An empty body: Begin still runs once before returning.
            ex.streaming = true;
            call.dl->StatusCode = ex.status;
            if (call.dl->Begin) call.dl->Begin(ex.status, ex.headers);
        }
        if (call.debug)
            traceResponse(*call.debug, statusLine, elapsed, ex.headers,
                          "(" + std::to_string(call.dl->Bytes) + " bytes streamed)", hop.method, hop.tracePath);
        finishDownload(*call.dl, ex.headers);
        return std::nullopt;
    }

    if (call.debug) traceResponse(*call.debug, statusLine, elapsed, ex.headers, ex.body, hop.method, hop.tracePath);

    if (call.whole) {
        call.whole->Status = ex.status;
        call.whole->Header = std::move(ex.headers);
        call.whole->Body = std::move(ex.body);
        call.whole->Cut = ex.cut;
        return std::nullopt;
    }

    if (!ok) {
        APIError err = parseAPIError(ex.status, r.Method, r.Path, std::move(ex.body));
        err.Did = state.did;
        bool transient = ex.status == 429 || ex.status == 502 || ex.status == 503 || ex.status == 504;
        if (n < call.attempts && transient) return backoff(n, firstHeader(ex.headers, "Retry-After"));
        throw std::move(err);  // a copy would hold the server's message once more
    }

    fillTarget(call, ex, state);
    return std::nullopt;
}

// Attempt n of a call: each hop's transfer set up, traced and run, and its outcome sorted out;
// every redirect is followed here, each hop a transfer of its own. Returns the pause before the
// next attempt, or nothing when the call is done; throws the call's error.
std::optional<Duration> runAttempt(const ApiCall& call, detail::Handle pair, int n) {
    Hop hop = firstHop(call);
    CallState state;
    while (true) {
        Exchange ex;
        ex.ctx = call.ctx;
        ex.dl = call.dl;
        ex.keepBody = !std::holds_alternative<std::monostate>(call.target);
        ex.maxBody = call.maxBody;
        ex.cutKept = call.document || call.whole;
        ex.once = call.once;
        ex.afterStop = call.once ? call.afterStop : Duration::zero();
        ex.again = call.again;
        ex.state = &state;
        // A stop between hops ends the call, with what the server did so far; a call that awaits
        // the answer after a stop follows a redirect from what the server made (a 303) to it.
        if (hop.number > 0 && ex.stopped())
            throwNetwork(call.r.Method, call.out.shownURL, std::make_exception_ptr(CanceledError()), state.did);
        char errbuf[CURL_ERROR_SIZE] = {0};
        const Headers sent = hopHeaders(call.out, hop);
        const CurlHeaders headers = curlHeaders(sent);
        setUpTransfer(pair.easy, call, hop, headers.get(), ex, errbuf);

        if (call.debug)
            traceRequest(*call.debug, hop.method, hop.shownURL, sent, hop.body ? call.out.traceBody : "", hop.tracePath);
        auto start = std::chrono::steady_clock::now();
        CURLcode rc = perform(pair.easy, pair.multi, ex);
        auto elapsed = std::chrono::steady_clock::now() - start;

        if (ex.beginErr) std::rethrow_exception(ex.beginErr);
        if (ex.uploadErr && !call.ctx.stop_requested()) std::rethrow_exception(ex.uploadErr);

        bool answered = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (ex.cut || ex.overLimit));
        if (answered) {
            long code = 0;
            curl_easy_getinfo(pair.easy, CURLINFO_RESPONSE_CODE, &code);
            ex.status = static_cast<int>(code);
        }
        state.learnt(ex.verdict(hop.method));
        if (!answered) return afterFailure(call, ex, state, rc, errbuf, elapsed, n);
        std::optional<Hop> next = followRedirect(call, hop, ex, state, pair.easy);
        if (!next) return afterAnswer(call, ex, state, hop, elapsed, n);
        if (call.debug)
            traceResponse(*call.debug, statusLineOf(ex), elapsed, ex.headers, ex.body, hop.method, hop.tracePath);
        hop = std::move(*next);
    }
}

// A target given as a null pointer asks for nothing: the body is read and dropped.
Target withoutNull(Target target) {
    const bool nullTarget = std::visit(
        [](const auto& v) {
            if constexpr (std::is_pointer_v<std::decay_t<decltype(v)>>) return v == nullptr;
            else return false;
        },
        target);
    if (nullTarget) return std::monostate{};
    return target;
}

}  // namespace

void Client::do_(std::stop_token ctx, const Request& r, Target target) const {
    if (!transport_) throw Error("the API client is not set up");
    target = withoutNull(target);
    const Outgoing out(*this, r);

    const bool retryable = r.Method == "GET" || r.Method == "HEAD" || r.Retry;
    Download* dl = std::holds_alternative<Download*>(target) ? std::get<Download*>(target) : nullptr;
    Answer* whole = std::holds_alternative<Answer*>(target) ? std::get<Answer*>(target) : nullptr;
    const ApiCall call{.r = r,
                       .out = out,
                       .ctx = ctx,
                       .target = target,
                       .dl = dl,
                       .whole = whole,
                       .debug = debug_,
                       .attempts = retryable ? retries_ + 1 : 1,
                       .once = !retryable && (r.Method == "POST" || r.Method == "PATCH"),
                       .maxBody = maxBody_,
                       .document = document_,
                       .limit = http_ ? http_->Timeout : Duration(60s),
                       .afterStop = answerAfterStop_,
                       .again = again_};

    detail::Handle pair = transport_->take();
    struct Return {
        detail::Transport* t;
        detail::Handle h;
        ~Return() { t->give(h); }
    } giveBack{transport_.get(), pair};

    for (int n = 1;; n++) {
        if (ctx.stop_requested()) throwNetwork(r.Method, out.shownURL, std::make_exception_ptr(CanceledError()));
        std::optional<Duration> pause = runAttempt(call, pair, n);
        if (!pause) return;
        sleep_(ctx, *pause);
    }
}

void doOrUnsupported(const Client& c, std::stop_token ctx, const Request& r, Target target) {
    try {
        c.do_(ctx, r, target);
    } catch (const std::exception& e) {
        if (isMissingEndpoint(e)) throw SentinelError(ErrNotSupported);
        throw;
    }
}

}  // namespace zelk::api
