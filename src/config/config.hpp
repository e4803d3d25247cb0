// The contexts file: the saved logins (API address and token per named context), which one is
// current, and the consent to the release-feed check. The only state zelk keeps between runs.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelk::config {

using TimePoint = std::chrono::system_clock::time_point;

// One saved login. Never print or log Token.
struct Context {
    std::string APIURL;
    std::string Token;
    // Server id of a token that `login` created from a password; empty for a supplied token.
    std::string TokenID;
    std::optional<TimePoint> TokenExpiresAt;
    std::string User;

    // True when the token has an expiry and `now` is not before it (the instant itself counts).
    bool TokenExpired(TimePoint now) const;
};

// The settings of one command run, never stored.
struct Resolved {
    std::string Name;    // the chosen context name, may be empty
    std::string APIURL;  // effective address
    std::string Token;   // effective token
    bool FromEnv = false;  // ZELK_API_URL or ZELK_TOKEN supplied a value
    std::optional<config::Context> Context;  // the saved context Name refers to

    // The saved context when this run uses the password-login token that `login` saved for it
    // (same token, same address, token id known), so it may be revoked or reported.
    std::optional<config::Context> LoginToken() const;
};

struct File {
    std::string CurrentContext;
    std::map<std::string, Context> Contexts;  // std::map: names sorted by bytes
    bool UpdateCheck = false;
    // Where the file lives; not part of the document. Empty: Path() on save.
    std::string path;

    // Writes the whole file: a temporary file beside it (mode 0600), then a rename over it. On
    // any failure the old file stays as it was and the temporary file is removed.
    void Save();
    const std::string& FilePath() const { return path; }
    std::vector<std::string> Names() const;
    // Stores the context under name (replacing one of that name) and makes it current.
    void Set(const std::string& name, const Context& ctx);
    // Deletes the context; when it was current, the first remaining name becomes current.
    void Remove(const std::string& name);
    void Use(const std::string& name);
    // Picks the context (argument, then ZELK_CONTEXT, then current_context) and applies the
    // ZELK_API_URL and ZELK_TOKEN overrides.
    Resolved Resolve(const std::string& contextName) const;
};

// $ZELK_CONFIG, else config.yaml in the zelk folder of the user configuration directory.
std::string Path();
File Load();
// A missing file reads as an empty File.
File LoadFrom(const std::string& path);

// The document text of a File (keys in fixed order, four blanks of indentation) and back.
std::string Encode(const File& f);
// Throws with a message that never contains a stored value.
void Decode(const std::string& text, File& f);

// RFC 3339 text of an instant in UTC with as many fractional digits as needed
// ("2026-11-20T13:00:00.5Z").
std::string formatTimestamp(TimePoint t);
// Accepts RFC 3339 with optional fraction, 't' or a blank as separator, and a missing zone
// (UTC), as well as a bare date. Returns none when the text is not such a time.
std::optional<TimePoint> parseTimestamp(const std::string& text);

}  // namespace zelk::config
