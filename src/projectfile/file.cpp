#include "projectfile/file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/utf8_paths.hpp"
#include "util/casefold.hpp"
#include "util/errors.hpp"
#include "platform/files.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::projectfile {

namespace {

// Far more than any project file needs.
constexpr int64_t kMaxFileSize = 4LL << 20;

bool isFileNotDir(const std::filesystem::path& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);  // follows links
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

}  // namespace

std::string Find(const std::string& dir) {
    namespace fs = std::filesystem;
    const std::string given = dir.empty() ? "." : dir;
    // A folder that is not there must not send the search up into a project around it.
    std::error_code ec;
    const fs::file_status st = fs::status(platform::utf8Path(given), ec);
    if (st.type() == fs::file_type::not_found) throw Error("the directory " + given + " does not exist");
    if (ec) throw Error("stat " + given + ": " + ec.message());
    if (!fs::is_directory(st)) throw Error(given + " is not a directory");
    fs::path cur = fs::absolute(platform::utf8Path(given), ec);
    if (ec) throw Error("abs " + given + ": " + ec.message());
    cur = cur.lexically_normal();
    if (!cur.has_filename()) cur = cur.parent_path();  // a trailing separator
    while (true) {
        for (const char* name : {"zelk.yaml", "zelk.yml"}) {
            const fs::path candidate = cur / platform::utf8Path(name);
            if (isFileNotDir(candidate)) return platform::utf8Text(candidate);
        }
        fs::path parent = cur.parent_path();
        if (parent.empty() || parent == cur) break;
        cur = std::move(parent);
    }
    throw SentinelError(ErrNoProjectFile);
}

File Load(const std::string& path) {
    // Only a regular file, and far more than any project file needs: a named pipe or a link
    // to a device must not hang the program or fill its memory.
    std::string data = util::withoutByteOrderMark(platform::readRegularFile(path, kMaxFileSize));
    File f;
    try {
        f = Parse(data);
    } catch (const std::exception&) {
        rethrow_wrapped(path);
    }
    f.path_ = path;
    return f;
}

std::string File::Dir() const {
    auto parent = platform::utf8Path(path_).parent_path();
    if (parent.empty()) return ".";
    std::string d = util::withoutTrailingSeparator(platform::utf8Text(parent.lexically_normal()));
    return d.empty() ? "." : d;
}

std::string File::Primary() const {
    if (!Region.empty()) return Region;
    if (Global && !Global->Regions.empty()) return Global->Regions[0];
    return "";
}

std::string File::TriggerType() const {
    if (Triggers && !Triggers->empty()) {
        std::vector<const TriggerEntry*> enabled;
        for (const auto& e : *Triggers)
            if (!e.Enabled || *e.Enabled) enabled.push_back(&e);
        for (const auto* e : enabled)
            if (e->Type == "http" || e->Type == "workflow") return "http";
        if (enabled.size() == 1 && enabled[0]->Type == "schedule") return "schedule";
        if (!enabled.empty()) return "queue";
        return "http";
    }
    if (Trigger && !Trigger->Type.empty()) return Trigger->Type;
    return "http";
}

// ---- names ----

std::string Slug(const std::string& name) {
    const std::string_view trimmed = util::trimSpace(name);
    std::string slug;
    auto dash = [&] {
        if (!slug.empty() && slug.back() != '-') slug += '-';
    };
    auto add = [&](int32_t r) {
        if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) {
            slug += static_cast<char>(r);
        } else if (r == '@') {
            dash();
            slug += "at-";
        } else {
            dash();
        }
    };
    for (size_t i = 0; i < trimmed.size();) {
        size_t len = 0;
        int32_t r = util::decodeRune(trimmed, i, len);
        i += len;
        // A slug takes the full lower case, where capital I with dot above becomes two runes,
        // i and a combining dot above (a dash here). Past that, only the Kelvin sign lower-cases
        // to a letter a to z, which the case table covers.
        if (r == 0x130) {
            add('i');
            add(0x307);
        } else {
            add(util::lowerRune(r));
        }
    }
    size_t b = slug.find_first_not_of('-');
    if (b == std::string::npos) return "";
    size_t e = slug.find_last_not_of('-');
    return slug.substr(b, e - b + 1);
}

void ValidateName(const std::string& name) {
    if (util::isBlank(name)) throw Error("name is required");
    std::string slug = Slug(name);
    // ^[a-z]([-a-z0-9]*[a-z0-9])?$ on a slug, which only holds [-a-z0-9] without edge dashes.
    if (slug.empty() || !(slug[0] >= 'a' && slug[0] <= 'z'))
        throw Error("name " + util::quote(name) + " gives the slug " + util::quote(slug) +
                    "; it must start with a letter and contain letters, digits and dashes");
    if (slug.size() >= 45)
        throw Error("name " + util::quote(name) + " gives a slug of " + std::to_string(slug.size()) +
                    " characters; the limit is 44");
}

// ---- plain values ----

Value plainValue(const Value& v) {
    if (v.is_object()) return plainMap(v);
    if (v.is_array()) {
        Value out = Value::array();
        for (const auto& e : v) out.push_back(plainValue(e));
        return out;
    }
    return v;
}

Value plainMap(const Value& m) {
    Value out = Value::object();
    if (!m.is_object()) return out;
    for (auto it = m.begin(); it != m.end(); ++it) out[it.key()] = plainValue(it.value());
    return out;
}

}  // namespace zelk::projectfile
