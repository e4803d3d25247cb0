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

}  // namespace zelk::api
