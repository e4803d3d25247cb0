// Server-Sent Events: the incremental decoder of an event-stream body, and the request that
// hands each event of such an answer to a handler as soon as it is complete.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/errors.hpp"

namespace zelk::api {

class Client;

struct SSEEvent {
    std::string Event;  // never empty: "message" when the stream named none
    std::string Data;   // the data lines joined by line feeds
    std::string ID;     // the last id seen on the stream
    bool operator==(const SSEEvent&) const = default;
};

// Longest line the decoder holds while waiting for its end, and most data one event collects
// before its blank line: more fails the stream instead of growing without bound.
inline constexpr size_t MaxSSELine = 16u << 20;

// Receives one event; throwing ends the stream with that error.
using SSEHandler =
    std::function<void(const std::string& event, const std::string& data, const std::string& id)>;

// One stream's decoder: fed with the body's pieces as they arrive, flushed at its end.
class SSEDecoder {
public:
    // Hands the events this piece completes to `on`, in order, as each completes. Lines that
    // end inside the piece are read where they stand; only an unended last line is kept.
    // Throws zelk::Error when a line, or one event's data, grows past MaxSSELine, and what `on`
    // throws.
    void Feed(std::string_view piece, const SSEHandler& on);
    // The same, collecting the events.
    std::vector<SSEEvent> Feed(std::string_view piece);
    // Hands `on` what the unended last line and the event being collected still make.
    void Flush(const SSEHandler& on);
    // The same, as a value.
    std::optional<SSEEvent> Flush();

private:
    void line(std::string_view l, const SSEHandler& on);
    void dispatch(const SSEHandler& on);

    std::string unread_;  // the start of a line whose end has not come yet
    std::string event_;
    std::string data_;
    bool hasData_ = false;
    std::string lastID_;
    bool started_ = false;
    bool pendingCR_ = false;
};

// Sends one request (never retried, no overall time limit) whose answer must be an event
// stream and hands every event to the handler as it completes. Errors: APIError for a status
// outside 2xx (its body read to 1 MiB), "METHOD PATH: expected an event stream, got TYPE",
// NetworkError, CanceledError when the command was stopped, the handler's own error.
void streamSSE(const Client& c, std::stop_token ctx, const SSEHandler& handler,
               const std::string& method, const std::string& path,
               const std::map<std::string, std::vector<std::string>>& query = {},
               const JsonBody& body = {});

// The data of a stream's `error` event ({"message","reason","status"}) as an APIError of the
// request: status 502 when the event names none, the reason in parentheses after the message.
// Data that is not JSON still gives the error, with what it lacks left empty.
APIError sseError(const std::string& method, const std::string& path, const std::string& event,
                  const std::string& data, const std::string& id);

}  // namespace zelk::api
