// Finding, loading and saving the contexts file, and choosing the context of a run.
#include "config/config.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/replacing_file.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::config {

namespace {

std::string parentDir(const std::string& path) {
    std::string dir = platform::utf8Text(platform::utf8Path(path).parent_path());
    return dir.empty() ? "." : dir;
}

// A contexts file holds a few hundred bytes per context; more than this is not one.
constexpr int64_t kMaxFileSize = 4LL << 20;

// Reads the whole file. Returns false when it does not exist.
bool readFile(const std::string& path, std::string& out) {
    try {
        out = util::withoutByteOrderMark(platform::readRegularFile(path, kMaxFileSize));
    } catch (const util::PathError& e) {
        if (e.op == "open" && e.err == ENOENT) return false;
        throw;
    }
    return true;
}

}  // namespace

bool Context::TokenExpired(TimePoint now) const { return TokenExpiresAt && now >= *TokenExpiresAt; }

std::optional<Context> Resolved::LoginToken() const {
    if (!Context || Context->TokenID.empty()) return std::nullopt;
    if (Token != Context->Token || APIURL != Context->APIURL) return std::nullopt;
    return Context;
}

std::string Path() {
    if (std::string p = platform::getEnv("ZELK_CONFIG"); !p.empty()) return platform::givenPath(p);
    std::string dir;
    try {
        dir = platform::userConfigDir();
    } catch (const std::exception&) {
        rethrow_wrapped("locate the config directory");
    }
    return platform::joinPath(platform::joinPath(dir, "zelk"), "config.yaml");
}

File Load() { return LoadFrom(Path()); }

File LoadFrom(const std::string& path) {
    File f;
    f.path = path;
    std::string body;
    bool exists;
    try {
        exists = readFile(path, body);
    } catch (const std::exception&) {
        rethrow_wrapped("read " + path);
    }
    if (!exists) return f;
    try {
        Decode(body, f);
    } catch (const std::exception&) {
        rethrow_wrapped("parse " + path);
    }
    f.path = path;
    return f;
}

void File::Save() {
    if (path.empty()) path = Path();
    std::string dir = parentDir(path);
    try {
        util::makeDirs(dir, 0700);
    } catch (const std::exception&) {
        rethrow_wrapped("create " + dir);
    }
    std::string text = Encode(*this);

    // The temporary file is a new file of a unique name, never an existing name or a link
    // someone placed there, readable by its owner alone and on the disk before the rename; the
    // old file is untouched until the rename, and a failed save leaves no copy behind.
    try {
        util::ReplacingFile out(path, {.ownerOnly = true, .sync = true, .tempSuffix = ".tmp-", .stop = {}});
        out.stream() << text;
        out.commit();
    } catch (const std::exception& e) {
        auto* pathError = dynamic_cast<const util::PathError*>(&e);
        rethrow_wrapped("write " + path + (pathError && pathError->op == "rename" ? "" : ".tmp"));
    }
}

std::vector<std::string> File::Names() const {
    std::vector<std::string> names;
    names.reserve(Contexts.size());
    for (const auto& [name, _] : Contexts) names.push_back(name);
    return names;
}

void File::Set(const std::string& name, const Context& ctx) {
    Contexts[name] = ctx;
    CurrentContext = name;
}

void File::Remove(const std::string& name) {
    auto it = Contexts.find(name);
    if (it == Contexts.end()) throw Error("context " + util::quote(name) + " does not exist");
    Contexts.erase(it);
    if (CurrentContext == name) CurrentContext = Contexts.empty() ? "" : Contexts.begin()->first;
}

void File::Use(const std::string& name) {
    if (!Contexts.count(name)) {
        std::string known;
        for (const auto& n : Names()) known += (known.empty() ? "" : ", ") + n;
        throw Error("context " + util::quote(name) + " does not exist (known: " + known + ")");
    }
    CurrentContext = name;
}

Resolved File::Resolve(const std::string& contextName) const {
    Resolved r;
    r.Name = contextName;
    if (r.Name.empty()) r.Name = util::envText("ZELK_CONTEXT");
    if (r.Name.empty()) r.Name = CurrentContext;

    std::string envURL = util::envText("ZELK_API_URL");
    std::string envToken = util::envText("ZELK_TOKEN");
    if (!r.Name.empty()) {
        auto it = Contexts.find(r.Name);
        if (it != Contexts.end()) {
            r.Context = it->second;
            r.APIURL = it->second.APIURL;
            r.Token = it->second.Token;
        } else if (envURL.empty()) {
            throw Error("context " + util::quote(r.Name) +
                        " does not exist; run `zelk login` or `zelk context ls`");
        }
    }
    if (!envURL.empty()) {
        r.APIURL = envURL;
        r.FromEnv = true;
    }
    if (!envToken.empty()) {
        r.Token = envToken;
        r.FromEnv = true;
    }
    return r;
}

}  // namespace zelk::config
