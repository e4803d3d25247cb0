// The parts of the platform layer that are the same on every system.
#include "platform/platform.hpp"

#include <cctype>

#include "util/errors.hpp"
#include "util/gotext.hpp"

namespace zelk::platform {

void checkBrowserURL(const std::string& url) {
    auto lower = url;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        throw Error("refusing to open " + util::quote(url) + ": only http and https addresses open in the browser");
    for (unsigned char ch : url)
        if (ch < 0x20 || ch == 0x7F)
            throw Error("refusing to open " + util::quote(url) + ": the address holds control characters");
}

}  // namespace zelk::platform
