/*
 * Computes SHA-256 through OpenSSL's EVP interface and returns it as hex text. The three entry
 * points differ only in where the bytes come from: a path, an open file or memory. Each feeds its
 * own `Digest` with `add` and ends with one call of `hex`.
 */
#include "util/sha256.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "platform/files.hpp"
#include "util/errors.hpp"

namespace zelk::util {

namespace {

// Owns the OpenSSL context, which is freed even when the constructor throws on a failed start.
struct Digest {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    Digest() {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
            throw Error("sha256: cannot start the digest");
    }
    void add(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
    // Finishes the context, so nothing can be added afterwards. Each byte gives two digits, high
    // half first: 0xAF becomes "af".
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), md, &len);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < len; i++) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }
};

}  // namespace

std::string fileSHA256(const std::string& path, std::stop_token ctx) {
    int err = 0;
    const int fd = platform::openFile(path, platform::OpenFor::Read, 0, err);
    if (fd < 0) throw Error("open " + path + ": " + std::strerror(err));
    // Closes the descriptor on every way out, including a stop or a failed read.
    struct Closer {
        int fd;
        ~Closer() { platform::closeFile(fd); }
    } closer{fd};
    Digest d;
    // Blocks of 64 KiB keep memory use the same for any file size.
    std::vector<char> buf(1 << 16);
    while (true) {
        if (ctx.stop_requested()) throw CanceledError();
        const long n = platform::readSome(fd, buf.data(), buf.size());
        if (n < 0) throw Error("read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        d.add(buf.data(), static_cast<size_t>(n));
    }
    return d.hex();
}

// Leaves the file open for its caller; a read of zero bytes ends the loop.
std::string fileSHA256(platform::ReadableFile& file, std::stop_token ctx) {
    Digest d;
    std::vector<char> buf(1 << 16);
    while (true) {
        if (ctx.stop_requested()) throw CanceledError();
        const size_t n = file.Read(buf.data(), buf.size());
        if (n == 0) break;
        d.add(buf.data(), n);
    }
    return d.hex();
}

std::string sha256Hex(std::string_view data) {
    Digest d;
    d.add(data.data(), data.size());
    return d.hex();
}

}  // namespace zelk::util
