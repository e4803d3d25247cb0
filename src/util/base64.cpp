#include "util/base64.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

#include "util/cpu.hpp"
#include "util/errors.hpp"

namespace zelk::util {

namespace {

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Four tables that place a character's sextet straight where it lands in three output bytes
// (read as a little-endian word); a character outside the alphabet sets bit 24 or above.
struct DecodeTables {
    uint32_t d[4][256];
};
const DecodeTables& decodeTables() {
    static const DecodeTables t = [] {
        DecodeTables x{};
        for (int c = 0; c < 256; c++) {
            int v = sextet(static_cast<unsigned char>(c));
            if (v < 0) {
                for (auto& d : x.d) d[c] = 0x01FFFFFF;
                continue;
            }
            uint32_t s = static_cast<uint32_t>(v);
            x.d[0][c] = s << 2;
            x.d[1][c] = (s >> 4) | ((s & 0xF) << 12);
            x.d[2][c] = ((s >> 2) << 8) | ((s & 0x3) << 22);
            x.d[3][c] = s << 16;
        }
        return x;
    }();
    return t;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZELK_DECODE_SSSE3 1
// Sixteen characters become twelve bytes per step for as long as all sixteen are in the
// alphabet; the first step with anything else is left to the table. Each character's low
// nibble gives the set of high nibbles it may come with, and the high nibble (with "/" on its
// own) the offset that turns the character into its sextet; two multiply-adds then join four
// sextets into three bytes. Writes 16 bytes per step (4 past the 12). Returns the characters
// done, a multiple of 16.
struct DecodeLanes {
    __m128i lo, hi, roll;
};
__attribute__((target("ssse3"))) inline DecodeLanes decodeLanes() {
    // Bit 0x10 of lo refuses every high nibble outside 2 to 7; the other bits, the ones hi
    // sets for 2, 3, 4 or 6 and 5 or 7, refuse that row for that low nibble.
    return {_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
                          0x1A),
            _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                          0x10),
            // By high nibble: "+" 19, digits 4, A..Z -65, a..z -71; row 1 is "/" (16).
            _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0)};
}

__attribute__((target("ssse3"))) size_t decodeSSSE3(const unsigned char* in, size_t n, char* out) {
    const DecodeLanes l = decodeLanes();
    const __m128i m2f = _mm_set1_epi8(0x2f);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16, out += 12) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // The nibble indexes keep bit 5 of a neighbour, which the shuffles do not look at.
        __m128i hiN = _mm_and_si128(_mm_srli_epi32(v, 4), m2f);
        __m128i bad = _mm_and_si128(_mm_shuffle_epi8(l.lo, _mm_and_si128(v, m2f)), _mm_shuffle_epi8(l.hi, hiN));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) break;
        v = _mm_add_epi8(v, _mm_shuffle_epi8(l.roll, _mm_add_epi8(_mm_cmpeq_epi8(v, m2f), hiN)));
        v = _mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140)), _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, pack));
    }
    return i;
}

#ifndef _WIN32  // the Windows compiler does not keep 32-byte values aligned on the stack
#define ZELK_DECODE_AVX2 1
// The same, 32 characters to 24 bytes a step, each 128-bit half as above. Writes 32 bytes
// per step (8 past the 24). Returns the characters done, a multiple of 32.
__attribute__((target("avx2"))) size_t decodeAVX2(const unsigned char* in, size_t n, char* out) {
    const DecodeLanes l = decodeLanes();
    const __m256i lo = _mm256_broadcastsi128_si256(l.lo), hi = _mm256_broadcastsi128_si256(l.hi),
                  roll = _mm256_broadcastsi128_si256(l.roll);
    const __m256i m2f = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 32 <= n; i += 32, out += 24) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i hiN = _mm256_and_si256(_mm256_srli_epi32(v, 4), m2f);
        __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lo, _mm256_and_si256(v, m2f)), _mm256_shuffle_epi8(hi, hiN));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())) != -1) break;
        v = _mm256_add_epi8(v, _mm256_shuffle_epi8(roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, m2f), hiN)));
        v = _mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140)), _mm256_set1_epi32(0x00011000));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    }
    return i;
}

#endif
#endif

// The whole characters of the text's leading run of the alphabet that the processor's vector
// steps decode; 0 where it has none. `out` has room for 8 bytes past the decoded ones.
size_t decodeVector(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
#ifdef ZELK_DECODE_AVX2
    if (cpuHasAVX2()) i = decodeAVX2(in, n, out);
#endif
#ifdef ZELK_DECODE_SSSE3
    if (cpuHasSSSE3()) i += decodeSSSE3(in + i, n - i, out + i / 4 * 3);
#endif
    (void)in, (void)n, (void)out;  // where there is no vector step
    return i;
}

[[noreturn]] void illegal(size_t at) {
    throw Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string decodeBase64(std::string_view text) {
    std::string out;
    decodeBase64Into(text, out);
    return out;
}

void decodeBase64Into(std::string_view text, std::string& out) {
    // Whole quanta of four alphabet characters go through the vector steps, then a table; the
    // first quantum with anything else (padding, a line break, a bad character) and the rest
    // take the careful path below, which starts there as it would at the beginning of a quantum.
    const auto& t = decodeTables().d;
    out.resize(text.size() / 4 * 3 + 8);  // spare bytes for the word and vector stores
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* w = out.data();
    size_t i = decodeVector(in, text.size(), w), o = i / 4 * 3;
    for (; i + 4 <= text.size(); i += 4, o += 3) {
        uint32_t v = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
        if (v >> 24) break;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(w + o, &v, 4);
        } else {
            w[o] = static_cast<char>(v);
            w[o + 1] = static_cast<char>(v >> 8);
            w[o + 2] = static_cast<char>(v >> 16);
        }
    }
    out.resize(o);
    unsigned acc = 0;
    int have = 0;     // sextets in the current quantum
    int padding = 0;  // "=" seen in the current quantum
    size_t lastPos = 0;
    for (; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            // Padding only completes a quantum that holds two or three sextets.
            if (have + padding < 2) illegal(i);
            padding++;
            if (have + padding > 4) illegal(i);
            lastPos = i;
            continue;
        }
        int v = sextet(c);
        if (v < 0 || padding > 0) illegal(i);
        acc = (acc << 6) | static_cast<unsigned>(v);
        have++;
        lastPos = i;
        if (have == 4) {
            out += static_cast<char>((acc >> 16) & 0xFF);
            out += static_cast<char>((acc >> 8) & 0xFF);
            out += static_cast<char>(acc & 0xFF);
            acc = 0;
            have = 0;
        }
    }
    if (have == 0 && padding == 0) return;
    if (have + padding != 4) illegal(have + padding < 4 ? text.size() : lastPos);
    if (have == 2) {
        out += static_cast<char>((acc >> 4) & 0xFF);
    } else if (have == 3) {
        out += static_cast<char>((acc >> 10) & 0xFF);
        out += static_cast<char>((acc >> 2) & 0xFF);
    }
}

std::optional<std::string> base64Decode(std::string_view text) {
    try {
        return decodeBase64(text);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string base64Encode(std::string_view data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    std::string out(4 * ((data.size() + 2) / 3), '=');
    char* w = out.data();
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3, w += 4) {
        uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        w[0] = alphabet[v >> 18];
        w[1] = alphabet[(v >> 12) & 63];
        w[2] = alphabet[(v >> 6) & 63];
        w[3] = alphabet[v & 63];
    }
    if (size_t left = data.size() - i) {
        uint32_t v = uint32_t{in[i]} << 16 | (left == 2 ? uint32_t{in[i + 1]} << 8 : 0);
        w[0] = alphabet[v >> 18];
        w[1] = alphabet[(v >> 12) & 63];
        if (left == 2) w[2] = alphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace zelk::util
