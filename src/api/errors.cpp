/*
 * Builds the client's error objects and answers questions about them. A failed response enters
 * through parseAPIError, which reads its JSON body with ErrorBody and makes an APIError whose
 * display text is composed once, in the constructor. Bodies of an unexpected shape fall back to a
 * shortened copy of the raw text. The remaining error types put together their own messages from
 * the values they keep. The predicates search an exception's chain for a given type, so they also
 * work when the error was wrapped by another.
 */
#include "util/text.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::api {

// Gives the standard HTTP reason phrase, or an empty text for a status not in the table.
// APIError::text uses it only when the server sent no message, so an unlisted status then shows as
// the bare number.
std::string statusText(int s) {
    switch (s) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity Too Large";
        case 414: return "Request URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Requested Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

// Composes the display text. POST /projects with status 422, message "Invalid", code "bad" and one
// error "too long" on "name" gives "POST /projects: 422 Invalid (bad)", then a second line "
// name: too long".
std::string APIError::text(int status, const std::string& method, const std::string& path,
                           const std::string& message, const std::string& code,
                           const std::map<std::string, std::vector<std::string>>& errors) {
    // The server's texts stay on their lines: the line breaks here are the only ones. A long
    // message is made visible in place, not in a copy of its own first.
    std::string out = method + " " + path + ": " + std::to_string(status) + " ";
    // Room for the whole text at once: growing past a long message would hold it twice.
    size_t size = out.size() + message.size() + (code.empty() ? 0 : code.size() + 3) + 32;
    // The 5 counts the line break, two spaces, colon and space around each entry, as the 3 above
    // counts " (" and ")". The 32 spare bytes cover the status phrase used when the message is
    // empty; the longest one above has 31.
    for (const auto& [field, msgs] : errors)
        for (const auto& m : msgs) size += field.size() + m.size() + 5;
    out.reserve(size);
    if (message.empty()) out += statusText(status);
    else util::appendVisible(out, message);
    if (!code.empty()) {
        out += " (";
        util::appendVisible(out, code);
        out += ")";
    }
    for (const auto& [field, msgs] : errors) {  // std::map: byte order of field names
        for (const auto& m : msgs) {
            out += "\n  ";
            util::appendVisible(out, field);
            out += ": ";
            util::appendVisible(out, m);
        }
    }
    return out;
}

// The parameters are moved from before the text is made, so the text reads the members, and Method
// comes from the base class, which is set up first. Members are initialized in the order they are
// declared: text_ has to be declared after those it reads. Holding it by shared pointer lets
// copies of the exception share one string.
APIError::APIError(int status, std::string method, std::string path, std::string message,
                   std::string code, std::map<std::string, std::vector<std::string>> errors,
                   std::vector<std::string> permissions, std::string body, std::string data)
    : RequestError(std::string(), std::move(method)),
      StatusCode(status),
      Path(std::move(path)),
      Message(std::move(message)),
      Code(std::move(code)),
      Errors(std::move(errors)),
      Permissions(std::move(permissions)),
      Body(std::move(body)),
      Data(std::move(data)),
      text_(std::make_shared<const std::string>(text(StatusCode, Method, Path, Message, Code, Errors))) {}

namespace {

bool isStringOrNull(const Json& v) { return v.is_string() || v.is_null(); }

// Reads a list of texts (null elements read as empty), taking them out of `v`; false for any
// other shape.
bool readStrings(Json& v, std::vector<std::string>& out) {
    // Null counts as an empty list and succeeds.
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (auto& e : v) {
        // A failure midway leaves `out` partly filled and earlier elements already moved out of
        // `v`, so callers must discard both when this returns false.
        if (!isStringOrNull(e)) return false;
        out.push_back(e.is_string() ? std::move(e.get_ref<std::string&>()) : "");
    }
    return true;
}

// `errors` when it is an object whose members are lists of texts; nothing for any other shape.
std::map<std::string, std::vector<std::string>> fieldErrors(std::string_view raw) {
    std::map<std::string, std::vector<std::string>> errors;
    // Looks at the first byte to skip the parse for anything but an object; an empty view means
    // there is no such member.
    if (raw.empty() || raw[0] != '{') return errors;
    Json doc;
    try {
        doc = parseJSON<Json>(raw);
    } catch (const std::exception&) {
        // Field errors are an extra: if they can't be parsed, the error is still reported with its
        // message and code.
        return errors;
    }
    for (auto& [field, msgs] : doc.items()) {
        std::vector<std::string> list;
        // One bad member drops them all: {"name":["too long"],"size":5} yields an empty map, not
        // just "name". A null member is kept with an empty list, which adds no line to the text.
        if (!readStrings(msgs, list)) return {};
        errors[field] = std::move(list);
    }
    return errors;
}

}  // namespace

// Splits the body into raw, undecoded pieces, one for each name in the list. A Member value is
// used directly as the index into raw_, so the names and the enum must be changed together.
ErrorBody::ErrorBody(std::string_view body) {
    // In the order of Member.
    static const std::vector<std::string> members = {"message",     "error", "reason", "status",
                                                      "permissions", "code",  "errors", "data"};
    Json doc;
    try {
        doc = parseJSONMembers(body, {}, members, &raw_);
    } catch (const std::exception&) {
        // Refills raw_ with one empty view per member, so that lookups by Member stay in range
        // after a failed parse. The kind is left at its initial value.
        raw_.assign(members.size(), std::string_view());
        return;
    }
    kind = doc.is_object() ? kObject : doc.is_null() ? kNull : kOther;
}

bool ErrorBody::text(Member m, std::string& out) const { return readRawText(raw_[m], out); }

// Works in two tiers. An unreadable message, error or permissions makes the whole body count as
// plain text, while an unreadable code, errors or data costs only that part. A body of null is
// valid and gives an error with just the status.
APIError parseAPIError(int status, const std::string& method, const std::string& path, std::string body) {
    const ErrorBody doc(body);
    std::string message, error;
    std::vector<std::string> permissions;
    bool ok = doc.kind == ErrorBody::kNull;
    if (doc.kind == ErrorBody::kObject) {
        try {
            ok = doc.text(ErrorBody::kMessage, message) && doc.text(ErrorBody::kError, error);
            if (std::string_view p = doc.raw(ErrorBody::kPermissions); ok && !p.empty()) {
                // Only a list is worth parsing. Json(true) stands for any other shape, because
                // readStrings is sure to refuse it, which sends the body down the plain text
                // route.
                Json list = p[0] == '[' ? parseJSON<Json>(p) : p == "null" ? Json() : Json(true);
                ok = readStrings(list, permissions);
            }
        } catch (const std::exception&) {
            ok = false;  // a list of permissions nested too deep
        }
    }
    if (!ok) {
        std::string_view trimmed = util::trimSpace(body);
        // Keeps the first 300 bytes; a body of 1000 bytes becomes those 300 and an ellipsis.
        std::string text(trimmed.substr(0, 300));
        if (trimmed.size() > 300) text += "\u2026";
        // Markup, such as a proxy's HTML error page, is not shown as the message. With the message
        // empty, a 502 reads "502 Bad Gateway", and the shortened page remains available in Body.
        std::string shown = (!text.empty() && text[0] == '<') ? "" : text;
        return APIError(status, method, path, shown, "", {}, {}, text, "");
    }
    if (doc.kind == ErrorBody::kNull) return APIError(status, method, path);
    // "message" wins over "error": {"error":"no access"} shows "no access", but a message that is
    // not empty hides it.
    if (message.empty()) message = std::move(error);
    std::string code;
    doc.text(ErrorBody::kCode, code);
    std::map<std::string, std::vector<std::string>> errors = fieldErrors(doc.raw(ErrorBody::kErrors));
    std::string data;
    // Data is kept as JSON text for later reading, not decoded here; null counts as absent.
    if (std::string_view d = doc.raw(ErrorBody::kData); !d.empty() && d != "null")
        data = util::validUTF8(d) ? std::string(d) : util::toValidUTF8(d);
    // The raw members are string views, so the body has to stay intact until the last of them has
    // been copied out, just above. Swapping with an empty string then frees its memory, which
    // clear() need not do, before the error composes its text.
    std::string().swap(body);
    return APIError(status, method, path, std::move(message), std::move(code), std::move(errors),
                    std::move(permissions), "", std::move(data));
}

// A cancellation anywhere in the chain wins over a transport error, so a request the caller
// stopped is not tried again. An error without a TransportError, such as a plain API answer, is
// not retryable here.
bool retryableNetErr(const std::exception& e) {
    return find_in_chain<TransportError>(e) != nullptr && find_in_chain<CanceledError>(e) == nullptr;
}

// Pass also405 where a server lacking the endpoint may still know the path under another method
// and so answer 405 instead of 404.
bool isMissingEndpoint(const std::exception& e, bool also405) {
    auto a = firstAPIError(e);
    return a && (a->StatusCode == 404 || (also405 && a->StatusCode == 405));
}

// Always throws. Call it inside a catch block: the exception being handled is nested into the new
// one, and firstAPIError can still find it there. Outside a handler there is no cause to nest.
void unsupportedError() { std::throw_with_nested(SentinelError(ErrNotSupported)); }

static std::string failedText(const std::string& what, const std::string& ref,
                              const std::string& status, const std::string& message) {
    // Prefers the message, then the status, then a fixed phrase: with no message and status
    // "error", the text ends in "failed: error". The mixed operands make the result a temporary
    // copy, which the const reference keeps alive.
    const std::string& reason =
        !message.empty() ? message : (!status.empty() ? status : std::string("no reason given"));
    return util::visible(what + " " + ref + " failed: " + (reason.empty() ? "no reason given" : reason));
}

// The base class is initialized before the members, so the text is built while the parameters
// still hold their values; TimeoutError below relies on the same order.
FailedError::FailedError(std::string what, std::string ref, std::string status, std::string message)
    : Error(failedText(what, ref, status, message)), What(std::move(what)), Ref(std::move(ref)),
      Status(std::move(status)), Message(std::move(message)) {}

static std::string timeoutText(const std::string& what, Duration timeout, const std::string& last) {
    std::string out = "timed out after " + util::formatDuration(timeout) + " waiting for " + what;
    // The last status is optional; "building" would add " (last status: building)".
    if (!last.empty()) out += " (last status: " + last + ")";
    return util::visible(out);
}

TimeoutError::TimeoutError(std::string what, Duration timeout, std::string last)
    : Error(timeoutText(what, timeout, last)), What(std::move(what)), Timeout(timeout),
      Last(std::move(last)) {}

// Takes its own copy of the domain's JSON, so the error stays valid after the caller's object is
// gone, and copies of the error share it.
DomainVerifyError::DomainVerifyError(const std::string& domainName, const Json& domain,
                                     std::string message)
    : Error("domain " + domainName + " is not verified: " + message),
      Domain(std::make_shared<const Json>(domain)), Message(std::move(message)) {}

GatewayDomainError::GatewayDomainError(const Json& gateway, std::string message)
    : Error("domain not verified: " + message), Gateway(std::make_shared<const Json>(gateway)),
      Message(std::move(message)) {}

// A count of 3 reads "3 blocking issue(s)"; zero or less reads "blocking issues" without a number,
// while Blocking keeps the value as given.
PlanBlockedError::PlanBlockedError(int blocking)
    : Error("the import plan has " +
            (blocking > 0 ? std::to_string(blocking) + " blocking issue(s)"
                          : std::string("blocking issues")) +
            "; fix them (region mapping, renames, runtimes) and plan again"),
      Blocking(blocking) {}

// Null when the chain holds no APIError; the predicates here test for that before they read the
// status.
const APIError* firstAPIError(const std::exception& e) { return find_in_chain<APIError>(e); }

bool IsNotFound(const std::exception& e) {
    auto a = firstAPIError(e);
    return a && a->StatusCode == 404;
}

// Covers both 401 and 403, so true can mean a missing login as well as a refused permission; check
// StatusCode to tell them apart.
bool IsUnauthorized(const std::exception& e) {
    auto a = firstAPIError(e);
    return a && (a->StatusCode == 401 || a->StatusCode == 403);
}

}  // namespace zelk::api
