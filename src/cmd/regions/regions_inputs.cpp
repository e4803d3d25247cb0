/*
 * Turns file or standard input content named by a flag into checked values, and writes secrets
 * back out. The three readers fetch their text through readFlagFile, so the flag name reaches the
 * read as its label, and each then applies its own rule for empty content. rlcOneStdin looks only
 * at flag values and reads nothing, so it has to run before the readers to be of use. Bad input
 * leaves as a usage error, except an overlong line, which is a plain Error.
 */
#include "cmd/regions/regions_inputs.hpp"

#include <algorithm>
#include <vector>

#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "platform/files.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Longest line the credential reader takes, its line end included.
constexpr size_t maxLine = 64 * 1024;

std::string readFlagFile(App& app, const std::string& flag, const std::string& value) {
    return readFileArg(app, value, "--" + flag);
}

std::string asciiCase(std::string s, bool upper) {
    // The range test matters: flipping 0x20 turns 'a' (0x61) into 'A' (0x41), but would also turn
    // '_' (0x5F) into 0x7F. Bytes outside ASCII letters stay as they are.
    for (auto& ch : s)
        if (upper ? (ch >= 'a' && ch <= 'z') : (ch >= 'A' && ch <= 'Z')) ch = static_cast<char>(ch ^ 0x20);
    return s;
}

std::string knownKeys(TextTable aliases) {
    std::vector<std::string> keys;
    for (const auto& row : aliases) keys.push_back(asciiCase(std::string(row.key), true));
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

std::string unquote(std::string v) {
    // The length test keeps a lone quote from counting as both ends. Mismatched quotes stay, and
    // backslashes inside are not interpreted.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::string rlcReadKubeconfig(App& app, const std::string& flag, const std::string& value) {
    if (value.empty()) throw usageErrorf("--{} FILE (or - for stdin) is required", flag);
    std::string content = readFlagFile(app, flag, value);
    // Trimming serves this test alone; the caller gets the untrimmed text.
    if (util::trimSpace(content).empty()) throw usageErrorf("--{} {} is empty", flag, value);
    return content;
}

std::string rlcReadSecret(App& app, const std::string& flag, const std::string& value) {
    std::string content = readFlagFile(app, flag, value);
    while (!content.empty() && (content.back() == '\r' || content.back() == '\n')) content.pop_back();
    if (content.empty()) throw usageErrorf("--{} {} is empty", flag, value);
    return content;
}

std::map<std::string, std::string> rlcReadKeyValues(App& app, const std::string& flag,
                                                    const std::string& value,
                                                    TextTable aliases) {
    std::string content = readFlagFile(app, flag, value);
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // Blank and comment lines count too, so the number in an error matches the file.
    for (int number = 1; pos < content.size(); ++number) {
        size_t nl = content.find('\n', pos);
        size_t end = nl == std::string::npos ? content.size() : nl;
        // The length excludes the '\n': 65535 bytes pass, 65536 are refused.
        if (end - pos >= maxLine)
            throw Error(fmt::format("read --{}: line {} is longer than 64 KiB", flag, number));
        std::string_view raw(content.data() + pos, end - pos);
        // Moves on before any `continue` below, or a skipped line would be read forever.
        pos = nl == std::string::npos ? content.size() : nl + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::string_view line = util::trimSpace(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("export ")) line.remove_prefix(7);
        // The first '=' splits, so "KEY=ab==" keeps "ab==" as its value.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw usageErrorf("--{} line {} is not KEY=VALUE", flag, number);
        std::string key(util::trimSpace(line.substr(0, eq)));
        auto known = lookup(aliases, asciiCase(key, false));
        if (!known) throw usageErrorf("--{}: unknown key {} ({})", flag, key, knownKeys(aliases));
        // Trimming comes before unquoting, so quotes preserve outer spaces. When two lines map to
        // the same name, the later one wins.
        out[std::string(*known)] = unquote(std::string(util::trimSpace(line.substr(eq + 1))));
    }
    return out;
}

void rlcOneStdin(const std::map<std::string, std::string>& flags) {
    std::vector<std::string> readers;
    for (const auto& [name, value] : flags)
        if (value == "-") readers.push_back("--" + name);
    if (readers.size() < 2) return;
    std::sort(readers.begin(), readers.end());
    std::string names;
    for (const auto& r : readers) names += (names.empty() ? "" : ", ") + r;
    throw usageErrorf("only one of {} can read stdin (-)", names);
}

bool writeSecretFile(std::stop_token ctx, const std::string& path, const std::string& data, bool force) {
    // Without force nothing at the name is written over, whatever it is; with force a pipe or a
    // device takes the bytes as a stream and keeps its own mode.
    const bool stream = force && platform::isStream(path);
    util::ReplacingFile::Options o;
    o.ownerOnly = true;
    o.stop = ctx;
    o.exclusive = !force;
    try {
        util::ReplacingFile out(path, o);
        out.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
        out.commit();
    } catch (const util::PathError& e) {
        // Only a name clash on opening becomes the --force hint; other path errors pass through
        // unchanged.
        if (e.err == EEXIST && e.op == "open") throw usageErrorf("{} exists: --force overwrites it", path);
        throw;
    }
    return !stream;
}

}  // namespace zelk::cmd
