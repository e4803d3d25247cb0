// Web addresses as the API client needs them: the parsed base address, percent-escaping of
// paths, path segments and query components, and the one segment escaper every operation uses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::api {

// A parsed absolute address. Path and RawQuery hold the escaped (wire) form.
struct URL {
    std::string Scheme;    // lower case
    std::string UserInfo;  // "user:pass" or empty
    std::string Host;      // host name or [IPv6], with ":port" when given
    std::string Path;      // escaped, "" or beginning with "/"
    std::string RawQuery;  // without "?"
    std::string Fragment;

    // The address written out: scheme://[userinfo@]host/path[?query][#fragment].
    std::string String() const;
    // Host name without port and brackets.
    std::string Hostname() const;
};

// Parses an absolute address; throws zelk::Error with texts such as
// `parse "https://a b": invalid character " " in host name`.
URL parseURL(const std::string& text);

// Percent-escaping as the web's address rules require (upper-case hex digits).
std::string escapePath(const std::string& s);          // keeps "/" and the path's sub-delimiters
std::string PathEscape(const std::string& s);          // one segment: "/" and "?" escaped too
std::string QueryEscape(const std::string& s);         // a query component, blank as "+"
// Decodes %XX escapes; nullopt when an escape is malformed. With plusAsSpace "+" reads as blank.
std::optional<std::string> unescape(const std::string& s, bool plusAsSpace = false);

// Form encoding of query values: keys in sorted order, each value as key=value, joined by "&".
std::string encodeQuery(const std::map<std::string, std::vector<std::string>>& q);

// The one way a value from a user or a server becomes part of a request path: escaped as one
// segment. An empty value, "." and ".." would address another resource, so they are refused
// with a usage error.
std::string segment(const std::string& value);

// The path of a project, or of something below it: projectPath(id, "/versions").
std::string projectPath(const std::string& project, std::string_view below = {});

}  // namespace zelk::api
