#ifdef _WIN32
#include "platform/files.hpp"

#include <windows.h>

#include <cerrno>
#include <random>

#include "util/errors.hpp"
#include "util/fileio.hpp"

namespace zelk::platform {

namespace {

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

int errnoOf(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

std::string limitText(int64_t n) {
    if (n > 0 && n % (1 << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

std::string readRegularFile(const std::string& path, int64_t limit) {
    Handle f{::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) throw util::PathError("open", path, errnoOf(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(f.h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw Error("read " + path + ": not a regular file");
    std::string tooLarge = "read " + path + ": the file is larger than " + limitText(limit);
    int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) throw Error(tooLarge);
    std::string data;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(f.h, buf, sizeof buf, &n, nullptr)) throw util::PathError("read", path, errnoOf(::GetLastError()));
        if (n == 0) break;
        data.append(buf, n);
        if (static_cast<int64_t>(data.size()) > limit) throw Error(tooLarge);
    }
    return data;
}

std::string writeNewPrivateFile(const std::string& dir, const std::string& prefix, std::string_view data) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string path;
    Handle f;
    for (int attempt = 0; attempt < 100 && f.h == INVALID_HANDLE_VALUE; attempt++) {
        std::string name = prefix;
        for (int i = 0; i < 10; i++) name += letters[rd() % (sizeof letters - 1)];
        path = (dir.empty() ? std::string(".") : dir) + "\\" + name;
        // CREATE_NEW fails on any existing name, a link included. The file inherits the
        // folder's access list, which for the user's profile folders is the user's own.
        f.h = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f.h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            throw util::PathError("open", path, errnoOf(::GetLastError()));
    }
    if (f.h == INVALID_HANDLE_VALUE) throw util::PathError("open", path, EEXIST);
    try {
        size_t done = 0;
        while (done < data.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
            DWORD n = 0;
            if (!::WriteFile(f.h, data.data() + done, chunk, &n, nullptr))
                throw util::PathError("write", path, errnoOf(::GetLastError()));
            done += n;
        }
        if (!::FlushFileBuffers(f.h)) throw util::PathError("sync", path, errnoOf(::GetLastError()));
        HANDLE h = f.h;
        f.h = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(h)) throw util::PathError("close", path, errnoOf(::GetLastError()));
    } catch (...) {
        if (f.h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(f.h);
            f.h = INVALID_HANDLE_VALUE;
        }
        ::DeleteFileW(wide(path).c_str());
        throw;
    }
    return path;
}

}  // namespace zelk::platform
#endif
