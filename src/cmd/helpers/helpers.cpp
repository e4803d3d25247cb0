/*
 * Collects the small conversions that commands use at their edges: text typed by the user into
 * checked values, values into short display text, and results into standard output or a file.
 * Parsers either throw an error that quotes the bad input or return an empty optional, so callers
 * need no check of their own for malformed values. Display helpers do not fail on text they cannot
 * read but show it as it is. Output helpers treat an empty path and "-" alike, as the app's own
 * output.
 */
#include "cmd/helpers/helpers.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "api/json_parse.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "output/cells.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/replacing_file.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/words.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

// Malformed UTF-8, malformed JSON and too deep nesting all give nullopt; the caller learns that
// the text is unusable, not why.
std::optional<Json> userJSON(std::string_view text) {
    if (!util::validUTF8(text)) return std::nullopt;
    try {
        return api::parseUserJSON(text);
    } catch (const nlohmann::json::exception&) {  // malformed
    } catch (const Error&) {                      // nested too deep
    }
    return std::nullopt;
}

std::map<std::string, std::string> parseKeyValues(const std::string& flag,
                                                  const std::vector<std::string>& items) {
    std::map<std::string, std::string> out;
    for (const auto& item : items) {
        size_t eq = item.find('=');
        // A missing "=" is mapped to an empty key, so one check covers both "NAME" and "=x".
        std::string key = eq == std::string::npos ? "" : std::string(util::trimSpace(item.substr(0, eq)));
        if (key.empty()) throw usageErrorf("{} {} is not KEY=VALUE", flag, util::quote(item));
        // Only the first "=" splits: "A=b=c" gives A the value "b=c". The value keeps its spaces,
        // and a repeated key takes the last value.
        out[key] = item.substr(eq + 1);
    }
    return out;
}

std::string yesOrBlank(bool b) { return b ? "yes" : ""; }

// Up to four bytes are hidden whole, since two shown ones would give away half or more. Longer
// values keep two bytes and a fixed run of stars, which does not tell the length: "abcdef" gives
// "ab******".
std::string maskValue(const std::string& v) {
    if (v.empty()) return "";
    if (v.size() <= 4) return "****";
    return v.substr(0, 2) + "******";
}

std::string joinOrDash(const std::vector<std::string>& items) { return util::joinOr(items, ", ", "-"); }

// Adds a plain "s" for anything but 1, zero included ("0 members"), so the noun needs a regular
// plural.
std::string countLabel(int64_t n, const std::string& noun) {
    if (n == 1) return "1 " + noun;
    return fmt::format("{} {}s", n, noun);
}

std::string bytesText(int64_t n) {
    constexpr int64_t unit = 1024;
    if (n < unit) return fmt::format("{} B", n);
    int64_t div = unit;
    int exp = 0;
    // Each round moves one unit up while at least 1024 remain. For 5242880, q is 5120, then 5, so
    // div is 1048576 and the text "5.0 MiB". The limit of 4 keeps the index inside "KMGTP".
    for (int64_t q = n / unit; q >= unit && exp < 4; q /= unit) {
        div *= unit;
        exp++;
    }
    return fmt::format("{:.1f} {}iB", static_cast<double>(n) / static_cast<double>(div), "KMGTP"[exp]);
}

std::string gitAge(const std::string& text) {
    if (text.empty()) return "-";
    if (auto t = util::parseRFC3339(text)) return output::Age(*t);
    return text;
}

std::string wfAge(const std::string& text) {
    if (text.empty()) return "-";
    auto t = util::parseRFC3339(text);
    // Also takes times without a zone, read as UTC: "2026-10-01 12:00:00" becomes
    // "2026-10-01T12:00:00Z". The length check comes first because it makes index 10 valid.
    if (!t && text.size() >= 19 && (text[10] == ' ' || text[10] == 'T')) {
        std::string utc = text;
        utc[10] = 'T';
        t = util::parseRFC3339(utc + "Z");  // fails when the text has a zone of its own
    }
    return t ? output::Age(*t) : text;
}

// Adds whole days to the usual duration forms: "7d" gives 168 hours. Zero and negative spans are
// refused in both branches.
Duration parseDays(const std::string& text) {
    std::string s(util::trimSpace(text));
    auto invalid = [&] { return Error("invalid duration " + util::quote(s)); };
    if (!s.empty() && s.back() == 'd') {
        const std::optional<int64_t> read = util::decimalInteger<int64_t>(std::string_view(s.data(), s.size() - 1), true);
        if (!read) throw invalid();
        const int64_t days = *read;
        // Beyond about 106,751 days the duration no longer fits 64-bit nanoseconds.
        constexpr int64_t maxDays = Duration::max().count() / (int64_t(86400) * 1000000000);
        if (days <= 0 || days > maxDays) throw invalid();
        return std::chrono::hours(24 * days);
    }
    Duration d;
    try {
        d = util::parseDuration(s);
    } catch (const Error&) {
        throw invalid();
    }
    if (d <= Duration::zero()) throw invalid();
    return d;
}

std::string auditTime(const std::string& flag, const std::string& value) {
    std::string v(util::trimSpace(value));
    if (v.empty()) return "";
    // Exact times are tried before durations. A duration counts back from now, so "24h" means this
    // time yesterday; an empty value stays empty.
    if (auto t = util::parseRFC3339(v)) return util::formatRFC3339(*t);
    if (auto t = util::parseDate(v)) return util::formatRFC3339(*t);
    try {
        Duration d = parseDays(v);
        return util::formatRFC3339(std::chrono::system_clock::now() -
                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
    } catch (const Error&) {
    }
    throw usageErrorf(
        "{} {} is neither a time (2026-10-01T12:00:00Z, 2026-10-01) nor a duration (24h, 7d)", flag,
        util::quote(v));
}

// Trims, drops blanks and repeats, and sorts: " b", "a", "b" gives "a", "b". Nullopt, not an empty
// list, means nothing was left.
std::optional<std::vector<std::string>> uniqSorted(const std::vector<std::string>& items) {
    std::set<std::string> seen;
    for (const auto& item : items) {
        std::string s(util::trimSpace(item));
        if (!s.empty()) seen.insert(std::move(s));
    }
    if (seen.empty()) return std::nullopt;
    return std::vector<std::string>(seen.begin(), seen.end());
}

void printDone(App& app, const std::string& done, const std::function<void()>& print) {
    // A reader that has gone is a failure to report like any other: what was made is named.
    platform::PipeSignalHeld held;
    try {
        print();
        // Checks the output inside the try, so a write that failed without throwing is reported
        // too. The original exception stays nested in the new one.
        util::checkWritten(*app.Out);
    } catch (const std::exception& e) {
        std::throw_with_nested(printFailedError(done + ", but printing it failed: " + e.what()));
    }
}

void writeOut(std::stop_token ctx, App& app, const std::string& path, const std::string& data) {
    if (path.empty() || path == "-") {
        util::writeAll(*app.Out, data);
        return;
    }
    util::writeNamedFile(path, data, 0644, ctx);
    // The note is skipped when data goes to the app's output, and otherwise uses the error stream,
    // so the two do not mix.
    if (!app.Quiet) app.writeErr(fmt::format("Wrote {} ({} bytes).\n", path, data.size()));
}

// Writes go to the app's output unless a path is given; then w_ points into the stream owned by
// file_, which must stay alive as long as w_ is used.
DownloadOut::DownloadOut(std::stop_token ctx, App& app, const std::string& path) : w_(app.Out) {
    if (path.empty() || path == "-") return;
    file_ = std::make_unique<util::ReplacingFile>(path, false, ctx);
    w_ = &file_->stream();
}

// Defined here because destroying the unique_ptr needs the full type of ReplacingFile.
DownloadOut::~DownloadOut() = default;

// Needed after the last write to a file; for the app's output it does nothing.
void DownloadOut::commit() {
    if (file_) file_->commit();
}

// Lets a group accept the flags of a subcommand. On a name clash the group's own flag stays, so
// calling this twice adds nothing more.
void copyFlags(cli::Command& group, cli::Command& sub) {
    for (const auto& f : sub.Flags().All())
        if (!group.Flags().Has(f->name)) group.Flags().AddFlag(f);
}

}  // namespace zelk::cmd
