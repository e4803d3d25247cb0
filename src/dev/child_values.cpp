#include "dev/child_values.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::dev {

namespace {

// The grammar of docker's image references: an optional registry host (a dotted name or an
// address, with a port), path components of lower-case letters and digits joined by ".", "_",
// "__" or dashes, a tag and a digest.
const RE2& imageGrammar() {
    static const RE2 re(
        R"((?:(?:[a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9-]*[a-zA-Z0-9])(?:\.(?:[a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9-]*[a-zA-Z0-9]))*)"
        R"((?::[0-9]+)?/)?)"
        R"([a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*(?:/[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*)*)"
        R"((?::[A-Za-z0-9_][A-Za-z0-9_.-]{0,127})?)"
        R"((?:@[A-Za-z][A-Za-z0-9]*(?:[-_+.][A-Za-z][A-Za-z0-9]*)*:[0-9a-fA-F]{32,})?)");
    return re;
}

bool plainText(const std::string& s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

void checkImageReference(const std::string& what, const std::string& image, const std::string& from) {
    if (!image.empty() && image.size() <= 4096 && RE2::FullMatch(image, imageGrammar())) return;
    throw Error(fmt::format("{} {} from {} is not an image reference", what, util::quote(image), from));
}

void checkGitContext(const std::string& what, const std::string& url, const std::string& from) {
    const std::string lower = util::asciiLower(url.substr(0, 8));
    bool ok = plainText(url) && !url.starts_with("-");
    const bool scheme = lower.starts_with("https://") || lower.starts_with("http://") ||
                        lower.starts_with("git://") || lower.starts_with("ssh://") || url.starts_with("git@");
    ok = ok && scheme;
    // The reference after "#" names what git fetches: never an option of git's.
    if (auto hash = url.find('#'); ok && hash != std::string::npos) ok = url.compare(hash + 1, 1, "-") != 0;
    if (ok) return;
    throw Error(fmt::format("{} {} from {} is not a git address docker builds from", what, util::quote(url), from));
}

}  // namespace zelk::dev
