// The cells of sandbox tables that several commands share: ages and time left, durations of
// region settings, region names and lists with a text for none.
#include "cmd/sandbox/sandbox.hpp"

#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

std::string sbxAge(const std::string& t) {
    auto p = util::parseRFC3339(t);
    return p ? output::Age(*p) : "-";
}

std::string sbxUntil(const std::string& t, bool ended) {
    auto p = util::parseRFC3339(t);
    if (ended || !p) return "-";
    auto left = *p - std::chrono::system_clock::now();
    return "in " + output::Duration(std::chrono::duration_cast<Duration>(left));
}

std::string sbxDuration(int64_t seconds) {
    if (seconds <= 0) return "-";
    std::string s = util::formatDuration(util::saturatingDuration(seconds, std::chrono::seconds(1)));
    auto endsWith = [&](std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); };
    if (endsWith("m0s")) s.resize(s.size() - 2);
    if (endsWith("h0m")) s.resize(s.size() - 2);
    return s;
}

std::string sbxRegionCell(const std::string& name) { return util::trimSpace(name).empty() ? "-" : name; }

}  // namespace zelk::cmd
