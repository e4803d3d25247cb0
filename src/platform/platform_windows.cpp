// The Windows side of the platform layer: the Win32 console, Ctrl+C through the console
// control handler, the URL handler and the user folders.
#ifdef _WIN32
#include "platform/platform.hpp"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "platform/process.hpp"
#include "platform/windows_text.hpp"
#include "platform/errors.hpp"
#include "platform/utf8.hpp"

namespace zelk::platform {

namespace {

HANDLE stdHandle(int fd) {
    switch (fd) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: return INVALID_HANDLE_VALUE;
    }
}

}  // namespace

bool isTerminal(int fd) {
    DWORD mode = 0;
    HANDLE h = stdHandle(fd);
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

namespace {

// The thread of a secret prompt while it waits for input, so that Ctrl+C (and the console's
// close, logoff and shutdown events) can end its read.
std::mutex g_promptMu;
HANDLE g_promptThread = nullptr;
std::atomic<bool> g_promptInterrupted{false};

BOOL WINAPI onPromptControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    g_promptInterrupted = true;
    // The handler runs on a thread of its own. The read may not have begun yet: keep cancelling
    // while the prompt still waits.
    for (int i = 0; i < 200; i++) {
        {
            std::lock_guard l(g_promptMu);
            if (!g_promptThread) break;
            CancelSynchronousIo(g_promptThread);
        }
        Sleep(5);
    }
    return FALSE;  // the command's interrupt watcher hears of it too
}

// Installs the prompt's Ctrl+C handler for the life of the prompt.
struct PromptInterrupt {
    PromptInterrupt() {
        g_promptInterrupted = false;
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        {
            std::lock_guard l(g_promptMu);
            g_promptThread = self;
        }
        SetConsoleCtrlHandler(onPromptControl, TRUE);
    }
    ~PromptInterrupt() {
        SetConsoleCtrlHandler(onPromptControl, FALSE);
        std::lock_guard l(g_promptMu);
        if (g_promptThread) CloseHandle(g_promptThread);
        g_promptThread = nullptr;
    }
    bool interrupted() const { return g_promptInterrupted; }
};

}  // namespace

std::string readSecret(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD old = 0;
    bool console = GetConsoleMode(in, &old);
    std::string line;
    bool got = false, complete = false, interrupted = false;
    {
        PromptInterrupt ctrlC;
        if (console) {
            SetConsoleMode(in, (old & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                   ENABLE_PROCESSED_INPUT);
            std::wstring text;
            wchar_t buf[256];
            DWORD n = 0;
            while (!ctrlC.interrupted() && ReadConsoleW(in, buf, 256, &n, nullptr) && n > 0) {
                got = true;
                text.append(buf, n);
                if (text.find(L'\n') != std::wstring::npos) {
                    complete = true;
                    break;
                }
            }
            SetConsoleMode(in, old);
            if (auto nl = text.find(L'\n'); nl != std::wstring::npos) text.resize(nl);
            line = narrow(text);
        } else {
            char c;
            DWORD n = 0;
            while (!ctrlC.interrupted() && ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
                got = true;
                if (c == '\n') {
                    complete = true;
                    break;
                }
                line.push_back(c);
            }
        }
        // Ctrl+C ends a console read before the line end, and its handler may still be on
        // its way.
        for (int i = 0; !complete && i < 20 && !ctrlC.interrupted(); i++) Sleep(5);
        interrupted = ctrlC.interrupted();
    }
    std::cerr << "\n" << std::flush;
    if (interrupted) throw CanceledError();
    if (!got) throw Error("EOF");
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

ProcessSpec browserStart(const std::string& url) {
    // The system's own program, from the system folder: Windows' search would look in our
    // folder and the working one first.
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) throw Error("exec: \"rundll32\": " + errnoText(errnoOf(GetLastError())));
    return {.Args = {"rundll32", "url.dll,FileProtocolHandler", url},
            .Program = narrow(std::wstring(dir, n)) + "\\rundll32.exe"};
}

namespace {

std::mutex g_watchMu;
std::stop_source* g_watched = nullptr;
std::stop_source* g_again = nullptr;  // stopped by the presses after the first
HANDLE g_watchEnded = nullptr;  // set when the watcher goes

bool endsTheProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        std::lock_guard l(g_watchMu);
        if (g_watched && !g_watched->request_stop() && g_again) g_again->request_stop();
        return TRUE;
    }
    if (!endsTheProcess(event)) return FALSE;
    HANDLE ended = nullptr;
    {
        std::lock_guard l(g_watchMu);
        if (!g_watched || !g_watchEnded) return FALSE;
        // The system ends the process soon: no answer is awaited.
        g_watched->request_stop();
        if (g_again) g_again->request_stop();
        if (!DuplicateHandle(GetCurrentProcess(), g_watchEnded, GetCurrentProcess(), &ended, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return FALSE;
    }
    // The system ends the process once this returns (or when its own time for the event is up):
    // the command cleans up meanwhile, and has returned when the watcher goes.
    WaitForSingleObject(ended, INFINITE);
    CloseHandle(ended);
    return TRUE;
}

}  // namespace

struct InterruptWatcher::Impl {};

InterruptWatcher::InterruptWatcher(std::stop_source& source, std::stop_source& again)
    : impl_(std::make_unique<Impl>()) {
    {
        std::lock_guard l(g_watchMu);
        g_watched = &source;
        g_again = &again;
        g_watchEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
    {
        // First: a close event's handler that waits for this may hold up the handler list.
        std::lock_guard l(g_watchMu);
        g_watched = nullptr;
        g_again = nullptr;
        if (g_watchEnded) {
            SetEvent(g_watchEnded);
            CloseHandle(g_watchEnded);
            g_watchEnded = nullptr;
        }
    }
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

std::string userConfigDir() {
    std::string dir = getEnv("APPDATA");
    if (dir.empty()) throw Error("%AppData% is not defined");
    return dir;
}

std::string userCacheDir() {
    std::string dir = getEnv("LOCALAPPDATA");
    if (dir.empty()) throw Error("%LocalAppData% is not defined");
    return dir;
}

void fillClosedStandardStreams() {
    const struct {
        DWORD id;
        int fd;
    } streams[] = {{STD_INPUT_HANDLE, 0}, {STD_OUTPUT_HANDLE, 1}, {STD_ERROR_HANDLE, 2}};
    for (const auto& s : streams) {
        // No handle at all, or one that names nothing (a handle the parent had closed already).
        HANDLE h = GetStdHandle(s.id);
        SetLastError(NO_ERROR);
        const bool noHandle =
            !h || h == INVALID_HANDLE_VALUE || (GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR);
        // The C runtime took its descriptors 0-2 from those handles when it started: one that
        // had none then holds -1, or -2 for "no console".
        const intptr_t crt = _get_osfhandle(s.fd);
        const bool noDescriptor = crt == -1 || crt == -2;
        if (!noHandle && !noDescriptor) continue;
        // NUL for reading only in every slot: a missing input reads as empty, and a write to a
        // missing output fails as on a closed stream, whether it goes through the handle or
        // the descriptor (neither may write) or through the C runtime's FILE stream (a stream
        // whose descriptor was missing at the start keeps none).
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);
        if (nul == INVALID_HANDLE_VALUE) throw PathError("open", "NUL", errnoOf(GetLastError()));
        if (noDescriptor) {
            // The descriptor gets its own copy of the handle; the one opened above goes with the
            // descriptor made from it.
            int got = _open_osfhandle(reinterpret_cast<intptr_t>(nul), _O_RDONLY);
            if (got < 0) {
                const int err = errno;
                CloseHandle(nul);
                throw PathError("open", "NUL", err);
            }
            if (got != s.fd) {
                const int rc = _dup2(got, s.fd);
                const int err = errno;
                _close(got);
                if (rc != 0) throw PathError("open", "NUL", err);
            }
            // The standard handle names the descriptor's handle (the C runtime's _dup2 sets it
            // too for a console program).
            nul = reinterpret_cast<HANDLE>(_get_osfhandle(s.fd));
        }
        SetStdHandle(s.id, nul);
    }
}

void setupConsole() {
    // The standard streams carry bytes as they are, as on Linux: no carriage return added
    // before a line feed of a body written to stdout, no end of input at a Ctrl+Z byte.
    for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        DWORD mode = 0;
        if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
            SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

namespace {

// A value the user gave (an argument, an environment value) in UTF-8. A lone surrogate, which no
// UTF-8 text holds, becomes the three bytes of its own code (0xED first), which the program's
// check of a text refuses by its offset; the system's conversion would put U+FFFD in its place
// unseen, and the value would reach a server changed.
std::string userValue(const std::wstring& w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); i++) {
        uint32_t c = static_cast<uint16_t>(w[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
            const uint32_t low = static_cast<uint16_t>(w[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        // A lone surrogate too: its three bytes, which no valid text holds.
        appendRune(out, static_cast<int32_t>(c));
    }
    return out;
}

}  // namespace

std::vector<std::string> commandArguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wargs = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wargs) return std::vector<std::string>(argv + (argc > 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < n; i++) args.push_back(userValue(wargs[i]));
    LocalFree(wargs);
    return args;
}

std::optional<WindowSize> windowSize(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(stdHandle(fd), &info)) return std::nullopt;
    return WindowSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool interruptSelf() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

long httpTlsOptions() { return CURLSSLOPT_NATIVE_CA; }

std::string hostName() {
    wchar_t buf[256];
    DWORD n = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return "";
    return narrow(std::wstring(buf, n));
}

// The process environment, which children inherit and getEnv reads, is the system's UTF-16
// block; the C runtime's copies follow it for any library that reads those.
std::string getEnv(const std::string& name) {
    const std::wstring w = wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(w.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return "";
        if (n < value.size()) {
            value.resize(n);
            return userValue(value);
        }
        value.resize(n);  // the size it needs, its terminating null included
    }
}

// The C runtime keeps no empty variables: an empty value removes the variable, which every
// reader here treats alike.
void setEnv(const std::string& name, const std::string& value) {
    const std::wstring w = wide(name), v = wide(value);
    SetEnvironmentVariableW(w.c_str(), v.empty() ? nullptr : v.c_str());
    _wputenv_s(w.c_str(), v.c_str());
}
void unsetEnv(const std::string& name) { setEnv(name, ""); }

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails by itself.
PipeSignalHeld::PipeSignalHeld() {}
PipeSignalHeld::~PipeSignalHeld() {}

// A write to a pipe whose reader has gone fails there (ERROR_NO_DATA) and ends nothing.
bool holdPipeSignalForRun() { return false; }
void endByPipeSignal() {}

}  // namespace zelk::platform
#endif
