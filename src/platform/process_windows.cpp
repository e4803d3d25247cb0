#ifdef _WIN32
#include "platform/process.hpp"

#include <windows.h>
#include <pthread.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ascii_case.hpp"
#include "platform/platform.hpp"
#include "platform/windows_paths.hpp"
#include "platform/windows_text.hpp"
#include "platform/errors.hpp"
#include "platform/quote.hpp"

namespace zelk::platform {

namespace {

void closeHandle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

// A pipe whose child end is inheritable and whose parent end is not.
bool makePipe(HANDLE& childEnd, HANDLE& ourEnd, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return false;
    childEnd = childReads ? r : w;
    ourEnd = childReads ? w : r;
    SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

[[noreturn]] void startFailed(const std::string& prog, DWORD e) {
    throw Error("exec: " + quote(prog) + ": " + errnoText(errnoOf(e)));
}

// A folder named in full: a drive and a separator ("C:\bin"), or a share or device path.
bool isFullPath(const std::string& p) {
    return (p.size() >= 3 && namesDrive(p) && isPathSeparator(p[2])) ||
           (p.size() >= 2 && isPathSeparator(p[0]) && isPathSeparator(p[1]));
}

bool isFile(const std::string& p) {
    DWORD a = GetFileAttributesW(wide(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The elements of PATH, without the quotes an element may stand in (and hold ';' in).
std::vector<std::string> pathFolders() {
    std::vector<std::string> folders(1);
    bool quoted = false;
    for (char c : getEnv("PATH")) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) folders.emplace_back();
        else folders.back().push_back(c);
    }
    return folders;
}

std::wstring systemFolder(const std::string& prog) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) startFailed(prog, GetLastError());
    return std::wstring(dir, n);
}

bool isBatchFile(const std::string& file) {
    if (file.size() < 4) return false;
    const std::string ext = asciiLower(file.substr(file.size() - 4));
    return ext == ".bat" || ext == ".cmd";
}

// What CreateProcessW is given: the file to start and the command line.
struct Start {
    std::wstring file;
    std::wstring line;
};

// The spec's Program, or the one findProgram names, with the command line of the arguments. Windows
// would hand a batch file to the cmd.exe of %ComSpec% with our command line as it is, and cmd.exe
// reads that line as commands: a bare name is looked for in the working folder first and & | %
// in an argument run or expand. So a batch file is run by the system folder's cmd.exe, by its
// full path, with the arguments quoted for cmd.exe.
Start startOf(const ProcessSpec& s) {
    const std::string file = s.Program.empty() ? findProgram(s.Args[0]) : fullPath(s.Program);
    if (file.empty()) startFailed(s.Args[0], ERROR_FILE_NOT_FOUND);
    if (!isBatchFile(file)) return {wide(file), wide(windowsCommandLine(s.Args))};
    std::string line;
    try {
        line = batchCommandLine(file, std::vector<std::string>(s.Args.begin() + 1, s.Args.end()));
    } catch (const Error& e) {
        throw Error("exec: " + quote(s.Args[0]) + ": " + e.what());
    }
    return {systemFolder(s.Args[0]) + L"\\cmd.exe", wide(line)};
}

}  // namespace

struct Process::Impl {
    ProcessSpec spec;
    HANDLE proc = nullptr;
    HANDLE in = nullptr, out = nullptr, err = nullptr;  // our ends of the pipes
    bool waited = false;
};

Process::Process(ProcessSpec spec) : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->spec;
    s = std::move(spec);
    if (s.Args.empty()) throw Error("exec: no program given");
    Start start = startOf(s);
    HANDLE cin = nullptr, cout = nullptr, cerr = nullptr;
    auto closeChildEnds = [&] {
        closeHandle(cin);
        closeHandle(cout);
        closeHandle(cerr);
    };
    bool ok = true;
    if (s.Input) {
        ok = makePipe(cin, impl_->in, true);
    } else {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        cin = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        ok = cin != INVALID_HANDLE_VALUE;
    }
    ok = ok && makePipe(cout, impl_->out, false) && makePipe(cerr, impl_->err, false);
    if (!ok) {
        DWORD e = GetLastError();
        closeChildEnds();
        startFailed(s.Args[0], e);
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = cin;
    si.StartupInfo.hStdOutput = cout;
    si.StartupInfo.hStdError = cerr;
    // Only these three handles pass to the child, even while other threads start programs.
    HANDLE inherit[3] = {cin, cout, cerr};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attrBuf(size, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (size && InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
        if (UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                      nullptr, nullptr)) {
            si.lpAttributeList = attrs;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    std::wstring dir = wide(s.Dir);
    PROCESS_INFORMATION pi{};
    // Started by its full name: Windows' own search would look in our folder and the working one first.
    BOOL started = CreateProcessW(start.file.c_str(), start.line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                  dir.empty() ? nullptr : dir.c_str(),
                                  reinterpret_cast<STARTUPINFOW*>(&si), &pi);
    DWORD e = GetLastError();
    if (si.lpAttributeList) DeleteProcThreadAttributeList(attrs);
    closeChildEnds();
    if (!started) {
        closeHandle(impl_->in);
        closeHandle(impl_->out);
        closeHandle(impl_->err);
        startFailed(s.Args[0], e);
    }
    CloseHandle(pi.hThread);
    impl_->proc = pi.hProcess;
}

Process::~Process() {
    if (impl_->proc && !impl_->waited) {
        TerminateProcess(impl_->proc, 1);
        WaitForSingleObject(impl_->proc, INFINITE);
    }
    closeHandle(impl_->in);
    closeHandle(impl_->out);
    closeHandle(impl_->err);
    closeHandle(impl_->proc);
}

void Process::Kill() {
    if (impl_->proc && !impl_->waited) TerminateProcess(impl_->proc, 1);
}

ProcessResult Process::Wait(std::stop_token stop) {
    auto& im = *impl_;
    ProcessResult res;
    std::mutex writeMu;  // the two streams may be one
    auto drain = [&](HANDLE h, std::ostream* w, std::string& captured) {
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
            std::lock_guard l(writeMu);
            // Passed on as it comes, whatever the stream holds back otherwise (a file, a pipe).
            if (w) w->write(buf, got).flush();
            else captured.append(buf, got);
        }
    };
    std::thread outT(drain, im.out, im.spec.Out, std::ref(res.Out));
    std::thread errT(drain, im.err, im.spec.Err, std::ref(res.Err));
    std::thread inT;
    if (im.in) {
        inT = std::thread([&im] {
            const std::string& data = *im.spec.Input;
            size_t done = 0;
            while (done < data.size()) {
                DWORD n = 0;
                DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
                if (!WriteFile(im.in, data.data() + done, chunk, &n, nullptr)) break;
                done += n;
            }
            closeHandle(im.in);
        });
    }
    while (WaitForSingleObject(im.proc, 50) == WAIT_TIMEOUT) {
        if (stop.stop_requested()) {
            TerminateProcess(im.proc, 1);
            res.Killed = true;
            WaitForSingleObject(im.proc, INFINITE);
            break;
        }
    }
    // A grandchild may still hold the pipes; a killed child's output is of no use.
    if (res.Killed) {
        CancelSynchronousIo(pthread_gethandle(outT.native_handle()));
        CancelSynchronousIo(pthread_gethandle(errT.native_handle()));
    }
    if (inT.joinable()) inT.join();
    outT.join();
    errT.join();
    DWORD code = 0;
    GetExitCodeProcess(im.proc, &code);
    im.waited = true;
    res.ExitCode = res.Killed ? -1 : static_cast<int>(code);
    return res;
}

ProcessResult RunProcess(ProcessSpec spec, std::stop_token stop) {
    return Process(std::move(spec)).Wait(stop);
}

void startDetached(const ProcessSpec& spec) {
    if (spec.Args.empty()) throw Error("exec: no program given");
    Start start = startOf(spec);
    std::wstring dir = wide(spec.Dir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handle of ours passes to it, and without a console of its own our Ctrl+C never reaches
    // it; Windows has no pipe signal to pass on (a write to a closed pipe fails there).
    if (!CreateProcessW(start.file.c_str(), start.line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        startFailed(spec.Args[0], GetLastError());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

std::string findProgram(const std::string& name) {
    std::string file = name;
    if (file.empty()) return "";
    // Windows adds ".exe" to a name without an extension; a name with a folder or a drive in it
    // is taken as given.
    size_t base = file.find_last_of("\\/:");
    if (file.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) file += ".exe";
    if (base != std::string::npos) {
        file = fullPath(file);
        return !file.empty() && isFile(file) ? file : "";
    }
    for (const std::string& dir : pathFolders()) {
        // An empty or relative element names the working folder or one below it.
        if (!isFullPath(dir)) continue;
        std::string full = fullPath(joinPath(dir, file));
        if (!full.empty() && isFile(full)) return full;
    }
    return "";
}

std::string selfPath() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return narrow(buf);
}

}  // namespace zelk::platform
#endif
