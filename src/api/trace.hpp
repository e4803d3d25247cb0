// The debug trace of HTTP exchanges (--debug): request and answer lines, headers and bodies,
// with credentials replaced by markers. Tracing never fails a request.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::api {

// Header names in canonical form ("Content-Type") to their values in arrival order.
using Headers = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type".
std::string canonicalHeaderKey(const std::string& name);

// The member names whose values never appear in the trace, at any depth.
const std::vector<std::string>& sensitiveKeys();

// "Bearer abc" -> "Bearer [redacted]"; a value without a scheme word -> "[redacted]".
std::string redactAuth(const std::string& value);

// The text shown for a body: JSON re-encoded compactly with sensitive members (and the
// members named in `extra`) replaced, any other text as it is; cut to 4096 bytes plus
// "… (N bytes)".
std::string RedactJSON(const std::string& body, const std::vector<std::string>& extra = {});

// Members that are secret only in the answers of some requests: the text of an API key that
// was just created or rotated (other answers use `key` for harmless things).
std::vector<std::string> answerSecretKeys(const std::string& method, const std::string& path);

// True when the decoded request path addresses an endpoint whose bodies are secret as a whole.
bool secretBody(const std::string& path);

void traceHeaders(std::ostream& w, const char* mark, const Headers& h);

// "> METHOD URL", the headers, then the body shown (when not empty). `path` is the decoded
// path of the address, used to recognise secret bodies.
void traceRequest(std::ostream& w, const std::string& method, const std::string& url,
                  const Headers& h, const std::string& body, const std::string& path);

// "< STATUS (ELAPSED)", the headers, then the body shown (when not empty). `method` and
// `path` are those of the request.
void traceResponse(std::ostream& w, const std::string& status, Duration elapsed, const Headers& h,
                   const std::string& body, const std::string& method, const std::string& path);

// "< error after ELAPSED: CAUSE".
void traceError(std::ostream& w, Duration elapsed, const std::string& cause);

// A duration rounded to the millisecond in the usual duration form ("152ms", "1.204s").
std::string roundedMillis(Duration d);

}  // namespace zelk::api
