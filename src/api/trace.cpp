/*
 * Writes HTTP exchanges as marked lines to a debug stream, "> " for what is sent and "< " for what
 * comes back, and hides credentials on the way. A body passes two gates: the request path decides
 * whether it is shown at all, then its JSON members are checked by name, with extra names for some
 * answers. Headers are masked by their own name. Lines end up in one small writer that absorbs
 * stream failures, and the lists and patterns are built on first use and shared afterwards.
 */
#include "api/trace.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <set>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "api/json_parse.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

const std::set<std::string>& sensitiveSet() {
    // Both calls return the same static vector, so the two iterators belong to one container.
    static const std::set<std::string> s(sensitiveKeys().begin(), sensitiveKeys().end());
    return s;
}

// Builds a redacted copy and leaves the input alone. A sensitive member is replaced whole,
// whatever its type, so {"env": {"A": 1}} becomes {"env": "[redacted]"} and its inside is not
// visited. Names are compared exactly, case included.
nlohmann::json redactValue(const nlohmann::json& v, const std::vector<std::string>& extra) {
    if (v.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (sensitiveSet().count(it.key()) || std::find(extra.begin(), extra.end(), it.key()) != extra.end())
                out[it.key()] = "[redacted]";
            else
                out[it.key()] = redactValue(it.value(), extra);
        }
        return out;
    }
    if (v.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v) out.push_back(redactValue(e, extra));
        return out;
    }
    return v;
}

void line(std::ostream& w, const std::string& text) {
    w << text << '\n';
    w.flush();
    // Clearing the error bits lets the next line be tried; a stream left in a failed state would
    // ignore later output.
    if (!w) w.clear();  // a failing debug writer never fails the request
}

void traceBody(std::ostream& w, const char* mark, const std::string& body, const std::string& path,
               const std::vector<std::string>& extra = {}) {
    if (body.empty()) return;
    // Decided from the path before the body is parsed, so a secret body shows only its size,
    // whether or not it is JSON.
    if (secretBody(path)) {
        line(w, std::string(mark) + " [redacted: " + std::to_string(body.size()) + " bytes]");
        return;
    }
    line(w, std::string(mark) + " " + RedactJSON(body, extra));
}

}  // namespace

const std::vector<std::string>& sensitiveKeys() {
    static const std::vector<std::string> keys = {
        "password", "password_confirmation", "token", "plain_token", "two_factor_code",
        "privateKey", "private_key", "secret_env_vars", "kubeconfig", "client_secret",
        "access_key", "secret_key", "credentials", "values", "env", "webhook_url", "bot_token",
        "headers", "access_token", "refresh_token", "webhook_secret", "admin_token",
        "access_key_id", "secret_access_key", "export_headers", "redis_password",
        "registry_password", "external_password", "secrets", "git_token", "ssh_private_key",
        "passphrase", "link_token", "env_vars",
        // A command's standard input and a file's content: what a user pipes in is theirs.
        "stdin_base64", "content_base64",
    };
    return keys;
}

// Raises the first letter and each letter after a hyphen and lowers the others: "x-API-key" gives
// "X-Api-Key". A space or a non-ASCII byte returns the name untouched, dropping changes already
// made in the copy.
std::string canonicalHeaderKey(const std::string& name) {
    std::string out = name;
    bool upper = true;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == ' ' || u >= 0x80) return name;  // not a token: left as it is
        c = upper ? util::asciiUpper(c) : util::asciiLower(c);
        upper = c == '-';
    }
    return out;
}

std::string redactAuth(const std::string& value) {
    // Only the word before the first space is shown. A leading space leaves no such word, so the
    // whole value is hidden.
    auto sp = value.find(' ');
    if (sp == std::string::npos || sp == 0) return "[redacted]";
    return value.substr(0, sp) + " [redacted]";
}

std::string RedactJSON(const std::string& body, const std::vector<std::string>& extra) {
    std::string text = body;
    try {
        auto v = parseJSON<nlohmann::json>(body);
        text = util::encodeJSON(redactValue(v, extra), {.numbersAsDoubles = true, .repair = true});
    } catch (const std::exception&) {
        text = body;
    }
    // The size is that of the text before the cut, which for JSON is the re-encoded text and not
    // the received body: 5000 bytes show as the first 4096 and "(5000 bytes)".
    if (text.size() > 4096)
        text = text.substr(0, 4096) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
    return text;
}

// The patterns are open at the start and fixed at the end, so a prefix before "/projects" does not
// matter but a longer path does: "/projects/p1/secrets/A/value" matches, "/projects/p1/secrets"
// does not. They are held by pointer because an RE2 object cannot be copied.
bool secretBody(const std::string& path) {
    static const std::vector<std::unique_ptr<RE2>> patterns = [] {
        std::vector<std::unique_ptr<RE2>> v;
        for (const char* p : {
                 "/projects/[^/]+/secrets/[^/]+(/value)?$",
                 "/projects/[^/]+/environments/[^/]+/secrets/[^/]+$",
                 "/bindings/[^/]+/credentials$",
                 "/models/hub-token$",
                 "/workflows/app/signing-key$",
                 "/observability/alert-channels(/[^/]+)?$",
                 "/sandboxes/[^/]+/terminal$",
                 "/sandboxes/[^/]+/exec/ws$",
                 "/projects/[^/]+/deployments/[^/]+/exec$",
                 "/knative-regions/[^/]+/kubeconfig$",
             })
            v.push_back(std::make_unique<RE2>(p));
        return v;
    }();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const auto& re) { return RE2::PartialMatch(path, *re); });
}

std::vector<std::string> answerSecretKeys(const std::string& method, const std::string& path) {
    static const RE2 newKey("/api-consumers/[^/]+/keys$");
    static const RE2 rotatedKey("/api-keys/[^/]+/rotate$");
    // The method counts too: a GET on the same path gets no extra names, so its "key" members stay
    // readable.
    if (method == "POST" && (RE2::PartialMatch(path, newKey) || RE2::PartialMatch(path, rotatedKey)))
        return {"key"};
    return {};
}

void traceHeaders(std::ostream& w, const char* mark, const Headers& h) {
    for (const auto& [name, values] : h) {
        std::string joined;
        for (size_t i = 0; i < values.size(); i++) {
            if (i) joined += ", ";
            joined += values[i];
        }
        std::string lower = util::asciiLower(name);
        // Masking works on the joined text, so two values "Bearer a" and "Bearer b" show as one
        // "Bearer [redacted]".
        if (lower == "authorization") joined = redactAuth(joined);
        else if (lower == "cookie" || lower == "set-cookie") joined = "[redacted]";
        line(w, std::string(mark) + " " + name + ": " + joined);
    }
}

void traceRequest(std::ostream& w, const std::string& method, const std::string& url,
                  const Headers& h, const std::string& body, const std::string& path) {
    line(w, "> " + method + " " + url);
    traceHeaders(w, ">", h);
    traceBody(w, ">", body, path);
}

void traceResponse(std::ostream& w, const std::string& status, Duration elapsed, const Headers& h,
                   const std::string& body, const std::string& method, const std::string& path) {
    line(w, "< " + status + " (" + roundedMillis(elapsed) + ")");
    traceHeaders(w, "<", h);
    // The extra names apply to the answer alone; the request body is traced without them.
    traceBody(w, "<", body, path, answerSecretKeys(method, path));
}

void traceError(std::ostream& w, Duration elapsed, const std::string& cause) {
    line(w, "< error after " + roundedMillis(elapsed) + ": " + cause);
}

std::string roundedMillis(Duration d) {
    using namespace std::chrono;
    auto ns = d.count();
    const int64_t m = 1000000;
    // Rounds halves away from zero. 1500000 ns plus 500000, divided by 1000000, is 2, so 2 ms; a
    // negative duration is negated first and gives -2 ms, since integer division cuts towards
    // zero.
    int64_t r = ns >= 0 ? (ns + m / 2) / m * m : -((-ns + m / 2) / m * m);
    return util::formatDuration(Duration(r));
}

}  // namespace zelk::api
