// What `zelk promote` and `zelk approvals` share: the labels of a promotion's version and
// config changes, and the wait for a promoted deployment.
#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <string>

#include "api/environments/promotions.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

// Between the two sides of a promotion or a change: "staging → production".
inline constexpr const char* kPromotionArrow = " \u2192 ";

// "-" for no version, else its label, else "v<number>".
std::string versionLabel(const std::optional<api::PromotionVersion>& v);
// "from → to" for a plain setting, "+a -b ~c" for a list-like one.
std::string configChangeLine(const api::ConfigChange& c);
// ": <status message>" when the promotion has one, else nothing.
std::string promotionStatusSuffix(const api::Promotion& p);

// Waits for the promoted deployment, adding it to `out` as `deployment` when the wait got one.
// Returns the wait's error, if any.
std::exception_ptr waitPromoted(std::stop_token ctx, App& app, const api::Client& c, const std::string& projectID,
                                const std::string& deploymentID, Duration timeout, Json& out);

}  // namespace zelk::cmd
