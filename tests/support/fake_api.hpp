// A scripted API server for tests: an HTTP server on 127.0.0.1 with a free port. A test says
// what each method and path answers (status, headers, body, a sequence of answers for polls,
// a delay, a streamed body of a given size) and then asserts on the requests received.
//
//   zelk::test::FakeAPI api;
//   api.On("GET", "/projects/p1", Reply::json(200, R"({"data":{"id":"p1"}})"));
//   api.OnSeq("GET", "/deployments/*", {Reply::json(200, pending), Reply::json(200, active)});
//   ... run the client against api.APIURL() ...
//   EXPECT_EQ(api.Count("GET", "/projects/p1"), 1);
//   EXPECT_EQ(api.Last().Header("Authorization"), "Bearer t");
//
// The server never slices answers by a request's Range header itself: a script answers ranges
// (Reply::ranged), so a test can also send a whole body where a range was asked for.
//
// Paths are matched below "/api" in their escaped (wire) form; a "*" segment matches any one
// segment. A request that matches no route gets 404 {"message":"no route"} (or what OnOther says). PUT and POST to
// "/discard" (outside /api) read the body and drop it, answering {"bytes":N}: a peer for
// upload benchmarks that holds nothing in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelk::test {

// One piece of a body sent in pieces, after a pause, `Times` times in a row.
struct Piece {
    std::string Data;
    std::chrono::milliseconds Pause{0};
    int64_t Times = 1;
};

struct Reply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    std::map<std::string, std::string> Headers;
    std::chrono::milliseconds Delay{0};  // before answering; cut short when the server stops
    int64_t StreamBytes = -1;            // >= 0: a streamed body of this many bytes, Body unused
    std::vector<Piece> Pieces;           // a chunked body sent piece by piece, Body unused
    bool HoldOpen = false;               // after the pieces, keep the answer open until the
                                         // client leaves or the server stops
    bool Break = false;                  // after the pieces, drop the connection mid-answer

    static Reply json(int status, std::string body) {
        Reply r;
        r.Status = status;
        r.Body = std::move(body);
        return r;
    }
    static Reply text(int status, std::string body, std::string type = "text/plain") {
        Reply r;
        r.Status = status;
        r.Body = std::move(body);
        r.ContentType = std::move(type);
        return r;
    }
    static Reply stream(int64_t bytes, std::string type = "application/octet-stream") {
        Reply r;
        r.StreamBytes = bytes;
        r.ContentType = std::move(type);
        return r;
    }
    // A chunked body of these pieces (each after its pause), e.g. an event stream.
    static Reply pieces(std::vector<Piece> ps, std::string type = "text/event-stream") {
        Reply r;
        r.Pieces = std::move(ps);
        r.ContentType = std::move(type);
        return r;
    }
    // The body for a request that may ask for a range ("Range: bytes=N-"): 206 with the rest
    // and its Content-Range when N lies inside the body, otherwise 200 with the whole body.
    static Reply ranged(const std::string& body, const std::string& rangeHeader,
                        std::string type = "application/octet-stream");
    Reply& cut() {
        Break = true;
        return *this;
    }
    Reply& hold() {
        HoldOpen = true;
        return *this;
    }
    Reply& header(const std::string& k, const std::string& v) {
        Headers[k] = v;
        return *this;
    }
    Reply& delay(std::chrono::milliseconds d) {
        Delay = d;
        return *this;
    }
};

struct Recorded {
    std::string Method;
    std::string Path;         // below /api, escaped as sent
    std::string DecodedPath;  // below /api, decoded
    std::string RawQuery;
    std::multimap<std::string, std::string> Query;  // decoded parameters
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    int RemotePort = 0;

    std::string Header(const std::string& name) const;  // first value, any case; "" when absent
    bool HasHeader(const std::string& name) const;
    std::vector<std::string> Params(const std::string& name) const;
};

class FakeAPI {
public:
    FakeAPI();
    ~FakeAPI();
    FakeAPI(const FakeAPI&) = delete;
    FakeAPI& operator=(const FakeAPI&) = delete;

    int Port() const;
    std::string URL() const;     // http://127.0.0.1:PORT
    std::string APIURL() const;  // URL() + "/api"

    void On(const std::string& method, const std::string& path, Reply r);
    // One answer per request in order; the last one repeats.
    void OnSeq(const std::string& method, const std::string& path, std::vector<Reply> rs);
    void OnFunc(const std::string& method, const std::string& path,
                std::function<Reply(const Recorded&)> f);

    // Answers every request that no route matches (in place of the 404 "no route"); a later
    // call replaces the earlier one.
    void OnOther(std::function<Reply(const Recorded&)> f);

    // Sees every request with its index (from 0 since the last Reset) and `answer`, which gives
    // the reply its route makes; what it returns is sent. For a test that logs what each request
    // was answered, or fails or stops a run at one of them. A later call replaces the earlier one.
    void Around(std::function<Reply(const Recorded&, size_t index, const std::function<Reply()>& answer)> f);

    std::vector<Recorded> Requests() const;
    std::vector<Recorded> Requests(const std::string& method, const std::string& path) const;
    int Count(const std::string& method, const std::string& path) const;
    Recorded Last() const;  // throws when nothing was received
    // Keeps at most n bytes of each request body in the record (handlers still see it whole),
    // so big uploads do not pile up in memory.
    void RecordBodiesUpTo(size_t n);
    void Reset();           // forget routes (OnOther's too) and requests
    // Returns once every connection made to the server so far has been answered and closed.
    // A run that ends on a time limit or Ctrl+C can leave a request on its way, which reaches
    // the server late and would take an answer scripted for the next case; after Settle it has
    // been recorded and answered by the script it was sent under. Quick once the client has
    // closed its connections (its App is gone); a live client's idle connections last until
    // the server drops them (5 s).
    void Settle();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens (for refused connections).
int closedPort();

}  // namespace zelk::test
