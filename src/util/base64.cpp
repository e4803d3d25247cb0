#include "util/base64.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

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

[[noreturn]] void illegal(size_t at) {
    throw Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string decodeBase64(std::string_view text) {
    // Whole quanta of four alphabet characters go through a table; the first quantum with
    // anything else (padding, a line break, a bad character) and the rest take the careful
    // path below, which starts there as it would at the beginning of a quantum.
    const auto& t = decodeTables().d;
    std::string out(text.size() / 4 * 3 + 1, '\0');  // one spare byte for the word stores
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* w = out.data();
    size_t i = 0, o = 0;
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
    if (have == 0 && padding == 0) return out;
    if (have + padding != 4) illegal(have + padding < 4 ? text.size() : lastPos);
    if (have == 2) {
        out += static_cast<char>((acc >> 4) & 0xFF);
    } else if (have == 3) {
        out += static_cast<char>((acc >> 10) & 0xFF);
        out += static_cast<char>((acc >> 2) & 0xFF);
    }
    return out;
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
