// The chunk size of a resumable upload (images, organisation packages, model folders): the
// server names it, the client holds it within bounds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "util/errors.hpp"

namespace zelk::api {

inline constexpr int64_t DefaultChunkSize = 8LL << 20;  // when the server names none
// The most a chunk may hold whatever the server asks: the one buffer stays bounded.
inline constexpr int64_t MaxChunkSize = 64LL << 20;
// The least a chunk may hold: below it a file goes out in a request per handful of bytes (a
// gigabyte in millions of requests), and no real receiver asks for that.
inline constexpr int64_t MinChunkSize = 64LL << 10;

// The chunk size to send for the server's `chunk_size`: DefaultChunkSize for zero or less,
// held to MaxChunkSize. Throws zelk::Error for one below MinChunkSize, before any chunk is sent.
inline int64_t uploadChunkSize(int64_t asked) {
    if (asked <= 0) return DefaultChunkSize;
    if (asked < MinChunkSize)
        throw Error("the server asks for chunks of " + std::to_string(asked) + (asked == 1 ? " byte" : " bytes") +
                    "; the smallest this client sends is 64 KiB");
    return std::min(asked, MaxChunkSize);
}

// Where a chunked upload goes on after each chunk, from the server's count of the bytes it
// holds. A count at or past the chunk's end moves on to it (past the file: to its end); a count
// not past the chunk's start (none given) moves on by the bytes sent. A count inside the chunk
// is taken once and the rest sent again, but never twice in a row: a server that keeps falling
// short would drive the upload a few bytes per request, so the requests stay within twice the
// file's chunks and the upload stops with an error instead.
class ChunkCursor {
public:
    explicit ChunkCursor(int64_t size) : size_(size) {}

    // The offset of the next chunk after `sent` bytes went out at `offset` and the server said it
    // holds `held`. Throws zelk::Error when the count goes nowhere.
    int64_t next(int64_t offset, int64_t sent, int64_t held) {
        const int64_t end = offset + sent;
        const bool inside = held > offset && held < end;
        if (inside && short_)
            throw Error("the server's count of received bytes goes nowhere: after the chunk sent again at offset " +
                        std::to_string(offset) + " it holds " + std::to_string(held) + " bytes, short of " +
                        std::to_string(end) + " again");
        short_ = inside;
        return std::min(inside ? held : std::max(held, end), size_);
    }

private:
    int64_t size_;
    bool short_ = false;  // the last count fell inside its chunk
};

}  // namespace zelk::api
