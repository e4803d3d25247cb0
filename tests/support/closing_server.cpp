/*
 * Serves HTTP/1.1 over raw loopback sockets, with one acceptor thread and one thread per
 * connection, so that a test can have chosen requests read in full and then lost. A connection
 * thread parses a request, numbers it, asks the rule and records it under `mu`, then sends the
 * scripted answer or ends the connection. The test thread sets answers and reads the record
 * through the same mutex, also while requests arrive. Destruction wakes and joins the threads
 * before it closes their sockets. On Windows the constructor throws instead.
 */
#include "support/closing_server.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::test {

// Relies on Nth being set before the rule is asked: the first POST /api/runs has Nth 1 and is
// dropped, a retry has Nth 2 and is answered.
std::function<bool(const Seen&)> dropFirst(const std::string& method, const std::string& path) {
    return [method, path](const Seen& r) { return r.Method == method && r.Path == path && r.Nth == 1; };
}

// While threads run, `mu` guards conns, fds, answers, counts, seen and cutAnswer. drop, lfd and
// port are set before the acceptor starts; `hold` is atomic because serve reads it unlocked.
struct ClosingServer::Impl {
    std::function<bool(const Seen&)> drop;
    int lfd = -1;
    int port = 0;
    std::thread acceptor;
    mutable std::mutex mu;
    std::vector<std::thread> conns;
    // Sockets stay listed until the destructor, even when serve is done with them, so serve may
    // shut one down but must not close it.
    std::vector<int> fds;
    struct Answer {
        int status = 404;
        std::string body = R"({"message":"not found"})";
        std::string headers;
    };
    std::map<std::string, Answer> answers;  // "METHOD PATH"
    std::map<std::string, int> counts;                           // "METHOD PATH"
    std::vector<Seen> seen;
    std::atomic<bool> stopping{false};
    std::atomic<bool> hold{false};
    std::string cutAnswer;  // written to a picked request before its connection is closed

    // Reads requests off one connection until it ends or a request is dropped.
    void serve(int fd, int connection) {
        std::string buf;
        char chunk[16384];
        auto fill = [&] {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<size_t>(n));
            return true;
        };
        for (int onConnection = 1;; onConnection++) {
            size_t end;
            // A recv may end inside the headers or bring more than them; what follows the blank
            // line stays in `buf` for the body and the next request.
            while ((end = buf.find("\r\n\r\n")) == std::string::npos)
                if (!fill()) return;
            const std::string head = buf.substr(0, end);
            buf.erase(0, end + 4);
            Seen r;
            r.Connection = connection;
            r.OnConnection = onConnection;
            const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
            r.Head = head;
            r.Method = head.substr(0, sp1);
            std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
            if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
                const size_t slash = target.find('/', target.find("://") + 3);
                target = slash == std::string::npos ? "/" : target.substr(slash);
            }
            const size_t question = target.find('?');
            r.Path = target.substr(0, question);
            if (question != std::string::npos) r.Query = target.substr(question + 1);
            size_t length = 0;
            const std::string lower = util::asciiLower(head);
            if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
                // 17 is the length of the text searched for. If this is the last header, no line
                // end follows and the npos count makes substr run to the end of the head.
                at += 17;
                length = util::decimalInteger<size_t>(util::trimmed(lower.substr(at, lower.find("\r\n", at) - at))).value_or(0);
            }
            while (buf.size() < length)
                if (!fill()) return;
            r.Body = buf.substr(0, length);
            buf.erase(0, length);

            std::string answer, cut;
            {
                std::lock_guard l(mu);
                const std::string key = r.Method + " " + r.Path;
                r.Nth = ++counts[key];
                // The rule runs under `mu`, so it must not call On, Requests or Count on this
                // server. Recording precedes sending: a client that has its answer finds its
                // request in Requests.
                r.Dropped = drop(r);
                seen.push_back(r);
                if (r.Dropped) cut = cutAnswer;
                if (!r.Dropped) {
                    auto it = answers.find(key);
                    const Answer a = it == answers.end() ? Answer{} : it->second;
                    answer = "HTTP/1.1 " + std::to_string(a.status) + " X\r\n" + a.headers +
                             "Content-Type: application/json\r\nContent-Length: " + std::to_string(a.body.size()) +
                             "\r\n\r\n" + a.body;
                }
            }
            if (!cut.empty()) {
                (void)::send(fd, cut.data(), cut.size(), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
            if (answer.empty()) {
                if (hold)
                    while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
                    }
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
            for (size_t sent = 0; sent < answer.size();) {
                ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
            if (r.Method == "CONNECT") {
                ::shutdown(fd, SHUT_RDWR);  // no tunnel: whatever was to go through it never leaves
                return;
            }
        }
    }
};

ClosingServer::ClosingServer(std::function<bool(const Seen&)> drop) : impl_(std::make_unique<Impl>()) {
    auto& m = *impl_;
    m.drop = std::move(drop);
    m.lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m.lfd < 0 || ::bind(m.lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m.lfd, 16) != 0 ||
        ::getsockname(m.lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot start the test server");
    m.port = ntohs(a.sin_port);
    m.acceptor = std::thread([&m] {
        for (int connection = 1;; connection++) {
            int fd = ::accept4(m.lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;  // the listener was shut down
            // One lock covers the check and the listing: a new connection is either in `fds` when
            // the destructor walks it, or sees `stopping` and is closed here.
            std::lock_guard l(m.mu);
            if (m.stopping) {
                ::close(fd);
                return;
            }
            m.fds.push_back(fd);
            m.conns.emplace_back([&m, fd, connection] { m.serve(fd, connection); });
        }
    });
}

ClosingServer::~ClosingServer() {
    auto& m = *impl_;
    {
        std::lock_guard l(m.mu);
        m.stopping = true;
        for (int fd : m.fds) ::shutdown(fd, SHUT_RDWR);  // wakes a read in progress
    }
    ::shutdown(m.lfd, SHUT_RDWR);
    // `mu` is free again here, as serve needs it to finish. With the acceptor joined first,
    // `conns` can no longer grow; closing after the joins keeps threads off a reused descriptor
    // number.
    m.acceptor.join();
    for (auto& t : m.conns) t.join();
    for (int fd : m.fds) ::close(fd);
    ::close(m.lfd);
}

void ClosingServer::On(const std::string& method, const std::string& path, int status, const std::string& body,
                       const std::string& headers) {
    std::lock_guard l(impl_->mu);
    impl_->answers[method + " " + path] = {status, body, headers};
}

void ClosingServer::HoldPicked() { impl_->hold = true; }

void ClosingServer::CutPicked(const std::string& answer) {
    std::lock_guard l(impl_->mu);
    impl_->cutAnswer = answer;
}

std::string ClosingServer::URL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<Seen> ClosingServer::Requests() const {
    std::lock_guard l(impl_->mu);
    return impl_->seen;
}

int ClosingServer::Count(const std::string& method, const std::string& path) const {
    std::lock_guard l(impl_->mu);
    auto it = impl_->counts.find(method + " " + path);
    return it == impl_->counts.end() ? 0 : it->second;
}

}  // namespace zelk::test
#endif

#ifdef _WIN32
// The tests that use the server skip on Windows before they start one; these stand in so they
// still link.
#include <stdexcept>

namespace zelk::test {

std::function<bool(const Seen&)> dropFirst(const std::string&, const std::string&) { return {}; }
struct ClosingServer::Impl {};
// Throws before an object exists, so the member stubs below have only to link.
ClosingServer::ClosingServer(std::function<bool(const Seen&)>) { throw std::runtime_error("no closing test server here"); }
ClosingServer::~ClosingServer() = default;
void ClosingServer::HoldPicked() {}
void ClosingServer::CutPicked(const std::string&) {}
void ClosingServer::On(const std::string&, const std::string&, int, const std::string&, const std::string&) {}
std::string ClosingServer::URL() const { return ""; }
std::vector<Seen> ClosingServer::Requests() const { return {}; }
int ClosingServer::Count(const std::string&, const std::string&) const { return 0; }

}  // namespace zelk::test
#endif
