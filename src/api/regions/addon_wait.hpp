// The wait of a region add-on: one template over the one polling loop. Each add-on gives its
// status request, the status and message it reads from the answer, the statuses that keep
// it polling, its failure status and the texts of its errors.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "api/errors.hpp"
#include "api/global/global_dns.hpp"
#include "api/wait.hpp"

namespace zelk::api {

template <class T>
struct AddonWaitSpec {
    std::string TimeoutWhat;  // "OpenBao of eu-1"
    std::function<T(std::stop_token)> Fetch;
    // The status and the message of a record.
    std::function<std::pair<std::string, std::string>(const T&)> Read;
    // Whether a status keeps the wait polling.
    std::function<bool(const std::string& status)> Polling;
    std::string FailStatus = "error";
    std::string FailWhat;  // "OpenBao of region"
    std::string FailRef;   // the region's name
    bool WholeMessage = false;  // the failure carries the whole message, not its last line
};

// The statuses of a change still running, for most add-ons.
inline bool installingOrUninstalling(const std::string& status) {
    return status == "installing" || status == "uninstalling";
}

// Polls until the status settles (the record), fails (FailedError), the limit passes
// (TimeoutError, 10 minutes unless given) or the command is stopped (the cancellation). A
// failed status request passes its error through. `last`, when given, keeps the record read
// last, as WaitKeeping does.
template <class T>
T addonWait(std::stop_token ctx, const WaitOptions& o, const AddonWaitSpec<T>& s, std::optional<T>* last) {
    std::optional<T> own;
    return WaitKeeping<T>(ctx, o, {.What = s.TimeoutWhat}, last ? *last : own, s.Fetch,
                          [&s](const T& r, std::string& progress) {
                              auto [status, message] = s.Read(r);
                              if (status == s.FailStatus)
                                  throw FailedError(s.FailWhat, s.FailRef, status,
                                                    s.WholeMessage ? message : LastLine(message));
                              if (!s.Polling(status)) return true;
                              progress = status;
                              return false;
                          });
}

}  // namespace zelk::api
