/*
 * Hashes text under a 128-bit key and supplies the key that stays the same for the whole process.
 * Whole 8-byte words are mixed in first, then one last word with the leftover bytes and the
 * length, then the closing rounds. Hashes from different processes must not be compared or stored,
 * since the key differs.
 */
#include "util/key_index.hpp"

#include <chrono>
#include <cstring>
#include <random>

namespace zelk::util {

namespace {

// b must lie between 1 and 63, as a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

uint64_t keyedHash(const std::array<uint64_t, 2>& key, std::string_view text) {
    SipState s{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull, key[0] ^ 0x6c7967656e657261ull,
               key[1] ^ 0x7465646279746573ull};
    const size_t n = text.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        s.absorb(w);
    }
    // At most seven bytes are left, filling bits 0 to 55, so the length's low byte on top never
    // overlaps them. It tells "a" from "a" followed by a zero byte.
    uint64_t last = static_cast<uint64_t>(n) << 56;
    for (size_t k = 0; i + k < n; k++) last |= static_cast<uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const std::array<uint64_t, 2>& keyIndexSecret() {
    // Initialised once even when threads race here, and the returned reference stays valid for
    // indexes that keep it.
    static const std::array<uint64_t, 2> secret = [] {
        std::array<uint64_t, 2> k{};
        try {
            std::random_device rd;
            for (auto& part : k) part = (static_cast<uint64_t>(rd()) << 32) ^ rd();
        } catch (const std::exception&) {
            // No random source: the clock still keeps the key from being known in advance.
            k[0] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            k[1] = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        }
        return k;
    }();
    return secret;
}

}  // namespace zelk::util
