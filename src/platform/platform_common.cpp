// The parts of the platform layer that are the same on every system.
#include "platform/platform.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"

#include "platform/ascii_case.hpp"
#include "platform/errors.hpp"
#include "platform/quote.hpp"

namespace zelk::platform {

namespace {

// Reads whole files under a byte limit and starts the browser on web addresses. The readers differ
// in how they open the file, then share readWholeFile, which throws once the content passes the
// limit. Only readNamedFile passes on a caller's stop token. openBrowser runs checkBrowserURL
// first, so a refused address throws before any process starts.
std::string limitText(int64_t n) {
    // Only exact multiples print as MiB: 2097152 gives "2 MiB", 1572864 gives "1572864 bytes", and
    // 0 stays "0 bytes".
    if (n > 0 && n % (1 << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

// Reads the open file to its end, within the limit.
std::string readWholeFile(ReadableFile& f, const std::string& path, int64_t limit, const std::stop_token& stop) {
    const std::string tooLarge = "read " + path + ": the file is larger than " + limitText(limit);
    if (f.Size() > limit) throw Error(tooLarge);
    // Read straight into the result; a file that grew since it was opened is read to its end.
    std::string data(static_cast<size_t>(f.Size()), '\0');
    size_t have = 0;
    while (have < data.size()) {
        size_t n = f.Read(data.data() + have, data.size() - have, stop);
        if (n == 0) break;
        have += n;
    }
    // A file that shrank ends the loop early; this cuts off the unread zero bytes.
    data.resize(have);
    // A short read has already met the end, so only a full one looks for more; a size of 0 comes
    // here directly.
    if (have == static_cast<size_t>(f.Size())) {
        char more[65536];
        while (size_t n = f.Read(more, sizeof more, stop)) {
            data.append(more, n);
            // Checked after each append, so data can pass the limit by up to one 64 KiB buffer
            // before the throw; exactly the limit is accepted.
            if (static_cast<int64_t>(data.size()) > limit) throw Error(tooLarge);
        }
    }
    return data;
}

}  // namespace

std::string readRegularFile(const std::string& path, int64_t limit) {
    ReadableFile f(path);
    return readWholeFile(f, path, limit, {});
}

std::string readInside(const std::string& dir, const std::string& name, int64_t limit) {
    std::unique_ptr<ReadableFile> f = ReadableFile::Inside(dir, name);
    return readWholeFile(*f, f->Path(), limit, {});
}

std::string readListed(const std::string& dir, const std::string& name, const PathInfo& listed, int64_t limit) {
    std::unique_ptr<ReadableFile> f = ReadableFile::Listed(dir, name, listed);
    return readWholeFile(*f, f->Path(), limit, {});
}

std::string readNamedFile(const std::string& path, int64_t limit, std::stop_token stop) {
    ReadableFile f(path, FileKinds::RegularOrStream);
    return readWholeFile(f, path, limit, stop);
}

void checkBrowserURL(const std::string& url) {
    const std::string lower = asciiLower(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        throw Error("refusing to open " + quote(url) + ": only http and https addresses open in the browser");
    // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative and refuse them
    // as below 0x20.
    for (unsigned char ch : url)
        if (ch < 0x20 || ch == 0x7F)
            throw Error("refusing to open " + quote(url) + ": the address holds control characters");
}

void openBrowser(const std::string& url) {
    checkBrowserURL(url);
    startDetached(browserStart(url));
}

}  // namespace zelk::platform
