// Small functions the commands share: reading value arguments from text, files or standard
// input, KEY=VALUE lists and JSON arguments, secret values, texts for cells and messages,
// time arguments, and writing documents to standard output or a file.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/helpers/pasted_command.hpp"
#include "cmd/helpers/user_input.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::util {
class ReplacingFile;
}

namespace zelk::cmd {

struct App;

// The user's bytes as one JSON value: one JSON text in valid UTF-8 that the program's reader
// takes (numbers within the doubles, nesting within its bound); none for anything else. They go
// to the server as given, so bytes that are not UTF-8 are refused, not repaired as the reader
// repairs a server's text.
std::optional<Json> userJSON(std::string_view text);

// KEY=VALUE items split at the first "="; keys trimmed, values kept as given; later items win.
std::map<std::string, std::string> parseKeyValues(const std::string& flag,
                                                  const std::vector<std::string>& items);

std::string yesOrBlank(bool b);
// A value shown without giving it away: empty stays empty, 1 to 4 bytes "****", longer ones
// their first two bytes and six "*".
std::string maskValue(const std::string& v);
std::string joinOrDash(const std::vector<std::string>& items);
// "1 project", "0 projects", "2 projects".
std::string countLabel(int64_t n, const std::string& noun);
// "1023 B", "1.5 KiB", "5.0 GiB"; stays in PiB from there on.
std::string bytesText(int64_t n);
// "-" for an empty text, the age of an RFC 3339 time, otherwise the text unchanged.
std::string gitAge(const std::string& text);
// As gitAge, and also a date and a time of day to the second joined by a blank or "T" without
// a zone, read as UTC ("2026-10-01 12:00:00").
std::string wfAge(const std::string& text);
// "7d" (whole days) or a duration text ("90s", "1h30m"); must be positive. Throws a plain
// zelk::Error `invalid duration "<text>"`.
Duration parseDays(const std::string& text);

// An RFC 3339 time, a date (midnight UTC) or a duration back from now, as "...Z" in UTC with
// whole seconds; an empty value gives the empty text. Usage error otherwise.
std::string auditTime(const std::string& flag, const std::string& value);

// Trimmed, without empties and repeats, in byte order; nothing (JSON null) when none remain.
std::optional<std::vector<std::string>> uniqSorted(const std::vector<std::string>& items);

// Prints the result of work that is done already (on the server, or saved) and sees it out of
// the output's buffer: when that fails, the error begins with `done`, which says what was done,
// so nothing is lost with the output ("sandbox sb1 was created, but printing it failed: …"),
// also when the reader of a pipe has gone (no SIGPIPE ends the program meanwhile).
void printDone(App& app, const std::string& done, const std::function<void()>& print);

// "" or "-": the bytes go to Out. Otherwise the file is created or replaced whole (mode 0644; a
// pipe or a device is written as a stream, see util::writeNamedFile) and, unless --quiet,
// "Wrote <path> (<n> bytes)." is reported on Err.
void writeOut(std::stop_token ctx, App& app, const std::string& path, const std::string& data);

// The destination of a downloaded document: Out for "" or "-", else a file that appears whole
// or not at all (see util::ReplacingFile), so a failed or broken transfer leaves an earlier
// file as it was.
class DownloadOut {
public:
    // A pipe or a device at the path is written as a stream, its waits ended by ctx.
    DownloadOut(std::stop_token ctx, App& app, const std::string& path);
    ~DownloadOut();
    DownloadOut(const DownloadOut&) = delete;
    DownloadOut& operator=(const DownloadOut&) = delete;

    std::ostream& w() { return *w_; }
    // After a good transfer: closes the file (reporting its write errors) and puts it in place.
    void commit();

private:
    std::unique_ptr<util::ReplacingFile> file_;
    std::ostream* w_ = nullptr;
};

// Shares the subcommand's own flags with the group (names the group has are skipped), so a
// group running a default subcommand accepts its flags with the same effect.
void copyFlags(cli::Command& group, cli::Command& sub);

}  // namespace zelk::cmd
