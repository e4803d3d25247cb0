// An HTTP/1.1 server on 127.0.0.1 for tests of requests that must go out once: it answers each
// request on a kept-alive connection, except one its rule picks, which it reads whole, records
// and then answers by closing the connection: a server that did the work and lost the answer.
//
//   test::ClosingServer srv(test::dropFirst("POST", "/api/runs"));
//   srv.On("GET", "/api/projects", 200, R"({"data":[]})");
//   ... requests to srv.URL() ...
//   srv.Count("POST", "/api/runs");   // every copy that arrived, answered or not
//
// It also stands as a proxy: a request in absolute form ("POST http://api.test/x") is answered
// as one for its path, and a CONNECT is answered by its status and then closed (no tunnel is
// ever made).
//
// Only on Linux: a test that uses it starts with ZELK_NEEDS_CLOSING_SERVER(), which skips it
// elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#define ZELK_NEEDS_CLOSING_SERVER() GTEST_SKIP() << "the closing test server runs on Linux only"
#else
#define ZELK_NEEDS_CLOSING_SERVER()
#endif

namespace zelk::test {

// A request as the server read it.
struct Seen {
    std::string Method;
    std::string Path;  // without the query
    std::string Query;
    std::string Head;  // the request line and header lines as read
    std::string Body;
    int Connection = 0;    // the connection's number, from 1 in the order they were accepted
    int OnConnection = 0;  // the request's number on its connection, from 1
    int Nth = 0;           // the request's number among those of its method and path, from 1
    bool Dropped = false;  // closed unanswered
};

// A rule that drops the first METHOD PATH and lets every other request be answered.
std::function<bool(const Seen&)> dropFirst(const std::string& method, const std::string& path);

class ClosingServer {
public:
    // `drop` picks the requests that are read and left unanswered.
    explicit ClosingServer(std::function<bool(const Seen&)> drop);
    ~ClosingServer();
    ClosingServer(const ClosingServer&) = delete;
    ClosingServer& operator=(const ClosingServer&) = delete;

    // The answer to METHOD PATH (the path without its query; a CONNECT's is "host:port"): a
    // status, a JSON body and header lines of its own ("Location: /api/x\r\n"). A request
    // with none is answered 404.
    void On(const std::string& method, const std::string& path, int status, const std::string& body,
            const std::string& headers = "");
    // From now on a request the rule picks is held unanswered until the client leaves, not
    // closed at once: a server still working on it.
    void HoldPicked();
    // From now on a request the rule picks is answered by these bytes, then closed: an answer
    // cut short ("HTTP/1.1 201 Created\r\nContent-Length: 90\r\n\r\n{\"data\":"), or a redirect
    // to where nothing answers.
    void CutPicked(const std::string& answer);
    // "http://127.0.0.1:PORT"
    std::string URL() const;
    std::vector<Seen> Requests() const;
    int Count(const std::string& method, const std::string& path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::test
