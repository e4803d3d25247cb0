/*
 * Polls a region's detail record until a chosen state in it settles. waitRegion holds the rules of
 * the loop and knows nothing of components; WaitKnative supplies the selector, the label and the
 * transient states. Each poll fetches the whole record, and the selector picks one pair of state
 * and message from it.
 */
#include "api/regions/wait.hpp"

#include <algorithm>

#include "api/errors.hpp"
#include "api/regions/knative.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/wait.hpp"

namespace zelk::api {

RegionDetail waitRegion(const Client& c, std::stop_token ctx, const std::string& id,
                        const std::string& name, const std::string& what, const WaitOptions& o,
                        const RegionSelector& select, const std::vector<std::string>& transient,
                        std::optional<RegionDetail>* last) {
    return Wait<RegionDetail>(
        ctx, o, {.What = what + " of " + name},
        keepingLast<RegionDetail>(last, [&](std::stop_token t) { return GetRegionDetail(c, t, id); }),
        [&](const RegionDetail& d, std::string& progress) {
            auto [state, message] = select(d);
            // Only the listed states keep the wait going, so an unfamiliar state counts as settled
            // and the record is returned.
            if (std::find(transient.begin(), transient.end(), state) != transient.end()) {
                progress = state;  // reported once per change
                return false;
            }
            if (state == "error") throw FailedError(what + " of region", name, "error", lastLogLine(message));
            return true;
        });
}

RegionDetail WaitKnative(const Client& c, std::stop_token ctx, const std::string& id,
                         const std::string& name, const std::string& component, const WaitOptions& o,
                         std::optional<RegionDetail>* last) {
    // not_installed is not among the transient states below, so an empty status ends the wait.
    auto orNotInstalled = [](const std::string& s) { return s.empty() ? std::string("not_installed") : s; };
    RegionSelector select = [&](const RegionDetail& d) -> std::pair<std::string, std::string> {
        if (component == "serving") return {orNotInstalled(d.ServingStatus), d.ServingStatusMessage};
        if (component == "operator") return {orNotInstalled(d.OperatorStatus), d.OperatorStatusMessage};
        // "", "all" and any other value fall through to the overall Knative status.
        return {orNotInstalled(d.Region.KnativeStatus), d.KnativeStatusMessage};
    };
    return waitRegion(c, ctx, id, name, knativeLabel(component), o, select, {"installing", "uninstalling"},
                      last);
}

}  // namespace zelk::api
