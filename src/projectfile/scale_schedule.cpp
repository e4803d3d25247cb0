/*
 * Reads, checks, compares and prints the rows that tie a cron expression to a number of warm
 * containers. Parsing one row only splits the text and reads the number; the limits on rows,
 * counts and cron shape are applied by the separate validation, which a caller has to run on the
 * collected rows. Both parsing and comparison normalise the cron's blanks, so spacing alone never
 * makes two schedules differ.
 */
#include "projectfile/scale_schedule.hpp"


#include <fmt/format.h>

#include "projectfile/text.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"

namespace zelk::projectfile {

// The number of fields is not checked here, and a blank text gives an empty result.
std::string NormalizeCron(const std::string& cron) {
    auto fs = fields(cron);
    return fmt::format("{}", fmt::join(fs, " "));
}

void ValidateScaleSchedule(const std::vector<ScaleScheduleRow>& rows, int64_t maxScale) {
    if (rows.size() > static_cast<size_t>(kMaxScheduleRows))
        throw Error(fmt::format("the timed warmer takes at most {} rows, got {}", kMaxScheduleRows,
                                rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
        const auto& r = rows[i];
        size_t n = i + 1;
        auto fs = fields(r.Cron);
        // Reading the first character needs no length check, since fields never returns an empty
        // field. A macro would also fail the count of five below, but with a less helpful message.
        if (fs.size() == 1 && fs[0][0] == '@')
            throw Error(fmt::format("row {}: {}: use a five-field cron expression instead of a macro",
                                    n, util::quote(r.Cron)));
        if (fs.size() != 5)
            throw Error(fmt::format(
                "row {}: {} must be a cron expression with five fields (minute hour day-of-month "
                "month day-of-week), e.g. \"0 9 * * 1-5\"",
                n, util::quote(r.Cron)));
        if (r.MinScale < 0 || r.MinScale > kMaxWarmCount)
            throw Error(fmt::format("row {}: the container count must be between 0 and {}", n,
                                    kMaxWarmCount));
        // With a maximum of 3, a row asking for 5 is refused even though 5 is within the general
        // limit.
        if (maxScale > 0 && r.MinScale > maxScale)
            throw Error(fmt::format("row {}: {} containers is above the maximum scale {}", n,
                                    r.MinScale, maxScale));
    }
}

std::pair<std::string, int64_t> ParseScaleScheduleRow(const std::string& text) {
    auto eq = text.rfind('=');
    if (eq == std::string::npos)
        throw Error(util::quote(text) + ": want \"<cron>=<count>\", e.g. \"0 9 * * 1-5=3\"");
    std::string count = util::trimmed(text.substr(eq + 1));
    // The range is left to ValidateScaleSchedule: "=99" is returned as 99 here.
    const std::optional<int64_t> n = util::decimalInteger<int64_t>(count, true);
    if (!n) throw Error(util::quote(text) + ": the container count after \"=\" must be a whole number");
    return {NormalizeCron(text.substr(0, eq)), *n};
}

bool EqualScaleSchedules(const std::vector<ScaleScheduleRow>& a,
                         const std::vector<ScaleScheduleRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (NormalizeCron(a[i].Cron) != NormalizeCron(b[i].Cron) || a[i].MinScale != b[i].MinScale)
            return false;
    return true;
}

std::string ScaleScheduleLabel(const std::vector<ScaleScheduleRow>& rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); i++) {
        if (i) out += ", ";
        out += rows[i].Cron + " \xE2\x86\x92 " + std::to_string(rows[i].MinScale);
    }
    return out;
}

}  // namespace zelk::projectfile
