/*
 * Fetches what the user supplies as a literal argument, a file or standard input. The text readers
 * hand over user text, while the byte readers only strip a byte order mark, which lets the JSON
 * check judge the bytes as they came. Reads of piped input claim standard input first, under a
 * name that says what it is read for.
 */
#include "cmd/helpers/user_input.hpp"

#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/root/errors.hpp"
#include "platform/files.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// Values, documents and manifests given as a file: far more than any of them needs.
constexpr int64_t kArgFileLimit = 16LL << 20;

std::string readStdin(App& app, const std::string& who) {
    app.claimStdin(who);
    return app.readInput();
}

std::string readStdinBytes(App& app, const std::string& who) {
    app.claimStdin(who);
    return util::withoutByteOrderMark(app.readInputBytes());
}

std::string readFileBytes(App& app, const std::string& path) {
    return util::withoutByteOrderMark(platform::readNamedFile(path, kArgFileLimit, app.commandContext()));
}

}  // namespace

// A value starting with "@" is taken as a file name and so cannot be passed literally; it has to
// come from a file or standard input.
std::string readArg(App& app, const std::string& value, const std::string& who) {
    if (value == "-" || value == "@-") return readStdin(app, who);
    if (!value.empty() && value[0] == '@')
        return util::readUserTextFile(value.substr(1), app.commandContext(), kArgFileLimit);
    return value;
}

// The argument is already a path, so "@" has no special meaning here: "@x" opens a file of that
// name.
std::string readFileArg(App& app, const std::string& path, const std::string& who) {
    if (path == "-") return readStdin(app, who);
    return util::readUserTextFile(path, app.commandContext(), kArgFileLimit);
}

std::string readArgBytes(App& app, const std::string& value, const std::string& who) {
    if (value == "-" || value == "@-") return readStdinBytes(app, who);
    if (!value.empty() && value[0] == '@') return readFileBytes(app, value.substr(1));
    return value;
}

std::string readFileArgBytes(App& app, const std::string& path, const std::string& who) {
    if (path == "-") return readStdinBytes(app, who);
    return readFileBytes(app, path);
}

std::string readJSONArg(App& app, const std::string& flag, const std::string& value) {
    if (value.empty()) return {};
    // Bytes that are not UTF-8 are no JSON text: refused as any other.
    std::string data = readArgBytes(app, value, flag);
    // The parsed value serves only as a test. The bytes themselves are returned, so number
    // spelling and key order stay as the user wrote them.
    if (!userJSON(data)) throw usageErrorf("{} is not valid JSON", flag);
    return data;
}

std::string readSecretValue(App& app, const std::string& name) {
    if (app.interactive() && app.ReadSecret) {
        std::string v = readSecretAnswer(app, "Value of " + name + ": ");
        if (v.empty()) throw usageErrorf("empty value for {}", name);
        return v;
    }
    std::string v = readStdin(app, "the value of " + name);
    // Drops a single line ending, "\n" before "\r" because that is the order from the end:
    // "abc\r\n" gives "abc", "abc\n\n" keeps one "\n". Other whitespace may belong to the secret
    // and stays.
    if (!v.empty() && v.back() == '\n') v.pop_back();
    if (!v.empty() && v.back() == '\r') v.pop_back();
    if (v.empty())
        throw usageErrorf("no value for {}: pass {}=VALUE or pipe the value to stdin", name, name);
    return v;
}

// app.ReadSecret must be set; readSecretValue tests it before coming here.
std::string readSecretAnswer(App& app, const std::string& prompt) {
    std::string v = app.ReadSecret(prompt);
    util::checkUserText(v, "standard input");
    return v;
}

// The claim stands outside the try, so its error goes out without the "read the token" prefix. A
// blank line yields an empty text, which the caller has to check.
std::string readTokenLine(App& app) {
    app.claimStdin("--token-stdin");
    std::string line;
    try {
        line = app.readLine("");
    } catch (const std::exception&) {
        rethrow_wrapped("read the token from stdin");
    }
    return std::string(util::trimSpace(line));
}

}  // namespace zelk::cmd
