#include "util/base64.hpp"

#include <openssl/evp.h>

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

[[noreturn]] void illegal(size_t at) {
    throw Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int have = 0;     // sextets in the current quantum
    int padding = 0;  // "=" seen in the current quantum
    size_t lastPos = 0;
    for (size_t i = 0; i < text.size(); i++) {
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
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace zelk::util
