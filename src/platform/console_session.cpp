// ConsoleSession: one relay that ends the session on the command context or a signal, and the
// modes it changed, each put back once.
#include <thread>
#include <utility>

#include "platform/console.hpp"
#include "platform/console_modes.hpp"

namespace zelk::platform {

namespace {
constexpr auto kSlice = std::chrono::milliseconds(20);
}  // namespace

void ConsoleModes::change(ConsoleMode& slot, const std::function<ConsoleMode()>& make) {
    std::lock_guard l(mu);
    if (over || slot) return;
    slot = make();
}

void ConsoleModes::putBackInput() {
    std::lock_guard l(mu);
    if (auto m = std::exchange(input, {})) m.putBack();
}

void ConsoleModes::putBackAll() {
    std::lock_guard l(mu);
    over = true;
    if (auto m = std::exchange(input, {})) m.putBack();
    if (auto m = std::exchange(output, {})) m.putBack();
}

void ConsoleModes::putBackForStop() {
    std::lock_guard l(mu);
    for (ConsoleMode* m : {&input, &output})
        if (*m) m->putBack();
}

void ConsoleModes::setAgain() {
    std::lock_guard l(mu);
    if (over) return;
    for (ConsoleMode* m : {&input, &output})
        if (*m && m->set) m->set();
}

struct ConsoleSession::Impl {
    std::stop_source stop;
    ConsoleModes modes;
    std::atomic<bool> quit{false};
    SignalCatch signals{modes};
    std::thread relay;  // last: it uses the members above
};

ConsoleSession::ConsoleSession(std::stop_token ctx) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.relay = std::thread([&s, ctx] {
        while (!s.quit.load()) {
            if (s.signals.wait(kSlice) || ctx.stop_requested()) {
                s.stop.request_stop();
                return;
            }
        }
    });
}

ConsoleSession::~ConsoleSession() {
    // The modes first: a signal that comes after the catch is gone ends the process.
    impl_->modes.putBackAll();
    impl_->stop.request_stop();
    impl_->quit.store(true);
    impl_->relay.join();
}

std::stop_token ConsoleSession::token() const { return impl_->stop.get_token(); }

void ConsoleSession::end() { impl_->stop.request_stop(); }

void ConsoleSession::rawInput(int fd) {
    impl_->modes.change(impl_->modes.input, [fd] { return makeRaw(fd); });
}

void ConsoleSession::escapesInOutput(int fd) {
    impl_->modes.change(impl_->modes.output, [fd] { return enableVirtualTerminal(fd); });
}

void ConsoleSession::restoreInput() { impl_->modes.putBackInput(); }

}  // namespace zelk::platform
