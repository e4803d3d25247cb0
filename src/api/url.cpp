/*
 * Escapes text for request addresses, decodes it again, and splits an absolute address into its
 * parts. One byte loop does the escaping for paths, segments and query components; its callers
 * differ in the characters they keep and in how a blank is written. The parser cuts off the
 * fragment, query and path before it reads user info, host and port, then checks the path with the
 * decoder and completes its escaping. Each call works on its arguments alone.
 */
#include "api/url.hpp"
#include "api/redact.hpp"

#include <cctype>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Works byte by byte, so a two-byte UTF-8 letter C3 A9 becomes "%C3%A9". No caller here keeps "%",
// so text escaped twice changes again: "%20" becomes "%2520".
template <class Keep>
std::string escapeWith(const std::string& s, Keep keep, bool spaceAsPlus = false) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (unreserved(c) || keep(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            // The unsigned type of c keeps both indexes within 0 to 15: "/" is 0x2F and gives "2",
            // then "F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void parseFail(const std::string& text, const std::string& why) {
    throw Error("parse " + util::quote(text) + ": " + why);
}

// Characters a host name may hold besides letters and digits (sub-delimiters and the like).
bool hostChar(unsigned char c) {
    // Bytes from 0x80 up pass, so a host name in UTF-8 is accepted as written.
    if (std::isalnum(c) || c >= 0x80) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
        case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
        case '[': case ']': case '%':
            return true;
        default:
            return false;
    }
}

}  // namespace

// "?" and "#" are escaped, so a path cannot run into a query or fragment: "a b/c?d" becomes
// "a%20b/c%3Fd".
std::string escapePath(const std::string& s) {
    return escapeWith(s, [](unsigned char c) {
        return c == '/' || c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' ||
               c == '=' || c == '@';
    });
}

// Besides "/", this also escapes "," and ";", which escapePath keeps: "a/b,c" becomes "a%2Fb%2Cc".
std::string PathEscape(const std::string& s) {
    return escapeWith(s, [](unsigned char c) {
        return c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    });
}

// Keeps no separators, so "&", "=" and "+" inside a value stay part of it: "a b+c" becomes
// "a+b%2Bc". Only unescape with plusAsSpace set turns that back.
std::string QueryEscape(const std::string& s) {
    return escapeWith(s, [](unsigned char) { return false; }, true);
}

std::optional<std::string> unescape(const std::string& s, bool plusAsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while
            // "%41" has size 3 and passes.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexVal(s[i + 1]), lo = hexVal(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// A key with no values adds nothing, while an empty value still adds "key=": a with 1 and 2, and b
// with an empty value, give "a=1&a=2&b=".
std::string encodeQuery(const std::map<std::string, std::vector<std::string>>& q) {
    std::string out;
    for (const auto& [k, vals] : q) {
        for (const auto& v : vals) {
            if (!out.empty()) out += '&';
            out += QueryEscape(k) + "=" + QueryEscape(v);
        }
    }
    return out;
}

// PathEscape leaves dots alone, so "." and ".." have to be caught here.
std::string segment(const std::string& value) {
    if (value.empty() || value == "." || value == "..")
        throw usageError(util::quote(value) + " is not a valid name or id");
    return PathEscape(value);
}

// `below` is appended as it stands; the caller escapes any variable part of it first, as
// VersionFiles does with segment.
std::string projectPath(const std::string& project, std::string_view below) {
    std::string p = "/projects/" + segment(project);
    p += below;
    return p;
}

// Joins the parts without escaping them, so they must already be in wire form.
std::string URL::String() const {
    std::string out = Scheme + "://";
    if (!UserInfo.empty()) out += UserInfo + "@";
    out += Host + Path;
    if (!RawQuery.empty()) out += "?" + RawQuery;
    if (!Fragment.empty()) out += "#" + Fragment;
    return out;
}

std::string redactPassword(const std::string& address) {
    auto sep = address.find("://");
    if (sep == std::string::npos) return address;
    size_t start = sep + 3;
    size_t end = address.find_first_of("/?#", start);
    if (end == std::string::npos) end = address.size();
    auto at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return address;
    auto colon = address.find(':', start);
    // A colon after the "@" belongs to the port, as in "u@h:80".
    if (colon == std::string::npos || colon > at) return address;
    return address.substr(0, colon + 1) + "xxxxx" + address.substr(at);
}

std::string URL::Hostname() const {
    // Colons inside the brackets are part of the address, so the cut is at "]": "[::1]:80" gives
    // "::1".
    if (!Host.empty() && Host[0] == '[') {
        auto end = Host.find(']');
        return Host.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    auto colon = Host.rfind(':');
    return colon == std::string::npos ? Host : Host.substr(0, colon);
}

URL parseURL(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) parseFail(text, "net/url: invalid control character in URL");
    URL u;
    auto sep = text.find("://");
    // An empty scheme is refused here too, so scheme[0] below is a real character.
    if (sep == std::string::npos || sep == 0) parseFail(text, "missing protocol scheme");
    std::string scheme = text.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        parseFail(text, "first path segment in URL cannot contain colon");
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            parseFail(text, "first path segment in URL cannot contain colon");
    u.Scheme = util::asciiLower(std::move(scheme));

    std::string rest = text.substr(sep + 3);
    // The fragment goes first because a "?" after "#" belongs to it: "h/p#a?b" has no query.
    if (auto h = rest.find('#'); h != std::string::npos) {
        u.Fragment = rest.substr(h + 1);
        rest.erase(h);
    }
    // The query goes before the path is sought, or the slash in "h?next=/x" would end the host too
    // late.
    if (auto q = rest.find('?'); q != std::string::npos) {
        u.RawQuery = rest.substr(q + 1);
        rest.erase(q);
    }
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);

    // The last "@" counts, so user info may hold one itself. It is removed before the port is
    // sought, since "u:p" has a colon of its own.
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        u.UserInfo = authority.substr(0, at);
        authority.erase(0, at + 1);
    }
    // Host and optional port.
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) parseFail(text, "missing ']' in host");
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') parseFail(text, "invalid port " + util::quote(after) + " after host");
            port = after.substr(1);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        port = authority.substr(colon + 1);
        // Without brackets only one colon may stand here, so a bare IPv6 address such as "::1" is
        // refused.
        for (char c : authority.substr(0, colon))
            if (c == ':') parseFail(text, "invalid port " + util::quote(authority.substr(colon)) + " after host");
    }
    // An empty port passes, and Host then keeps the trailing colon.
    for (unsigned char c : port)
        if (!std::isdigit(c))
            parseFail(text, "invalid port " + util::quote(":" + port) + " after host");
    for (unsigned char c : authority)
        if (!hostChar(c))
            parseFail(text, "invalid character " + util::quote(std::string(1, static_cast<char>(c))) +
                                " in host name");
    u.Host = authority;

    // Keep the path in escaped form; characters that may not stand in a path are escaped, and
    // malformed escapes are refused as any address parser does.
    if (path.find('%') != std::string::npos && !unescape(path)) {
        auto p = path.find('%');
        parseFail(text, "invalid URL escape " + util::quote(path.substr(p, 3)));
    }
    std::string escaped;
    for (size_t i = 0; i < path.size(); i++) {
        // The check above ensures two hex digits follow. Copying the escape whole keeps "%2F" from
        // becoming "%252F", while "/a b" still becomes "/a%20b".
        if (path[i] == '%') {
            escaped += path.substr(i, 3);
            i += 2;
        } else {
            escaped += escapePath(std::string(1, path[i]));
        }
    }
    u.Path = escaped;
    return u;
}

}  // namespace zelk::api
