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
    throw Error(fmt::format("{} is not UTF-8 text: byte 0x{:02x} at offset {}", source,
                            static_cast<unsigned char>(bytes[at]), base + static_cast<int64_t>(at)));
}

std::string readUserTextFile(const std::string& path, std::stop_token stop, int64_t limit) {
    std::string data = platform::readNamedFile(path, limit, stop);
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
