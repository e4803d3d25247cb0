#include "api/sandbox/event_stream.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

namespace {

constexpr size_t kPiece = 32 * 1024;
constexpr int64_t kErrorBodyLimit = 1 << 20;

}  // namespace

std::vector<SSEEvent> SSEDecoder::Feed(std::string_view piece) {
    if (!started_) {
        started_ = true;
        if (piece.size() >= 3 && piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
    }
    if (pendingCR_ && !piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    pendingCR_ = false;
    unread_.append(piece);

    std::vector<SSEEvent> out;
    size_t start = 0;
    // The next CR and LF are found with memchr and kept until passed: output lines are long.
    const char* base = unread_.data();
    auto next = [&](char ch, size_t from) {
        const void* p = std::memchr(base + from, ch, unread_.size() - from);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - base) : std::string::npos;
    };
    size_t cr = next('\r', 0), lf = next('\n', 0);
    while (true) {
        if (cr != std::string::npos && cr < start) cr = next('\r', start);
        if (lf != std::string::npos && lf < start) lf = next('\n', start);
        size_t end = std::min(cr, lf);
        if (end == std::string::npos) break;
        size_t next = end + 1;
        if (unread_[end] == '\r') {
            if (next < unread_.size()) {
                if (unread_[next] == '\n') next++;
            } else {
                pendingCR_ = true;
            }
        }
        if (auto ev = line(std::string_view(unread_).substr(start, end - start)))
            out.push_back(std::move(*ev));
        start = next;
    }
    unread_.erase(0, start);
    if (unread_.size() > MaxSSELine)
        throw Error("event stream: a line is longer than " + std::to_string(MaxSSELine >> 20) +
                    " MiB");
    return out;
}

std::optional<SSEEvent> SSEDecoder::Flush() {
    if (!unread_.empty()) {
        std::string rest = std::move(unread_);
        unread_.clear();
        if (auto ev = line(rest)) return ev;
    }
    return dispatch();
}

std::optional<SSEEvent> SSEDecoder::line(std::string_view l) {
    if (l.empty()) return dispatch();
    if (l.front() == ':') return std::nullopt;
    size_t colon = l.find(':');
    std::string_view field = l.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : l.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "data") {
        if (hasData_) data_ += '\n';
        data_.append(value);
        hasData_ = true;
    } else if (field == "event") {
        event_.assign(value);
    } else if (field == "id") {
        lastID_.assign(value);
    }
    return std::nullopt;
}

std::optional<SSEEvent> SSEDecoder::dispatch() {
    if (!hasData_ && event_.empty()) return std::nullopt;
    SSEEvent ev{event_.empty() ? std::string("message") : std::move(event_), std::move(data_), lastID_};
    event_.clear();
    data_.clear();
    hasData_ = false;
    return ev;
}

namespace {

// The download sink of the stream: feeds the decoder piece by piece and runs the handler for
// each completed event. A handler error is kept and ends the transfer.
class FeedBuf : public std::streambuf {
public:
    FeedBuf(SSEDecoder& d, const SSEHandler& h, std::ostream* debug) : dec_(d), h_(h), debug_(debug) {}
    std::exception_ptr err;

    void handle(const SSEEvent& ev) {
        if (debug_) *debug_ << "< event: " << ev.Event << " (" << ev.Data.size() << " bytes)\n";
        h_(ev.Event, ev.Data, ev.ID);
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (err) return 0;
        try {
            for (std::streamsize off = 0; off < n; off += static_cast<std::streamsize>(kPiece)) {
                size_t len = std::min<size_t>(kPiece, static_cast<size_t>(n - off));
                for (const auto& ev : dec_.Feed(std::string_view(s + off, len))) handle(ev);
            }
        } catch (...) {
            err = std::current_exception();
            return 0;
        }
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    SSEDecoder& dec_;
    const SSEHandler& h_;
    std::ostream* debug_;
};

}  // namespace

void streamSSE(const Client& c, std::stop_token ctx, const SSEHandler& handler,
               const std::string& method, const std::string& path,
               const std::map<std::string, std::vector<std::string>>& query,
               const JsonBody& body) {
    Request r{.Method = method, .Path = path, .Query = query, .Body = body,
              .Accept = "text/event-stream, application/json"};
    // Streams run as long as the command does; an error answer is read only to 1 MiB.
    Client sc = c.WithoutTimeout().WithBodyLimit(kErrorBodyLimit);
    SSEDecoder dec;
    FeedBuf buf(dec, handler, c.Debug());
    std::ostream sink(&buf);
    Download dl;
    dl.W = &sink;
    dl.Begin = [&](int, const Headers& h) {
        auto it = h.find("Content-Type");
        std::string type = it == h.end() || it->second.empty() ? "" : it->second.front();
        if (type.rfind("text/event-stream", 0) != 0)
            throw Error(method + " " + path + ": expected an event stream, got " + type);
    };
    try {
        sc.do_(ctx, r, &dl);
    } catch (...) {
        if (buf.err) std::rethrow_exception(buf.err);
        if (ctx.stop_requested()) throw CanceledError();
        throw;
    }
    if (buf.err) std::rethrow_exception(buf.err);
    if (auto ev = dec.Flush()) buf.handle(*ev);
}

}  // namespace zelk::api
