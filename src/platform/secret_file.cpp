/*
 * Writes a buffer to a file with access for its owner alone, with one implementation for Windows
 * and one for POSIX. Both open or create the file with narrow access, set that access again on the
 * open handle, write until the data is used up and close. Narrowing comes before the first write,
 * so a replaced file is still empty when its access changes. Failures become util::PathError with
 * the failed step and an errno value, which Windows codes are first mapped to.
 */
#include "platform/secret_file.hpp"

#include <cerrno>

#include "util/fileio.hpp"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelk::platform {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& s) {
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

int errnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        // Any other code, a full disk for example, is reported as EIO.
        default: return EIO;
    }
}

// Owner rights alone, not inherited from the folder.
struct OwnerOnly {
    // Allocated by the conversion and released with LocalFree; null tells the caller that the
    // conversion failed.
    PSECURITY_DESCRIPTOR sd = nullptr;
    OwnerOnly() {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &sd,
                                                             nullptr);
    }
    ~OwnerOnly() {
        if (sd) LocalFree(sd);
    }
};

}  // namespace

bool writePrivateFile(const std::string& path, std::string_view data, bool replace) {
    OwnerOnly acl;
    if (!acl.sd) throw util::PathError("open", path, errnoOf(GetLastError()));
    SECURITY_ATTRIBUTES sa{sizeof sa, acl.sd, FALSE};
    // Share mode 0 keeps others from opening the file until the handle is closed.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, &sa,
                           replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (!replace && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)) return false;
        throw util::PathError("open", path, errnoOf(code));
    }
    // An existing file keeps its access list on CREATE_ALWAYS: narrow it as chmod would.
    BOOL present = FALSE, defaulted = FALSE;
    // Points into acl.sd, so acl must outlive the SetSecurityInfo call.
    PACL dacl = nullptr;
    // Starts as an error, so failing to get the list counts as failing to narrow.
    DWORD rc = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorDacl(acl.sd, &present, &dacl, &defaulted))
        rc = SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, dacl, nullptr);
    // Without replace the file was just created with this list through sa, so a failure here is
    // ignored.
    if (rc != ERROR_SUCCESS && replace) {
        CloseHandle(h);
        throw util::PathError("chmod", path, errnoOf(rc));
    }
    while (!data.empty()) {
        // WriteFile takes a 32-bit length, so 3 GiB goes out in three or more writes.
        DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(h, data.data(), chunk, &written, nullptr)) {
            // Read before CloseHandle, which may change the last error.
            DWORD code = GetLastError();
            CloseHandle(h);
            throw util::PathError("write", path, errnoOf(code));
        }
        data.remove_prefix(written);
    }
    if (!CloseHandle(h)) throw util::PathError("close", path, errnoOf(GetLastError()));
    return true;
}

#else

bool writePrivateFile(const std::string& path, std::string_view data, bool replace) {
    // O_EXCL makes the existence test and the creation one step, so no other process can slip a
    // file in between.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (!replace && errno == EEXIST) return false;
        throw util::PathError("open", path, errno);
    }
    // A replaced file keeps its old mode unless narrowed; a new one already has 0600.
    if (::fchmod(fd, 0600) != 0 && replace) {
        int e = errno;
        ::close(fd);
        throw util::PathError("chmod", path, e);
    }
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because close may overwrite errno.
            int e = errno;
            ::close(fd);
            throw util::PathError("write", path, e);
        }
        // A write may take only part of the data; the loop continues with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) throw util::PathError("close", path, errno);
    return true;
}

#endif

}  // namespace zelk::platform
