// RFC 3339 texts of the token expiry: written in UTC with a trimmed fraction, shown in local time.
#include <time.h>

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "config/config.hpp"

namespace zelk::config {

using namespace std::chrono;

std::string formatTimestamp(TimePoint t) {
    auto ns = time_point_cast<nanoseconds>(t);
    // Rounding down, not toward zero, keeps the rest of the day non-negative for times before
    // 1970, so the clock fields come out right there too.
    auto day = floor<days>(ns);
    year_month_day ymd{day};
    hh_mm_ss<nanoseconds> hms{ns - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (auto frac = hms.subseconds().count(); frac != 0) {
        // Padding to nine digits keeps the leading zeros: 5 ms is 5000000 ns, padded to
        // "005000000" and trimmed to "005". The trimming loop ends before the text is empty
        // because frac is not 0.
        std::string digits = fmt::format("{:09}", frac);
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out + "Z";
}


namespace {

// A small cursor over the timestamp text.
struct Scan {
    // A reference, not a copy, so the text must outlive the cursor.
    const std::string& s;
    size_t i = 0;
    bool done() const { return i >= s.size(); }
    // The '\0' given at the end matches no digit, blank or separator, so callers can test the next
    // character without asking done() first.
    char peek() const { return done() ? '\0' : s[i]; }
    // Reads between min and max digits; -1 when fewer than min are there.
    long digits(size_t min, size_t max) {
        size_t start = i;
        long v = 0;
        while (!done() && i - start < max && std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        // The digits read stay consumed even when -1 is returned; parseTimestamp gives up at that
        // point.
        return i - start < min ? -1 : v;
    }
    bool take(char c) {
        if (peek() != c) return false;
        i++;
        return true;
    }
    void blanks() {
        while (peek() == ' ' || peek() == '\t') i++;
    }
};

}  // namespace

// Reads left to right and returns nullopt at the first mismatch. A date may stand alone, meaning
// midnight UTC, and a time without a zone counts as UTC.
std::optional<TimePoint> parseTimestamp(const std::string& text) {
    Scan sc{text};
    long y = sc.digits(4, 4);
    if (y < 0 || !sc.take('-')) return std::nullopt;
    long mo = sc.digits(1, 2);
    if (mo < 0 || !sc.take('-')) return std::nullopt;
    long d = sc.digits(1, 2);
    if (d < 0) return std::nullopt;
    year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Rejects days the calendar lacks, such as 2023-02-30, before they become a day count.
    if (!ymd.ok()) return std::nullopt;
    sys_time<nanoseconds> t = sys_days{ymd};
    if (sc.done()) return time_point_cast<system_clock::duration>(t);

    if (!(sc.take('T') || sc.take('t'))) {
        if (sc.peek() != ' ' && sc.peek() != '\t') return std::nullopt;
        sc.blanks();
    }
    long h = sc.digits(1, 2);
    if (h < 0 || h > 23 || !sc.take(':')) return std::nullopt;
    long mi = sc.digits(2, 2);
    if (mi < 0 || mi > 59 || !sc.take(':')) return std::nullopt;
    long se = sc.digits(2, 2);
    // Second 60 is let through for leap seconds; the sum below rolls over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (se < 0 || se > 60) return std::nullopt;
    t += hours{h} + minutes{mi} + seconds{se};
    if (sc.take('.')) {
        size_t start = sc.i;
        long long frac = 0;
        size_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(sc.peek()))) {
            // Digits after the ninth are consumed but dropped, since the result holds no more than
            // nanoseconds.
            if (n < 9) {
                frac = frac * 10 + (sc.peek() - '0');
                n++;
            }
            sc.i++;
        }
        if (sc.i == start) return std::nullopt;
        // Scales a short fraction to nanoseconds: ".5" leaves frac 5 and n 1, and eight more
        // factors of ten give 500000000.
        for (; n < 9; n++) frac *= 10;
        t += nanoseconds{frac};
    }
    sc.blanks();
    if (sc.done()) return time_point_cast<system_clock::duration>(t);
    if (sc.take('Z') || sc.take('z')) {
        // UTC
    } else if (sc.peek() == '+' || sc.peek() == '-') {
        int sign = sc.peek() == '-' ? -1 : 1;
        sc.i++;
        long oh = sc.digits(1, 2);
        if (oh < 0) return std::nullopt;
        long om = 0;
        // The minutes may follow a colon, follow directly or be left out: "+05:30", "+0530" and
        // "+05" are all read.
        if (sc.take(':') || std::isdigit(static_cast<unsigned char>(sc.peek()))) {
            om = sc.digits(2, 2);
            if (om < 0) return std::nullopt;
        }
        // Local time is UTC plus the offset, so the offset is taken away: 12:00+02:00 becomes
        // 10:00 UTC.
        t -= sign * (hours{oh} + minutes{om});
    } else {
        return std::nullopt;
    }
    if (!sc.done()) return std::nullopt;
    return time_point_cast<system_clock::duration>(t);
}

}  // namespace zelk::config
