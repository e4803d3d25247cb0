#include "util/base64.hpp"

#include <openssl/evp.h>

namespace zelk::util {

std::string base64Encode(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') clean += c;
    if (clean.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    for (size_t i = 0; i < clean.size(); i++) {
        unsigned char c = static_cast<unsigned char>(clean[i]);
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '+' || c == '/';
        if (c == '=') {
            // Padding only closes the last group, at most two characters of it.
            if (i + 2 < clean.size()) return std::nullopt;
            pad++;
        } else if (!alpha || pad > 0) {
            return std::nullopt;
        }
    }
    if (pad > 2) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    if (clean.empty()) return out;
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0) return std::nullopt;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace zelk::util
