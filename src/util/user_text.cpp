/*
 * Refuses text that is not UTF-8, or that holds a NUL where none may stand, with an error naming
 * its source and the offset of the bad byte. The text checks find the first such byte and hand it
 * to refuse, which words the error and asks utf16Note whether the bytes around it are shaped like
 * UTF-16. The note functions give that hint alone, for callers with their own error. The file and
 * variable readers load the bytes first and check them before returning them.
 */
#include "util/user_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/quote.hpp"
#include "platform/utf8.hpp"
#include "util/text.hpp"

namespace zelk::util {

namespace {

// Where UTF-16 text begins around the byte refused at `at`, or npos: a byte-order mark at the
// start, or ASCII in UTF-16 without one, each character a unit with a NUL in it (after the
// character little-endian, as PowerShell writes, before it big-endian). Three units in four so
// shaped among the first eight: a character outside ASCII may stand among them, and a stray NUL
// in UTF-8 text is not taken for UTF-16.
size_t utf16Start(std::string_view b, size_t at, bool markCounts) {
    // Neither 0xff nor 0xfe can begin a UTF-8 sequence, so text with a mark is refused at 0. In a
    // later slice of a source the same two bytes are no mark.
    if (markCounts && at == 0 && b.size() >= 2 && (b.substr(0, 2) == "\xff\xfe" || b.substr(0, 2) == "\xfe\xff"))
        return 0;
    size_t nul = std::string_view::npos;
    if (at < b.size() && b[at] == '\0') nul = at;
    else if (at + 1 < b.size() && b[at + 1] == '\0') nul = at + 1;  // é in UTF-16LE: 0xe9 0x00
    if (nul == std::string_view::npos) return nul;
    auto shaped = [&](size_t from, bool little) {
        size_t units = 0, ascii = 0;
        for (size_t i = from; i + 1 < b.size() && units < 8; i += 2, units++) {
            const char high = little ? b[i + 1] : b[i], low = little ? b[i] : b[i + 1];
            if (high == '\0' && low != '\0') ascii++;
        }
        // Two units must both be ASCII (4 >= 6 fails for one), eight need six. A lone unit proves
        // nothing.
        return units >= 2 && ascii * 4 >= units * 3;
    };
    // Little-endian comes first, with the NUL as second byte: "a\0b\0" is refused at 1 and starts
    // at 0.
    if (nul >= 1 && shaped(nul - 1, true)) return nul - 1;
    if (shaped(nul, false)) return nul;
    return std::string_view::npos;
}

constexpr const char* kSaveAsUTF8 = "save it as UTF-8, for example with Set-Content -Encoding utf8)";

std::string utf16Note(std::string_view bytes, size_t at, int64_t base, bool standardInput) {
    const size_t start = utf16Start(bytes, at, base == 0);
    if (start == std::string_view::npos) return "";
    if (standardInput) return " (it is UTF-16; send it as UTF-8)";
    if (base == 0 && start == 0)
        return fmt::format(" (it is UTF-16, as Windows PowerShell 5.1 writes text; {}", kSaveAsUTF8);
    return fmt::format(" (it is UTF-16 from offset {}, as Windows PowerShell 5.1's >> appends text; {}",
                       base + static_cast<int64_t>(start), kSaveAsUTF8);
}

// `at` must lie inside `bytes`, since the byte there is read to choose the wording.
[[noreturn]] void refuse(std::string_view bytes, size_t at, const std::string& source, int64_t base) {
    const int64_t offset = base + static_cast<int64_t>(at);
    std::string said = bytes[at] == '\0'
                           ? fmt::format("{} is not UTF-8 text: it holds a NUL byte at offset {}", source, offset)
                           : fmt::format("{} is not UTF-8 text: byte 0x{:02x} at offset {}", source,
                                         static_cast<unsigned char>(bytes[at]), offset);
    throw Error(said + utf16Note(bytes, at, base, source == "standard input"));
}

}  // namespace

void checkUTF8Text(std::string_view bytes, const std::string& source, int64_t base) {
    const size_t at = platform::firstInvalidUTF8(bytes);
    if (at != std::string_view::npos) refuse(bytes, at, source, base);
}

size_t firstNonText(std::string_view bytes) {
    const size_t nul = bytes.find('\0');
    // Without a NUL, substr takes the whole text, and npos, the largest size_t, loses to a real
    // place in min.
    return std::min(nul, platform::firstInvalidUTF8(bytes.substr(0, nul)));
}

void checkUserText(std::string_view bytes, const std::string& source, int64_t base) {
    const size_t at = firstNonText(bytes);
    if (at != std::string_view::npos) refuse(bytes, at, source, base);
}

std::string utf16FileNote(std::string_view bytes, size_t at) { return utf16Note(bytes, at, 0, false); }

std::optional<std::string> nonTextNote(std::string_view bytes) {
    const size_t at = firstNonText(bytes);
    if (at == std::string_view::npos) return std::nullopt;
    return utf16FileNote(bytes, at);
}

std::string readUserTextFile(const std::string& path, std::stop_token stop, int64_t limit, platform::FileKinds kinds) {
    std::string data = kinds == platform::FileKinds::Regular ? platform::readRegularFile(path, limit)
                                                             : platform::readNamedFile(path, limit, stop);
    // The check runs before the mark is taken off, so offsets in an error count from the file's
    // first byte.
    checkUserText(data, path);
    return withoutByteOrderMark(std::move(data));
}

std::string envText(const std::string& name) {
    std::string value = platform::getEnv(name);
    checkUserText(value, name);
    return value;
}

void checkUTF8Name(std::string_view name, std::string_view why) {
    if (platform::validUTF8(name)) return;
    throw Error(platform::quote(std::string(name)) + " is not named in UTF-8" + std::string(why));
}

}  // namespace zelk::util
