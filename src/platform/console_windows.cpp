#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <mutex>

#include "platform/console.hpp"
#include "platform/console_modes.hpp"
#include "platform/errors.hpp"

namespace zelk::platform {

namespace {

HANDLE handleOf(int fd) {
    if (fd < 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool modeOf(int fd, HANDLE& h, DWORD& mode) {
    h = handleOf(fd);
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

bool isConsole(int fd) {
    HANDLE h;
    DWORD mode = 0;
    return modeOf(fd, h, mode);
}

ConsoleMode makeRaw(int fd) {
    HANDLE h;
    DWORD saved = 0;
    if (!modeOf(fd, h, saved)) return {};
    DWORD raw = (saved & ~DWORD(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                ENABLE_VIRTUAL_TERMINAL_INPUT;
    if (!SetConsoleMode(h, raw)) return {};
    return {.set = [h, raw] { SetConsoleMode(h, raw); }, .putBack = [h, saved] { SetConsoleMode(h, saved); }};
}

ConsoleMode enableVirtualTerminal(int fd) {
    HANDLE h;
    DWORD saved = 0;
    if (!modeOf(fd, h, saved)) return {};
    if (saved & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return {};
    const DWORD escapes = saved | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(h, escapes)) return {};
    return {.set = [h, escapes] { SetConsoleMode(h, escapes); }, .putBack = [h, saved] { SetConsoleMode(h, saved); }};
}

namespace {

std::mutex g_catchMu;
ConsoleModes* g_caught = nullptr;

// The system ends the process as soon as the last handler returns (or after a few seconds):
// the modes are put back here, on the event's own thread, first. The command's interrupt
// watcher, the next handler, then holds the process while the session ends.
BOOL WINAPI onClose(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    std::lock_guard l(g_catchMu);
    if (!g_caught) return FALSE;
    g_caught->putBackAll();
    g_caught->signalled.store(true);
    return FALSE;
}

}  // namespace

struct SignalCatch::Impl {
    ConsoleModes& modes;
};

SignalCatch::SignalCatch(ConsoleModes& modes) : impl_(std::make_unique<Impl>(Impl{modes})) {
    {
        std::lock_guard l(g_catchMu);
        g_caught = &modes;
    }
    SetConsoleCtrlHandler(onClose, TRUE);
}

SignalCatch::~SignalCatch() {
    SetConsoleCtrlHandler(onClose, FALSE);
    std::lock_guard l(g_catchMu);
    g_caught = nullptr;
}

bool SignalCatch::wait(std::chrono::milliseconds slice) {
    if (!impl_->modes.signalled.load()) Sleep(static_cast<DWORD>(slice.count()));
    return impl_->modes.signalled.load();
}

}  // namespace zelk::platform
#endif
