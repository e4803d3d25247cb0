/*
 * Turns texts, durations and time points into short strings for table cells. Age works out the
 * elapsed time and leaves its wording to Duration.
 */
#include "output/cells.hpp"

#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::output {

std::string Dash(std::string_view s) {
    if (util::trimSpace(s).empty()) return "-";
    return std::string(s);
}

std::string Duration(zelk::Duration d) {
    using namespace std::chrono;
    if (d < zelk::Duration::zero()) return "0s";
    int64_t secs = duration_cast<seconds>(d).count();
    // Each division drops the remainder: 119 seconds give "1m", and 47 hours 59 minutes still give
    // "47h".
    if (secs < 60) return std::to_string(secs) + "s";
    if (secs < 3600) return std::to_string(secs / 60) + "m";
    int64_t hours = secs / 3600;
    if (hours < 48) return std::to_string(hours) + "h";
    return std::to_string(hours / 24) + "d";
}

std::string Age(std::optional<std::chrono::system_clock::time_point> t) {
    using namespace std::chrono;
    if (!t || util::isZeroTime(*t)) return "-";
    int64_t diff = 0;
    // A difference too large for 64 bits is settled by the sign of t: a far future reads "0s", a
    // far past the longest duration.
    if (__builtin_sub_overflow(system_clock::now().time_since_epoch().count(),
                               t->time_since_epoch().count(), &diff))
        return t->time_since_epoch().count() > 0 ? "0s" : Duration(zelk::Duration::max());
    return Duration(duration_cast<zelk::Duration>(system_clock::duration(diff)));
}

std::string Truncate(std::string_view s, size_t width) {
    std::string text(s);
    for (char& c : text)
        if (c == '\n') c = ' ';
    // Zero would make the unsigned width - 1 below wrap around, so nothing would be cut.
    if (width < 1) width = 1;
    if (util::runeCount(text) <= width) return text;
    size_t i = 0;
    for (size_t n = 0; n < width - 1 && i < text.size(); n++) {
        size_t len = 0;
        util::decodeRune(text, i, len);
        i += len;
    }
    return text.substr(0, i) + "\xE2\x80\xA6";
}

}  // namespace zelk::output
