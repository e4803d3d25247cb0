#include "projectfile/collect.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::projectfile {

namespace {

// Far more than any list of patterns needs.
constexpr int64_t kIgnoreFileLimit = 1 << 20;

}  // namespace

const std::vector<std::string>& defaultIgnorePatterns() {
    static const std::vector<std::string> p = {
        ".git", ".hg", ".svn", ".zelk", ".idea", ".vscode", ".DS_Store", "Thumbs.db", "node_modules",
        "vendor", "__pycache__", "*.pyc", ".venv", "venv", ".env", ".env.*", ".gitignore",
        ".zelkignore", "zelk.yaml", "zelk.yml"};
    return p;
}

namespace {

// One code point (or invalid byte) of s at i.
int32_t runeAt(std::string_view s, size_t i, size_t& len) {
    int32_t r = util::decodeRune(s, i, len);
    return r < 0 ? 0xFFFD : r;
}

// Matches a character class starting after '['; sets `ok` false when malformed. Returns the
// index after ']' and whether rune r is in the class.
bool matchClass(std::string_view p, size_t& i, int32_t r, bool& ok) {
    bool negated = false;
    if (i < p.size() && p[i] == '^') {
        negated = true;
        i++;
    }
    bool matched = false;
    int n = 0;
    while (true) {
        if (i >= p.size()) {
            ok = false;
            return false;
        }
        if (p[i] == ']' && n > 0) {
            i++;
            break;
        }
        auto readChar = [&](int32_t& out) {
            if (i >= p.size()) return false;
            if (p[i] == '\\') {
                i++;
                if (i >= p.size()) return false;
            } else if (p[i] == '-' || p[i] == ']') {
                return false;
            }
            size_t len;
            out = runeAt(p, i, len);
            i += len;
            return true;
        };
        int32_t lo, hi;
        if (!readChar(lo)) {
            ok = false;
            return false;
        }
        hi = lo;
        if (i < p.size() && p[i] == '-') {
            i++;
            if (!readChar(hi)) {
                ok = false;
                return false;
            }
        }
        if (lo <= r && r <= hi) matched = true;
        n++;
    }
    return matched != negated;
}

// Syntax check of a whole pattern.
bool wellFormed(std::string_view p) {
    for (size_t i = 0; i < p.size();) {
        if (p[i] == '\\') {
            if (i + 1 >= p.size()) return false;
            i += 2;
        } else if (p[i] == '[') {
            i++;
            bool ok = true;
            matchClass(p, i, 0, ok);
            if (!ok) return false;
        } else {
            i++;
        }
    }
    return true;
}

bool matchFrom(std::string_view p, size_t pi, std::string_view s, size_t si) {
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            while (pi < p.size() && p[pi] == '*') pi++;
            if (pi == p.size()) return s.find('/', si) == std::string_view::npos;
            for (size_t k = si; k <= s.size(); k++) {
                if (matchFrom(p, pi, s, k)) return true;
                if (k < s.size() && s[k] == '/') break;
            }
            return false;
        }
        if (si >= s.size()) return false;
        if (c == '?') {
            if (s[si] == '/') return false;
            size_t len;
            runeAt(s, si, len);
            si += len;
            pi++;
        } else if (c == '[') {
            if (s[si] == '/') return false;
            size_t len;
            int32_t r = runeAt(s, si, len);
            pi++;
            bool ok = true;
            if (!matchClass(p, pi, r, ok) || !ok) return false;
            si += len;
        } else {
            if (c == '\\') pi++;
            if (pi >= p.size() || p[pi] != s[si]) return false;
            pi++;
            si++;
        }
    }
    return si == s.size();
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
    if (!wellFormed(pattern)) return false;
    return matchFrom(pattern, 0, name, 0);
}

bool Ignored(const std::string& rel, const std::vector<std::string>& patterns) {
    // Names and patterns in the form the file system compares names in, so that a pattern
    // matches every spelling the system takes for the name (on Windows, any letter case).
    std::string path = platform::fileNameForm(rel);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> parts;
    {
        size_t start = 0;
        while (true) {
            size_t slash = path.find('/', start);
            parts.push_back(path.substr(start, slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    for (const auto& raw : patterns) {
        std::string p = platform::fileNameForm(trim(raw));
        if (p.empty() || p[0] == '#') continue;
        if (!p.empty() && p.front() == '/') p.erase(0, 1);
        if (!p.empty() && p.back() == '/') p.pop_back();
        if (p.find('/') == std::string::npos) {
            for (const auto& part : parts)
                if (globMatch(p, part)) return true;
        } else {
            if (globMatch(p, path)) return true;
            if (path.rfind(p + "/", 0) == 0) return true;
        }
    }
    return false;
}

std::vector<std::string> readIgnoreFile(const std::string& dir) {
    std::vector<std::string> out;
    const std::string path = platform::joinPath(dir, ".zelkignore");
    std::string text;
    try {
        // The user's text, refused by offset when it is not UTF-8 (UTF-16 included); a named pipe
        // or a device in its place is refused too, never waited for.
        text = util::readUserTextFile(path, {}, kIgnoreFileLimit, platform::FileKinds::Regular);
    } catch (const util::PathError& e) {
        // Only a file that is not there means no patterns: one that is there and cannot be read
        // would let out every file it keeps back. A link to nothing is there too.
        platform::PathInfo info;
        if (e.op == "open" && e.err == ENOENT && platform::lookAt(path, info) == ENOENT) return out;
        throw;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = trim(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (!line.empty() && line[0] != '#') out.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

namespace {

struct Walk {
    std::vector<std::string> patterns;
    std::vector<api::File> files;
    std::vector<std::string> nested;
    size_t total = 0;

    // Whether the walk goes into the entry: a folder that is not ignored.
    bool entry(const std::string& root, const util::WalkEntry& w) {
        const auto& [name, info, err] = w.entry;
        const std::string& rel = w.rel;
        if (err) throw util::PathError("stat", platform::joinPath(w.dir, name), err);
        if (Ignored(rel, patterns)) return false;
        if (info.kind == platform::PathInfo::Kind::Dir) return true;
        if (info.kind == platform::PathInfo::Kind::File) {
            if (rel != name) {
                nested.push_back(rel);
                return false;
            }
            // Names and contents go out as JSON text: neither is guessed at.
            util::checkUTF8Name(rel, "; Zelk stores code under text names (rename it or add it to ignore in zelk.yaml)");
            std::string content = util::readListedFile(root, name, info);
            if (auto note = util::nonTextNote(content))
                throw Error(rel + " is not UTF-8 text" + *note +
                            "; Zelk stores code as text (add it to ignore in zelk.yaml)");
            if (content.empty())
                throw Error(rel + " is empty; the API does not store empty files (remove it or add it to ignore)");
            total += rel.size() + content.size();
            files.push_back({rel, std::move(content)});
        }
        // links (on Windows any reparse point), devices, pipes and sockets are passed over
        return false;
    }
};

}  // namespace

std::vector<api::File> CollectFiles(const std::string& dir, const std::vector<std::string>& extra) {
    Walk w;
    w.patterns = defaultIgnorePatterns();
    w.patterns.insert(w.patterns.end(), extra.begin(), extra.end());
    auto fromFile = readIgnoreFile(dir);
    w.patterns.insert(w.patterns.end(), fromFile.begin(), fromFile.end());
    util::walkTree(dir, [&](const util::WalkEntry& e) { return w.entry(dir, e); });
    if (!w.nested.empty()) {
        std::sort(w.nested.begin(), w.nested.end());
        std::string joined;
        for (size_t i = 0; i < w.nested.size(); i++) joined += (i ? ", " : "") + w.nested[i];
        throw Error("faas projects hold a flat set of files; move these to the project root or add them to ignore: " + joined);
    }
    if (w.total > maxCodeBytes)
        throw Error("the code is " + std::to_string(w.total) + " bytes; the limit is " +
                    std::to_string(maxCodeBytes) + " bytes (names + contents)");
    std::sort(w.files.begin(), w.files.end(), [](const api::File& a, const api::File& b) { return a.name < b.name; });
    return std::move(w.files);
}

}  // namespace zelk::projectfile
