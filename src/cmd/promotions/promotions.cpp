// The labels of a promotion and the wait for its deployment, for promote and approvals.
#include "cmd/promotions/promotions.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "cmd/app/app.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

namespace {

// Renders one side of a changed setting. A missing value and a JSON null both give "-", and
// strings come without quotes. Numbers beyond the range of a double have to be caught before the
// general number case, which converts to double; they keep their own digits.
std::string sideText(const std::optional<Json>& v) {
    if (!v || v->is_null()) return "-";
    if (v->is_string()) return v->get<std::string>();
    if (util::isNumberText(*v) && !util::numberTextDouble(*v)) return std::string(util::numberTextOf(*v));  // past the doubles
    if (util::isNumber(*v)) return util::shortestGeneral(util::plainNumber(*v).get<double>());
    if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
    return util::encodeJSON(*v, {.sortKeys = true, .numbersAsDoubles = true, .repair = true});
}

}  // namespace

std::string promotionStatusSuffix(const api::Promotion& p) {
    return p.StatusMessage.empty() ? "" : ": " + p.StatusMessage;
}

// Catches whatever the wait throws and hands it back, so the caller can print first. The wait
// reports through last, so a failed or timed-out wait can still leave a deployment in out.
std::exception_ptr waitPromoted(std::stop_token ctx, App& app, const api::Client& c, const std::string& projectID,
                                const std::string& deploymentID, Duration timeout, Json& out) {
    std::optional<api::Deployment> last;
    std::exception_ptr err;
    try {
        api::WaitDeployment(c, ctx, projectID, deploymentID, app.waitOptions(timeout, "Deployment"), &last);
    } catch (...) {
        err = std::current_exception();
    }
    if (last) out["deployment"] = *last;
    return err;
}

std::string versionLabel(const std::optional<api::PromotionVersion>& v) {
    if (!v) return "-";
    if (!v->Label.empty()) return v->Label;
    return fmt::format("v{}", v->Number);
}

// One name in any of the three lists selects the list form, and From and To are then ignored.
// Added {A, B} with Removed {C} gives "+A +B -C": the groups keep this order, and a space precedes
// every entry but the first.
std::string configChangeLine(const api::ConfigChange& c) {
    if (c.Added.empty() && c.Removed.empty() && c.Changed.empty())
        return sideText(c.From) + kPromotionArrow + sideText(c.To);
    std::string out;
    auto part = [&](const char* mark, const std::vector<std::string>& names) {
        for (const auto& n : names) out += (out.empty() ? "" : " ") + std::string(mark) + n;
    };
    part("+", c.Added);
    part("-", c.Removed);
    part("~", c.Changed);
    return out;
}

}  // namespace zelk::cmd
