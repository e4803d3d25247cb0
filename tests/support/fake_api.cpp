/*
 * Runs a scripted HTTP server inside the test process and keeps what it was sent. A request
 * reaches Impl::handle on a library worker thread, which records it and picks its script under
 * `mu`, then runs the script unlocked and turns the Reply into a plain, chunked or generated
 * response. The test thread changes scripts and reads the record through the same mutex. A second
 * mutex and a condition variable carry the stop signal that cuts delays and held streams short.
 * Settle waits on the count CountingPool keeps until no connection is open.
 */
#include "support/fake_api.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace zelk::test {

namespace {

// "/projects/p1" gives "", "projects", "p1". The `<=` keeps the empty piece after a trailing
// slash, so "/a/" and "/a" differ in length and do not match.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool matches(const std::string& pattern, const std::string& path) {
    if (pattern == path) return true;
    if (pattern.find('*') == std::string::npos) return false;
    auto a = split(pattern), b = split(path);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != "*" && a[i] != b[i]) return false;
    return true;
}

struct Route {
    std::string method, path;
    std::function<Reply(const Recorded&)> fn;
};

// The library's pool of workers, counting the connections handed to it and not yet closed. The
// count rises on the listening thread, before the next connection is accepted.
class CountingPool : public httplib::TaskQueue {
public:
    explicit CountingPool(std::atomic<int>& open) : open_(open), pool_(CPPHTTPLIB_THREAD_POOL_COUNT) {}
    void enqueue(std::function<void()> fn) override {
        open_++;
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            open_--;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    std::atomic<int>& open_;
    httplib::ThreadPool pool_;
};

}  // namespace

// Returns the first match, ignoring case. An absent header and an empty one both give "";
// HasHeader tells them apart.
std::string Recorded::Header(const std::string& name) const {
    for (const auto& [k, v] : Headers)
        if (util::asciiLower(k) == util::asciiLower(name)) return v;
    return "";
}

bool Recorded::HasHeader(const std::string& name) const {
    for (const auto& [k, v] : Headers)
        if (util::asciiLower(k) == util::asciiLower(name)) return true;
    return false;
}

std::vector<std::string> Recorded::Params(const std::string& name) const {
    std::vector<std::string> out;
    auto [b, e] = Query.equal_range(name);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
}

// `mu` guards the scripts, the record and bodyLimit; stopMu guards `stopping` alone, so a reply
// waiting out its delay does not hold up other requests or the test thread.
struct FakeAPI::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mu;
    std::vector<Route> routes;
    std::function<Reply(const Recorded&)> other;  // for requests no route matches
    std::function<Reply(const Recorded&, size_t, const std::function<Reply()>&)> around;
    std::vector<Recorded> requests;
    std::mutex stopMu;
    std::condition_variable stopCv;
    bool stopping = false;
    size_t bodyLimit = static_cast<size_t>(-1);
    std::atomic<int> open{0};  // connections accepted and not yet closed

    // Takes the body, not a copy: an upload bench's chunk route would otherwise copy every body
    // once more.
    void handle(const httplib::Request& req, httplib::Response& res) {
        handle(req, res, std::move(const_cast<httplib::Request&>(req).body));
    }
    void handle(const httplib::Request& req, httplib::Response& res, std::string body) {
        // Scripts answer ranges themselves; the library would otherwise cut every body again.
        const_cast<httplib::Request&>(req).ranges.clear();
        Recorded rec;
        rec.Method = req.method;
        std::string target = req.target;
        auto q = target.find('?');
        std::string raw = q == std::string::npos ? target : target.substr(0, q);
        rec.RawQuery = q == std::string::npos ? "" : target.substr(q + 1);
        if (raw.rfind("/api", 0) == 0) raw = raw.substr(4);
        rec.Path = raw;
        // Decoded for tests to read; routes are matched against the undecoded Path. The false
        // leaves a "+" as it is, since it means a space in queries, not in paths.
        rec.DecodedPath = httplib::detail::decode_url(raw, false);
        for (const auto& [k, v] : req.params) rec.Query.emplace(k, v);
        for (const auto& [k, v] : req.headers) rec.Headers.emplace_back(k, v);
        rec.Body = std::move(body);
        rec.RemotePort = req.remote_port;

        std::function<Reply(const Recorded&)> fn;
        std::function<Reply(const Recorded&, size_t, const std::function<Reply()>&)> wrap;
        size_t index = 0;
        {
            std::lock_guard l(mu);
            // The record gets a shortened copy, the script the whole body: with a limit of 4,
            // "abcdefgh" is recorded as "abcd" while the script still sees all 8 bytes.
            std::string whole = std::move(rec.Body);
            rec.Body = whole.substr(0, bodyLimit);
            requests.push_back(rec);
            index = requests.size() - 1;
            wrap = around;
            rec.Body = std::move(whole);
            std::string method = req.method == "HEAD" ? "HEAD" : req.method;
            // An exact path beats a pattern, whatever the order of scripting; among patterns the
            // earliest in the list wins. A HEAD without a script of its own falls back to the GET
            // one, and `other` comes last.
            for (const auto& r : routes)
                if (r.method == method && r.path == rec.Path) fn = r.fn;
            if (!fn)
                for (const auto& r : routes)
                    if (r.method == method && matches(r.path, rec.Path)) {
                        fn = r.fn;
                        break;
                    }
            if (!fn && method == "HEAD")
                for (const auto& r : routes)
                    if (r.method == "GET" && matches(r.path, rec.Path)) {
                        fn = r.fn;
                        break;
                    }
            if (!fn) fn = other;
        }
        // Runs without `mu`, so a script may call On or Requests, and scripts may run on several
        // workers at once. `answer` refers to locals of this call, so the wrapper must not keep it
        // after returning.
        auto answer = [&] { return fn ? fn(rec) : Reply::json(404, R"({"message":"no route"})"); };
        Reply reply = wrap ? wrap(rec, index, answer) : answer();
        if (reply.Delay.count() > 0) {
            std::unique_lock l(stopMu);
            stopCv.wait_for(l, reply.Delay, [&] { return stopping; });
        }
        res.status = reply.Status;
        for (const auto& [k, v] : reply.Headers) res.set_header(k, v);
        if (!reply.Pieces.empty() || reply.HoldOpen) {
            // Shared because the library calls the provider after this function has returned and
            // `reply` is gone. Returning false from it breaks the connection without the final
            // chunk, so the client sees a cut body.
            auto pieces = std::make_shared<std::vector<Piece>>(reply.Pieces);
            bool hold = reply.HoldOpen, cut = reply.Break;
            res.set_chunked_content_provider(
                reply.ContentType, [this, pieces, hold, cut](size_t, httplib::DataSink& sink) {
                    auto stopped = [&](std::chrono::milliseconds d) {
                        std::unique_lock l(stopMu);
                        return stopCv.wait_for(l, d, [&] { return stopping; });
                    };
                    for (const auto& p : *pieces)
                        for (int64_t i = 0; i < p.Times; i++) {
                            if (p.Pause.count() > 0 && stopped(p.Pause)) return false;
                            if (!p.Data.empty() && !sink.write(p.Data.data(), p.Data.size())) return false;
                        }
                    if (cut) return false;
                    if (hold) {
                        // Wakes every 20 ms to notice a client that has left; the stop signal ends
                        // the wait sooner.
                        while (sink.is_writable() && !stopped(std::chrono::milliseconds(20))) {
                        }
                        return false;
                    }
                    sink.done();
                    return true;
                });
        } else if (reply.StreamBytes >= 0) {
            auto chunk = std::make_shared<std::string>(1 << 16, '\0');
            for (size_t i = 0; i < chunk->size(); i++) (*chunk)[i] = static_cast<char>('a' + i % 26);
            res.set_content_provider(
                static_cast<size_t>(reply.StreamBytes), reply.ContentType,
                [chunk](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The byte at offset k is 'a' + k % 26, however the body is split. At offset
                    // 65510 the remainder is 16, so the piece starts at 'q'. Holding n to 65536 -
                    // 26 keeps start + n, at most 25 + 65510, inside the chunk.
                    size_t start = offset % 26;  // keep the pattern aligned with the offset
                    size_t n = std::min(length, chunk->size() - 26);
                    return sink.write(chunk->data() + start, n);
                });
        } else if (!reply.Body.empty() || reply.Status != 204) {
            res.set_content(reply.Body, reply.ContentType);
        }
    }
};

FakeAPI::FakeAPI() : impl_(std::make_unique<Impl>()) {
    impl_->server.new_task_queue = [this] { return new CountingPool(impl_->open); };
    // Settle's own request, neither recorded nor scripted.
    impl_->server.Get("/settle", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    // The library takes the first handler that fits, so the catch-all must follow /settle here,
    // and likewise /discard among the PUT handlers below.
    impl_->server.Get(".*", h);
    impl_->server.Post(".*", h);
    impl_->server.Patch(".*", h);
    impl_->server.Delete(".*", h);
    impl_->server.Options(".*", h);
    auto discard = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
        size_t n = 0;
        read([&n](const char*, size_t len) {
            n += len;
            return true;
        });
        res.set_content("{\"bytes\":" + std::to_string(n) + "}", "application/json");
    };
    impl_->server.Put("/discard", discard);
    impl_->server.Post("/discard", discard);
    // A PUT body (an upload's chunk) is read into one buffer of its announced size: the library's
    // own reading grows its buffer as the bytes come, copying what it holds at every step, which
    // would make the server slower for chunked uploads than for the /discard peer.
    impl_->server.Put(".*", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& read) {
        std::string body;
        const auto announced = req.get_header_value<uint64_t>("Content-Length");
        if (announced > 0 && announced <= (1ULL << 30)) body.reserve(static_cast<size_t>(announced));
        const bool whole = read([&body](const char* data, size_t len) {
            body.append(data, len);
            return true;
        });
        // A request whose body broke off is neither recorded nor answered by a script, as the
        // library does with the bodies it reads itself.
        if (!whole) {
            res.status = 400;
            return;
        }
        impl_->handle(req, res, std::move(body));
    });
    impl_->server.set_keep_alive_max_count(100000);
    impl_->server.set_tcp_nodelay(true);
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("fake API: cannot bind a port");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sleeping replies are woken before the server stops, because the join waits for the workers to
// finish. Setting the flag under stopMu keeps a worker from missing the signal between its check
// and its wait.
FakeAPI::~FakeAPI() {
    {
        std::lock_guard l(impl_->stopMu);
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Serves just the open-ended form: for "abcdef" and "bytes=2-" it gives 206, "cdef" and "bytes
// 2-5/6". A missing header, a closed range or a start at or past the end gets the whole body with
// 200.
Reply Reply::ranged(const std::string& body, const std::string& rangeHeader, std::string type) {
    Reply r = Reply::text(200, body, std::move(type));
    const std::string prefix = "bytes=";
    if (rangeHeader.rfind(prefix, 0) != 0 || rangeHeader.back() != '-') return r;
    size_t from = std::stoull(rangeHeader.substr(prefix.size()));
    if (from >= body.size()) return r;
    r.Status = 206;
    r.Body = body.substr(from);
    r.Headers["Content-Range"] = "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                 std::to_string(body.size());
    return r;
}

int FakeAPI::Port() const { return impl_->port; }
std::string FakeAPI::URL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeAPI::APIURL() const { return URL() + "/api"; }

void FakeAPI::On(const std::string& method, const std::string& path, Reply r) {
    OnFunc(method, path, [r](const Recorded&) { return r; });
}

void FakeAPI::OnSeq(const std::string& method, const std::string& path, std::vector<Reply> rs) {
    if (rs.empty()) throw std::invalid_argument("OnSeq needs at least one reply");
    // Shared because handle copies the function for each request; a plain counter would restart in
    // every copy. It has its own mutex as scripts run outside `mu`. Replies {503, 200} give 503,
    // 200, then 200 for each later request.
    auto state = std::make_shared<std::pair<std::mutex, size_t>>();
    auto list = std::make_shared<std::vector<Reply>>(std::move(rs));
    OnFunc(method, path, [state, list](const Recorded&) {
        std::lock_guard l(state->first);
        size_t i = std::min(state->second++, list->size() - 1);
        return (*list)[i];
    });
}

void FakeAPI::OnFunc(const std::string& method, const std::string& path,
                     std::function<Reply(const Recorded&)> f) {
    std::lock_guard l(impl_->mu);
    // A later script for the same route replaces the earlier one.
    auto& rs = impl_->routes;
    rs.erase(std::remove_if(rs.begin(), rs.end(),
                            [&](const Route& r) { return r.method == method && r.path == path; }),
             rs.end());
    rs.push_back({method, path, std::move(f)});
}

void FakeAPI::OnOther(std::function<Reply(const Recorded&)> f) {
    std::lock_guard l(impl_->mu);
    impl_->other = std::move(f);
}

void FakeAPI::Around(std::function<Reply(const Recorded&, size_t, const std::function<Reply()>&)> f) {
    std::lock_guard l(impl_->mu);
    impl_->around = std::move(f);
}

std::vector<Recorded> FakeAPI::Requests() const {
    std::lock_guard l(impl_->mu);
    return impl_->requests;
}

// `path` may be a pattern here too. The method is the one sent: a HEAD answered by a GET script is
// listed under HEAD.
std::vector<Recorded> FakeAPI::Requests(const std::string& method, const std::string& path) const {
    std::lock_guard l(impl_->mu);
    std::vector<Recorded> out;
    for (const auto& r : impl_->requests)
        if (r.Method == method && matches(path, r.Path)) out.push_back(r);
    return out;
}

int FakeAPI::Count(const std::string& method, const std::string& path) const {
    return static_cast<int>(Requests(method, path).size());
}

Recorded FakeAPI::Last() const {
    std::lock_guard l(impl_->mu);
    if (impl_->requests.empty()) throw std::runtime_error("fake API: no request received");
    return impl_->requests.back();
}

void FakeAPI::RecordBodiesUpTo(size_t n) {
    std::lock_guard l(impl_->mu);
    impl_->bodyLimit = n;
}

// Leaves the body limit as set and does not touch open connections; a request under way finishes
// with its copied script. Settle waits for those.
void FakeAPI::Reset() {
    std::lock_guard l(impl_->mu);
    impl_->routes.clear();
    impl_->other = nullptr;
    impl_->around = nullptr;
    impl_->requests.clear();
}

void FakeAPI::Settle() {
    // Connections are accepted in the order they were made: once this one is answered, every
    // earlier one has been handed to a worker and counted.
    httplib::Client probe("127.0.0.1", impl_->port);
    // Without this the probe's own connection would stay open and keep the count above zero. Idle
    // kept-alive connections of other clients count as well, hence the deadline.
    probe.set_keep_alive(false);
    if (!probe.Get("/settle")) throw std::runtime_error("fake API: no answer to the settle request");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (impl_->open > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("fake API: connections still open after 30 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int closedPort() {
    // A port that was listened on and closed again: connections to it are refused.
    httplib::Server s;
    int port = s.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("closedPort: cannot bind");
    std::thread t([&s] { s.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopping has an effect on a running server, hence the wait above; the join makes sure the
    // listener is closed before the port is returned. Nothing reserves the number afterwards.
    s.stop();
    t.join();
    return port;
}

}  // namespace zelk::test
