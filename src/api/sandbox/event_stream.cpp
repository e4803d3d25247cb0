#include "api/sandbox/event_stream.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

namespace {

constexpr size_t kPiece = 32 * 1024;
constexpr int64_t kErrorBodyLimit = 1 << 20;

std::string sseLimitText() { return std::to_string(MaxSSELine >> 20) + " MiB"; }

}  // namespace

namespace {

// Finds the first CR or LF at or after `from`. Each byte's last position is kept until it is
// passed, so a piece is searched once for each even when it holds many lines.
class LineEnds {
public:
    explicit LineEnds(std::string_view s) : s_(s), cr_(find('\r', 0)), lf_(find('\n', 0)) {}
    size_t next(size_t from) {
        if (cr_ < from) cr_ = find('\r', from);
        if (lf_ < from) lf_ = find('\n', from);
        return std::min(cr_, lf_);
    }

private:
    std::string_view s_;
    size_t cr_, lf_;  // the first of each at or after the last search's start; npos: none

    size_t find(char ch, size_t from) const {
        if (from >= s_.size()) return std::string_view::npos;
        const void* p = std::memchr(s_.data() + from, ch, s_.size() - from);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - s_.data()) : std::string_view::npos;
    }
};

}  // namespace

void SSEDecoder::Feed(std::string_view piece, const SSEHandler& on) {
    if (!started_) {
        started_ = true;
        if (piece.size() >= 3 && piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
    }
    if (pendingCR_ && !piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    pendingCR_ = false;

    LineEnds ends(piece);
    // Past a line's end: CR LF as a pair, CR or LF alone; a CR that ends the piece may be the
    // first half of a pair whose LF starts the next one.
    auto past = [&](size_t end) {
        if (piece[end] == '\r') {
            if (end + 1 == piece.size()) pendingCR_ = true;
            else if (piece[end + 1] == '\n') return end + 2;
        }
        return end + 1;
    };
    size_t pos = 0;
    if (!unread_.empty()) {
        // The line begun in an earlier piece.
        size_t end = ends.next(0);
        if (end == std::string_view::npos) {
            unread_.append(piece);
            pos = piece.size();
        } else {
            unread_.append(piece.substr(0, end));
            pos = past(end);
            line(unread_, on);
            unread_.clear();
        }
    }
    while (pos < piece.size()) {
        size_t end = ends.next(pos);
        if (end == std::string_view::npos) {
            unread_.assign(piece.substr(pos));
            break;
        }
        line(piece.substr(pos, end - pos), on);
        pos = past(end);
    }
    if (unread_.size() > MaxSSELine) throw Error("event stream: a line is longer than " + sseLimitText());
}

std::vector<SSEEvent> SSEDecoder::Feed(std::string_view piece) {
    std::vector<SSEEvent> out;
    Feed(piece, [&](const std::string& event, const std::string& data, const std::string& id) {
        out.push_back({event, data, id});
    });
    return out;
}

void SSEDecoder::Flush(const SSEHandler& on) {
    if (!unread_.empty()) {
        std::string rest = std::move(unread_);
        unread_.clear();
        line(rest, on);  // a line that is not empty never ends an event
    }
    dispatch(on);
}

std::optional<SSEEvent> SSEDecoder::Flush() {
    std::optional<SSEEvent> out;
    Flush([&](const std::string& event, const std::string& data, const std::string& id) {
        out = SSEEvent{event, data, id};
    });
    return out;
}

void SSEDecoder::line(std::string_view l, const SSEHandler& on) {
    if (l.empty()) return dispatch(on);
    if (l.front() == ':') return;
    size_t colon = l.find(':');
    std::string_view field = l.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : l.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "data") {
        // Lines of data without the blank line that ends the event would pile up unbounded.
        if (data_.size() + (hasData_ ? 1 : 0) + value.size() > MaxSSELine)
            throw Error("event stream: an event's data is longer than " + sseLimitText());
        if (hasData_) data_ += '\n';
        data_.append(value);
        hasData_ = true;
    } else if (field == "event") {
        event_.assign(value);
    } else if (field == "id") {
        lastID_.assign(value);
    }
}

void SSEDecoder::dispatch(const SSEHandler& on) {
    if (!hasData_ && event_.empty()) return;
    static const std::string message = "message";
    // The buffers keep their room for the next event; a handler error leaves them cleared too.
    struct Clear {
        SSEDecoder& d;
        ~Clear() {
            d.event_.clear();
            d.data_.clear();
            d.hasData_ = false;
        }
    } clear{*this};
    on(event_.empty() ? message : event_, data_, lastID_);
}

namespace {

// The download sink of the stream: feeds the decoder piece by piece and runs the handler for
// each completed event. A handler error is kept and ends the transfer.
class FeedBuf : public std::streambuf {
public:
    FeedBuf(SSEDecoder& d, const SSEHandler& h, std::ostream* debug)
        : dec_(d),
          on_(debug ? SSEHandler([&h, debug](const std::string& event, const std::string& data,
                                             const std::string& id) {
              *debug << "< event: " << event << " (" << data.size() << " bytes)\n";
              h(event, data, id);
          })
                    : h) {}
    std::exception_ptr err;

    // The events of the body's end.
    void flush() { dec_.Flush(on_); }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (err) return 0;
        try {
            for (std::streamsize off = 0; off < n; off += static_cast<std::streamsize>(kPiece)) {
                size_t len = std::min<size_t>(kPiece, static_cast<size_t>(n - off));
                dec_.Feed(std::string_view(s + off, len), on_);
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
    SSEHandler on_;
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
    buf.flush();
}

APIError sseError(const std::string& method, const std::string& path, const std::string&,
                  const std::string& data, const std::string&) {
    const ErrorBody doc(data);
    std::string message, reason;
    int status = 0;
    if (doc.kind == ErrorBody::kObject) {
        if (!doc.text(ErrorBody::kMessage, message)) message.clear();
        if (!doc.text(ErrorBody::kReason, reason)) reason.clear();
        std::string_view s = doc.raw(ErrorBody::kStatus);
        if (!s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))) {
            try {
                Json n = parseJSON<Json>(s);
                if (util::isNumber(n)) rec::read_integer(n, status);
            } catch (const std::exception&) {
                status = 0;  // a status past the integers names none
            }
        }
    }
    if (!reason.empty()) message += " (" + reason + ")";
    return APIError(status == 0 ? 502 : status, method, path, message);
}

}  // namespace zelk::api
