#include "util/user_text.hpp"

#include <fmt/format.h>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/quote.hpp"
#include "platform/utf8.hpp"
#include "util/text.hpp"

namespace zelk::util {

void checkUserText(std::string_view bytes, const std::string& source, int64_t base) {
    const size_t at = platform::firstInvalidUTF8(bytes);
    if (at == std::string_view::npos) return;
    std::string said = fmt::format("{} is not UTF-8 text: byte 0x{:02x} at offset {}", source,
                                   static_cast<unsigned char>(bytes[at]), base + static_cast<int64_t>(at));
    // Neither mark is ever UTF-8, so a UTF-16 text is refused at its first byte.
    const bool utf16 = base == 0 && at == 0 && bytes.size() >= 2 &&
                       (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff");
    if (utf16)
        said += source == "standard input"
                    ? " (it is UTF-16; send it as UTF-8)"
                    : " (it is UTF-16, as Windows PowerShell 5.1 writes text; save it as UTF-8, for example with "
                      "Set-Content -Encoding utf8)";
    throw Error(said);
}

std::string readUserTextFile(const std::string& path, std::stop_token stop, int64_t limit, platform::FileKinds kinds) {
    std::string data = kinds == platform::FileKinds::Regular ? platform::readRegularFile(path, limit)
                                                             : platform::readNamedFile(path, limit, stop);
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
