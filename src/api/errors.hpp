// Errors of the API client and of waits: error answers, transport failures, lookups that
// matched nothing, failed background operations and waits that ran out.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

struct Version;
struct Deployment;

// What the server did with a request sent at most once, as far as its answers tell. Every hop of
// the request adds what it learnt, and the request's error carries the verdict through every
// layer that wraps it.
enum class Carried {
    No,     // nothing went out whole, or the answer says nothing was done: a 307 or 308 (the next
            // hop is the request), 429, 503, any other error status; also every request that may
            // be sent again, which is not judged
    Maybe,  // it went out whole and no status came back (the answer lost, or a stop); a gateway's
            // 502 or 504; a 301 or 302 to a POST, which servers send for "done, see there" and
            // for a moved path alike
    Yes,    // a 2xx status arrived, or a 303 (done, see there), and what followed was lost
};

// The error of one request, with what the server did with it.
class RequestError : public Error {
public:
    std::string Method;
    Carried Did = Carried::No;

protected:
    RequestError(const std::string& text, std::string method) : Error(text), Method(std::move(method)) {}
};

// An answer with a status outside 200..299.
class APIError : public RequestError {
public:
    int StatusCode = 0;
    std::string Path;
    std::string Message;
    std::string Code;
    std::map<std::string, std::vector<std::string>> Errors;
    std::vector<std::string> Permissions;
    std::string Body;
    std::string Data;  // raw JSON of the `data` member, empty when missing or null

    APIError(int status, std::string method, std::string path, std::string message = "",
             std::string code = "", std::map<std::string, std::vector<std::string>> errors = {},
             std::vector<std::string> permissions = {}, std::string body = "",
             std::string data = "");
    static std::string text(int status, const std::string& method, const std::string& path,
                            const std::string& message, const std::string& code,
                            const std::map<std::string, std::vector<std::string>>& errors);
    // The text is held here once, shared by copies of the error: the base would copy it again,
    // and a server's message can run to megabytes.
    const char* what() const noexcept override { return text_->c_str(); }

private:
    std::shared_ptr<const std::string> text_;
};

// Standard reason phrase of an HTTP status ("Not Found"); empty for unknown ones.
std::string statusText(int status);

// A request that got no answer. Thrown nested around its cause (which stays reachable).
class NetworkError : public RequestError {
public:
    std::string URL;
    std::string Cause;
    NetworkError(std::string method, std::string url, std::string cause)
        : RequestError(method + " " + url + ": " + cause, method), URL(std::move(url)),
          Cause(std::move(cause)) {}
};

// An answer that broke off while it was read: "read METHOD PATH: cause".
class AnswerReadError : public RequestError {
public:
    AnswerReadError(const std::string& method, const std::string& path, const std::string& cause)
        : RequestError("read " + method + " " + path + ": " + cause, method) {}
};

// A request in e's chain that the server did or may have carried out, and whose answer (or the
// record it names) was lost: the transport failed, the command was stopped, a gateway answered
// 502 or 504 in its place, or what followed a 2xx status or a 303 broke off.
struct LostAnswer {
    std::string Method;
    Carried Did = Carried::Maybe;
};
inline std::optional<LostAnswer> lostAfterSending(const std::exception& e) {
    const auto* hit = walk_chain(e, [](const std::exception& x) {
        const auto* r = dynamic_cast<const RequestError*>(&x);
        return r && r->Did != Carried::No;
    });
    if (!hit) return std::nullopt;
    const auto& r = dynamic_cast<const RequestError&>(*hit);
    return LostAnswer{r.Method, r.Did};
}

// A background operation that ended in failure.
class FailedError : public Error {
public:
    std::string What, Ref, Status, Message;
    FailedError(std::string what, std::string ref, std::string status, std::string message);
};

// A lookup that matched nothing: "%s %q not found".
class NotFoundError : public Error {
public:
    std::string Kind, Ref;
    NotFoundError(std::string kind, std::string ref)
        : Error(kind + " " + util::quote(ref) + " not found"), Kind(std::move(kind)),
          Ref(std::move(ref)) {}
};

// A wait that ran out.
class TimeoutError : public Error {
public:
    std::string What;
    Duration Timeout;
    std::string Last;
    TimeoutError(std::string what, Duration timeout, std::string last = "");
};

// Marks a feature the server lacks; recognised by identity through wrapping.
inline const Sentinel ErrNotSupported{"not supported by this Zelk API"};

// A version whose build failed: "build of %s failed: %s".
class BuildError : public Error {
public:
    std::shared_ptr<const api::Version> version;  // the version record, when known
    BuildError(const std::string& label, const std::string& reason,
               std::shared_ptr<const api::Version> v = nullptr)
        : Error("build of " + label + " failed: " + reason), version(std::move(v)) {}
};

// A deployment that failed or shut down while awaited: "deployment %s failed: %s".
class DeploymentFailedError : public Error {
public:
    std::shared_ptr<const api::Deployment> deployment;
    DeploymentFailedError(const std::string& id, const std::string& reason,
                          std::shared_ptr<const api::Deployment> d = nullptr)
        : Error("deployment " + id + " failed: " + (reason.empty() ? "no reason given" : reason)),
          deployment(std::move(d)) {}
};

// A project custom domain whose verification failed.
class DomainVerifyError : public Error {
public:
    std::shared_ptr<const Json> Domain;  // the domain's record as received
    std::string Message;
    DomainVerifyError(const std::string& domainName, const Json& domain, std::string message);
};

// A gateway custom domain whose verification failed.
class GatewayDomainError : public Error {
public:
    std::shared_ptr<const Json> Gateway;  // the gateway's record as received
    std::string Message;
    GatewayDomainError(const Json& gateway, std::string message);
};

// An organisation import plan with blocking problems.
class PlanBlockedError : public Error {
public:
    int Blocking;
    explicit PlanBlockedError(int blocking);
};

// The members of an error body (an error answer, or the data of a stream's error event), read as
// sent: none is built while the body is checked, and each is then read on its own, only when it
// has the type used, so a member of another type costs nothing and a deep `code`, `errors` or
// `data` takes nothing from the message. The member texts point into the body.
struct ErrorBody {
    enum Member { kMessage, kError, kReason, kStatus, kPermissions, kCode, kErrors, kData };
    enum Kind { kNotJSON, kNull, kObject, kOther };

    explicit ErrorBody(std::string_view body);

    // A member that is a JSON text: true with `out` set to it; true with `out` untouched when the
    // member is absent or null; false for a value of another type.
    bool text(Member m, std::string& out) const;
    // The member as sent; empty when absent.
    std::string_view raw(Member m) const { return raw_[m]; }

    Kind kind = kNotJSON;

private:
    std::vector<std::string_view> raw_;
};

// Turns an error answer into an APIError. Never fails: a body that is not a JSON error object
// is kept as text (cut to 300 bytes). The body is let go before the error's text is made, so
// a large answer handed over with std::move is not held twice.
APIError parseAPIError(int status, const std::string& method, const std::string& path,
                       std::string body);

// The cause of a NetworkError that the transport reported (refused connection, name lookup,
// TLS, reset, the request's time limit). `Code` is the transport's own code.
class TransportError : public Error {
public:
    int Code = 0;
    TransportError(int code, const std::string& msg) : Error(msg), Code(code) {}
};

// True when the chain holds a transport failure (a dial, read or write failure or a time-out),
// which a read request may retry. A cancelled command is not one.
bool retryableNetErr(const std::exception& e);

// True when the first APIError of the chain says the endpoint is missing on an older server:
// a 404, or also a 405 when asked. Operations turn it into ErrNotSupported, e.g.
//   catch (const std::exception& e) { if (isMissingEndpoint(e)) throw SentinelError(ErrNotSupported); throw; }
// or keep the answer as the cause with std::throw_with_nested(SentinelError(ErrNotSupported)).
bool isMissingEndpoint(const std::exception& e, bool also405 = false);

// Call inside a catch block: throws the not-supported error (ErrNotSupported) with the caught
// error, usually the APIError of an endpoint an older server lacks, nested as its cause, so
// the answer stays reachable.
[[noreturn]] void unsupportedError();

// The first APIError in the chain, or nullptr.
const APIError* firstAPIError(const std::exception& e);
bool IsNotFound(const std::exception& e);
bool IsUnauthorized(const std::exception& e);

}  // namespace zelk::api
