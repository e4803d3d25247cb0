#include "api/owner.hpp"

#include <utility>

#include "api/errors.hpp"
#include "api/wait.hpp"

namespace zelk::api {

Owner::Owner(std::string id, std::function<void(std::stop_token)> remove, OwnerReport report)
    : id_(std::move(id)), remove_(std::move(remove)), report_(std::move(report)), owned_(true),
      unwinding_(std::uncaught_exceptions()) {}

Owner::Owner(Owner&& o) noexcept
    : id_(std::move(o.id_)), remove_(std::move(o.remove_)), report_(std::move(o.report_)),
      owned_(std::exchange(o.owned_, false)), unwinding_(o.unwinding_) {}

Owner& Owner::operator=(Owner&& o) noexcept {
    if (this != &o) {
        end();
        id_ = std::move(o.id_);
        remove_ = std::move(o.remove_);
        report_ = std::move(o.report_);
        owned_ = std::exchange(o.owned_, false);
        unwinding_ = o.unwinding_;
    }
    return *this;
}

Owner::~Owner() { end(); }

void Owner::end() {
    if (!std::exchange(owned_, false)) return;
    const bool failed = std::uncaught_exceptions() > unwinding_;
    // Nothing may leave here: this runs while an error of the command is in flight.
    try {
        if (report_.Keep) {
            if (report_.Left) report_.Left(id_, failed);
            return;
        }
        // Its own limit, not the command's stop: it also runs after Ctrl+C.
        WaitClock clock({}, report_.Limit);
        try {
            remove_(clock.token());
        } catch (const std::exception& e) {
            if (!report_.Removed) return;
            // The limit cut the removal short: its cause is the cancellation the limit caused.
            if (clock.ended()) {
                const TimeoutError limit("its removal", report_.Limit);
                report_.Removed(id_, &limit);
            } else {
                report_.Removed(id_, &e);
            }
            return;
        }
        if (report_.Removed) report_.Removed(id_, nullptr);
    } catch (...) {
    }
}

}  // namespace zelk::api
