#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <mutex>

#include "platform/console.hpp"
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

std::function<void()> makeRaw(int fd) {
    HANDLE h;
    DWORD saved = 0;
    if (!modeOf(fd, h, saved)) return {};
    DWORD raw = (saved & ~DWORD(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                ENABLE_VIRTUAL_TERMINAL_INPUT;
    if (!SetConsoleMode(h, raw)) return {};
    return [h, saved] { SetConsoleMode(h, saved); };
}

std::function<void()> enableVirtualTerminal(int fd) {
    HANDLE h;
    DWORD saved = 0;
    if (!modeOf(fd, h, saved)) return {};
    if (saved & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return {};
    if (!SetConsoleMode(h, saved | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return {};
    return [h, saved] { SetConsoleMode(h, saved); };
}

namespace {

std::mutex g_termMu;
std::stop_source* g_term = nullptr;

BOOL WINAPI onClose(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    std::lock_guard l(g_termMu);
    if (g_term) g_term->request_stop();
    return TRUE;
}

}  // namespace

struct TerminateWatcher::Impl {
    std::stop_source source;
};

TerminateWatcher::TerminateWatcher(std::stop_source source) : impl_(std::make_unique<Impl>()) {
    impl_->source = source;
    {
        std::lock_guard l(g_termMu);
        g_term = &impl_->source;
    }
    SetConsoleCtrlHandler(onClose, TRUE);
}

TerminateWatcher::~TerminateWatcher() {
    SetConsoleCtrlHandler(onClose, FALSE);
    std::lock_guard l(g_termMu);
    g_term = nullptr;
}

}  // namespace zelk::platform
#endif
