// Command-layer errors and the one mapping of any error to the process exit code.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/errors.hpp"

namespace zelk::cmd {

struct App;

// Command-line misuse (exit code 2); the type is util's, so the client can throw it too.
using zelk::usageError;

template <class... A>
usageError usageErrorf(fmt::format_string<A...> f, A&&... a) {
    return usageError(fmt::format(f, std::forward<A>(a)...));
}

inline const Sentinel errNotLoggedIn{
    "not logged in: run `zelk login`, or set ZELK_API_URL and ZELK_TOKEN"};
inline const Sentinel errAborted{"aborted"};

// A remote command's exit status, passed on as the process exit code with nothing printed.
class remoteExitError : public Error, public ExitStatusCarrier {
public:
    int64_t code;
    explicit remoteExitError(int64_t c)
        : Error("the command exited with " + std::to_string(c)), code(c) {}
    int ExitStatus() const override { return code < 0 ? 1 : static_cast<int>(code); }
};

// Something made on the server whose printing failed, named so that it is not lost: reported
// also when the output's reader has gone, where nothing else would be.
class printFailedError : public Error {
public:
    using Error::Error;
};

// Exit code of an error (nullptr: 0), first matching rule wins.
int ExitCode(const std::exception* e);

// True when the text begins with one of the parser's usage-error prefixes.
bool isParserUsageError(std::string_view text);

// The 401 hint for a context whose password-login token expired, or empty.
std::string expiredTokenHint(App& app);

// Prints the error as Execute does ("Aborted.", nothing, or "Error: ..." and a hint line) and
// returns the exit code.
int reportError(App& app, const std::exception& e);

}  // namespace zelk::cmd
