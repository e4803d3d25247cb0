#ifdef _WIN32
#include "platform/files.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ascii_case.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_paths.hpp"
#include "platform/windows_text.hpp"
#include "platform/errors.hpp"
#include "platform/platform.hpp"

namespace zelk::platform {

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

int errnoOf(unsigned long e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        default: return EIO;
    }
}

namespace {

// The paths a test has the layer see as reparse points: full, with backslashes, compared
// without regard to case. Empty outside tests, where looking costs nothing more.
std::mutex testReparseMutex;
std::vector<std::wstring> testReparsePoints;
std::atomic<bool> anyTestReparsePoint{false};

// How a test's reparse point is kept and compared: the path in full without a trailing
// separator; empty for a path the system cannot give in full, which matches none.
std::wstring reparseKey(const std::wstring& path) {
    std::wstring full = wide(fullPath(narrow(path)));
    std::replace(full.begin(), full.end(), L'/', L'\\');
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

// The attributes of the path as the system gave them, with a test's reparse point added.
DWORD seenAttributes(const std::wstring& path, DWORD attrs) {
    if (!anyTestReparsePoint.load() || attrs == INVALID_FILE_ATTRIBUTES) return attrs;
    const std::wstring full = reparseKey(path);
    if (full.empty()) return attrs;
    std::lock_guard l(testReparseMutex);
    for (const auto& p : testReparsePoints)
        if (_wcsicmp(p.c_str(), full.c_str()) == 0) return attrs | FILE_ATTRIBUTE_REPARSE_POINT;
    return attrs;
}

}  // namespace

std::string fullPath(const std::string& path) {
    const std::wstring w = wide(path);
    for (DWORD size = MAX_PATH;;) {
        std::wstring full(size, L'\0');
        const DWORD n = ::GetFullPathNameW(w.c_str(), size, full.data(), nullptr);
        if (n == 0) return {};
        if (n < size) {
            full.resize(n);
            return narrow(full);
        }
        size = n;  // the size it needs, its end included
    }
}

void treatAsReparsePointForTests(const std::string& path) {
    if (path.empty()) {
        std::lock_guard l(testReparseMutex);
        testReparsePoints.clear();
        return;
    }
    const std::wstring key = reparseKey(wide(path));
    if (key.empty()) throw PathError("open", path, EINVAL);
    std::lock_guard l(testReparseMutex);
    testReparsePoints.push_back(key);
    anyTestReparsePoint = true;
}

namespace {

// Opens with CreateFileW, so the handle may also change the file's access list
// (restrictOpenToOwner) and a link at the path is never followed, and wraps the handle in a
// C runtime descriptor: CreateNew creates the name or fails on any name there (a link too),
// ExistingNoFollow opens the path itself and refuses a reparse point (ELOOP).
int openOwnHandle(const std::string& path, OpenFor how, unsigned mode, int& err) {
    const bool create = how == OpenFor::CreateNew;
    const DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE | WRITE_DAC | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, create ? CREATE_NEW : OPEN_EXISTING,
                             create ? attrs : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = errnoOf(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = create || ::GetFileInformationByHandle(h, &info);
    const bool reparse = !create && known && (seenAttributes(wide(path), info.dwFileAttributes) & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!known || reparse) {
        err = reparse ? ELOOP : errnoOf(::GetLastError());
        ::CloseHandle(h);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    err = fd < 0 ? errno : 0;
    if (fd < 0) ::CloseHandle(h);
    return fd;
}

}  // namespace

int openFile(const std::string& path, OpenFor how, unsigned mode, int& err) {
    if (how == OpenFor::CreateNew || how == OpenFor::ExistingNoFollow) return openOwnHandle(path, how, mode, err);
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (how) {
        case OpenFor::Read: flags |= _O_RDONLY; break;
        case OpenFor::Truncate: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
        case OpenFor::Append: flags |= _O_WRONLY | _O_CREAT | _O_APPEND; break;
        case OpenFor::TruncateNoFollow: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
        case OpenFor::Write: flags |= _O_WRONLY | _O_CREAT; break;
        case OpenFor::CreateNew:
        case OpenFor::ExistingNoFollow: break;
    }
    // The C runtime follows links and junctions; refuse them before opening, as O_NOFOLLOW does.
    if (how == OpenFor::TruncateNoFollow && isLink(path)) {
        err = ELOOP;
        return -1;
    }
    int perm = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    int fd = _wopen(wide(path).c_str(), flags, perm);
    err = fd < 0 ? errno : 0;
    // The C runtime opens directories for reading on Windows; reading one fails as on Linux.
    if (fd >= 0 && how == OpenFor::Read) {
        DWORD attrs = GetFileAttributesW(wide(path).c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            _close(fd);
            err = EISDIR;
            return -1;
        }
    }
    return fd;
}

long readSome(int fd, char* buf, std::size_t n) {
    if (n > 1u << 30) n = 1u << 30;
    return _read(fd, buf, static_cast<unsigned>(n));
}

long writeSome(int fd, const char* buf, std::size_t n) {
    if (n > 1u << 30) n = 1u << 30;
    if (n > 0 && (n = diskRoomFor(n)) == 0) return -1;
    long got = _write(fd, buf, static_cast<unsigned>(n));
    // A descriptor not open for writing is EBADF, as the C runtime documents it and Linux says
    // it; some runtimes pass the system's "access denied" on as EACCES instead.
    if (got < 0 && errno == EACCES) errno = EBADF;
    return got;
}

int seekFile(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) >= 0 ? 0 : errno; }
int truncateFile(int fd, int64_t size) { return _chsize_s(fd, size); }
int syncFile(int fd) { return _commit(fd) == 0 ? 0 : errno; }
int closeFile(int fd) { return _close(fd) == 0 ? 0 : errno; }
int makeDir(const std::string& path, unsigned) { return _wmkdir(wide(path).c_str()) == 0 ? 0 : errno; }

int replaceFile(const std::string& from, const std::string& to) {
    std::wstring target = wide(to);
    if (MoveFileExW(wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    DWORD e = GetLastError();
    // Windows refuses a folder in the way as access denied; say what it is, as Linux does.
    DWORD attrs = GetFileAttributesW(target.c_str());
    if (e == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    return errnoOf(e);
}

int renameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING a name already taken (by a link too) is refused.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    return errnoOf(GetLastError());
}

int removeFile(const std::string& path) { return _wunlink(wide(path).c_str()) == 0 ? 0 : errno; }

std::string fileNameForm(std::string_view name) {
    if (name.empty() || !validUTF8(name)) return std::string(name);
    const std::wstring w = wide(std::string(name));
    const int n = static_cast<int>(w.size());
    // The invariant table, as the file systems compare names, whatever the user's language.
    std::wstring upper(w.size(), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, w.data(), n, upper.data(), n) != n) return std::string(name);
    return narrow(upper);
}

std::string finalPathOf(void* handle) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), buf.data(),
                                                    static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n + 1);
    }
    // \\?\C:\x is C:\x, and \\?\UNC\server\share\x is \\server\share\x.
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
    return narrow(buf);
}

std::string linkedPath(const std::string& path) {
    if (!isLink(path)) return path;
    // Opened through its links, the file tells its own final name.
    HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    const std::string resolved = finalPathOf(h);
    ::CloseHandle(h);
    return resolved.empty() ? path : resolved;
}

int setPosixMode(const std::string&, unsigned) { return 0; }

namespace {

// 100-nanosecond ticks since 1601-01-01, 11644473600 seconds before the Unix epoch.
std::chrono::system_clock::time_point timeOf(const FILETIME& t) {
    const int64_t ticks = (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<int64_t, std::ratio<1, 10000000>>(ticks - 116444736000000000LL)));
}

}  // namespace

namespace {

// The one rule for what a file is here: any reparse point (a link, a junction) is a Link, as
// lstat sees a symbolic link on Linux, so that no walk follows one; then a directory; then a
// device, or what a handle says is no disk file (a pipe, a console), is Other. A listing has
// no handle: its entries are the folder's, on its disk.
PathInfo::Kind kindOf(DWORD attrs, DWORD fileType) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return PathInfo::Kind::Link;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return PathInfo::Kind::Dir;
    if ((attrs & FILE_ATTRIBUTE_DEVICE) || fileType != FILE_TYPE_DISK) return PathInfo::Kind::Other;
    return PathInfo::Kind::File;
}

void fillInfo(DWORD attrs, DWORD fileType, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, PathInfo& out) {
    out.kind = kindOf(attrs, fileType);
    out.size = (static_cast<int64_t>(sizeHigh) << 32) | sizeLow;
    out.mtime = timeOf(written);
    out.mode = std::nullopt;
}

// What the open handle is. A console or a pipe tells no file information: Other, sized 0.
// `path` names what the handle opened without following a link, for a test's reparse point.
int lookAtHandle(HANDLE h, PathInfo& out, const std::wstring& path = {}) {
    const DWORD type = ::GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        if (type == FILE_TYPE_DISK) return errnoOf(::GetLastError());
        out = PathInfo{};
        return 0;
    }
    if (!path.empty()) info.dwFileAttributes = seenAttributes(path, info.dwFileAttributes);
    fillInfo(info.dwFileAttributes, type, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, out);
    out.links = info.nNumberOfLinks;
    out.device = info.dwVolumeSerialNumber;
    out.number = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}

// \\.\pipe\NAME, \\?\pipe\NAME or \\HOST\pipe\NAME, with either separator: a named pipe. Only
// the name tells, since every open of one connects to it.
bool namesPipe(const std::string& path) {
    if (path.size() < 3 || !isPathSeparator(path[0]) || !isPathSeparator(path[1])) return false;
    size_t host = 2;
    while (host < path.size() && !isPathSeparator(path[host])) host++;
    if (host == 2 || path.size() < host + 6) return false;
    return asciiLower(path.substr(host + 1, 4)) == "pipe" && isPathSeparator(path[host + 5]);
}

}  // namespace

int lookAt(const std::string& path, PathInfo& out) {
    // Any open of a pipe's name connects to it, taking the instance its writer or reader waits
    // for: a pipe is looked at by asking whether one of that name is there.
    if (namesPipe(path)) {
        if (!::WaitNamedPipeW(wide(path).c_str(), 1) && ::GetLastError() != ERROR_SEM_TIMEOUT) return errnoOf(::GetLastError());
        out = PathInfo{};
        return 0;
    }
    // The path itself (a link or junction is not followed), opened for its attributes alone,
    // which no other opener's sharing refuses and which a folder allows as well.
    HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        // A file the system keeps open for itself (the paging file) still tells its attributes.
        WIN32_FILE_ATTRIBUTE_DATA d{};
        if ((e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) &&
            GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &d)) {
            out = PathInfo{};
            fillInfo(seenAttributes(wide(path), d.dwFileAttributes), FILE_TYPE_DISK, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime, out);
            return 0;
        }
        return errnoOf(e);
    }
    int err = lookAtHandle(h, out, wide(path));
    ::CloseHandle(h);
    return err;
}

int lookAtOpen(int fd, PathInfo& out) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return EBADF;
    return lookAtHandle(h, out);
}

std::vector<DirEntry> listDir(const std::string& dir) {
    // The listing itself says what each entry is, so a link is seen without following it.
    const std::wstring pattern = wide(joinPath(dir.empty() ? "." : dir, "*"));
    WIN32_FIND_DATAW d{};
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    std::vector<DirEntry> out;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return out;  // the root of an empty drive: no "." either
        throw PathError("open", dir, errnoOf(e));
    }
    do {
        const std::wstring name = d.cFileName;
        if (name == L"." || name == L"..") continue;
        DirEntry& entry = out.emplace_back();
        entry.name = narrow(name);
        const DWORD attrs = anyTestReparsePoint.load() ? seenAttributes(wide(joinPath(dir, entry.name)), d.dwFileAttributes)
                                                       : d.dwFileAttributes;
        fillInfo(attrs, FILE_TYPE_DISK, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime, entry.info);
    } while (FindNextFileW(h, &d));
    const DWORD e = ::GetLastError();
    FindClose(h);
    if (e != ERROR_NO_MORE_FILES) throw PathError("read", dir, errnoOf(e));
    return out;
}

namespace {

// The security identifier of the user the process runs as.
std::vector<unsigned char> currentUser() {
    HANDLE tok = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tok)) return {};
    DWORD len = 0;
    GetTokenInformation(tok, TokenUser, nullptr, 0, &len);
    std::vector<unsigned char> buf(len);
    bool ok = len && GetTokenInformation(tok, TokenUser, buf.data(), len, &len);
    CloseHandle(tok);
    if (!ok) return {};
    return buf;
}

PSID sidOf(std::vector<unsigned char>& tokenUser) {
    return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

// An access list that grants the current user alone full control (LocalFree it), or the
// Windows error code.
unsigned long ownerOnlyAcl(PACL& acl) {
    auto user = currentUser();
    if (user.empty()) return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    EXPLICIT_ACCESSW ea{};
    ea.grfAccessPermissions = GENERIC_ALL;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
    ea.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sidOf(user));
    acl = nullptr;
    return SetEntriesInAclW(1, &ea, nullptr, &acl);
}

// Protected: the folder's inheritable entries no longer apply to the file.
constexpr SECURITY_INFORMATION kProtectedDacl = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

int restrictToOwner(const std::string& path) {
    PACL acl = nullptr;
    if (DWORD rc = ownerOnlyAcl(acl)) return errnoOf(rc);
    std::wstring w = wide(path);
    DWORD rc = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    return rc == ERROR_SUCCESS ? 0 : errnoOf(rc);
}

int copyAccess(const std::string& from, const std::string& to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring f = wide(from), t = wide(to);
    DWORD rc = GetNamedSecurityInfoW(f.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                     nullptr, &sd);
    if (rc != ERROR_SUCCESS) return errnoOf(rc);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED))
        rc = SetNamedSecurityInfoW(t.data(), SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    return rc == ERROR_SUCCESS ? 0 : errnoOf(rc);
}

int restrictOpenToOwner(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return EBADF;
    PACL acl = nullptr;
    if (DWORD rc = ownerOnlyAcl(acl)) return errnoOf(rc);
    DWORD rc = SetSecurityInfo(h, SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    return rc == ERROR_SUCCESS ? 0 : errnoOf(rc);
}

bool ownerOnly(const std::string& path) {
    auto user = currentUser();
    if (user.empty()) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring w = wide(path);
    if (GetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool only = false;
    if (dacl) {  // no list at all would mean everyone may do anything
        only = true;
        for (DWORD i = 0; i < dacl->AceCount; i++) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) { only = false; break; }
            auto* head = static_cast<ACE_HEADER*>(ace);
            if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            if (!EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), sidOf(user))) { only = false; break; }
        }
    }
    LocalFree(sd);
    return only;
}

std::optional<unsigned> posixMode(const std::string&) { return std::nullopt; }
unsigned creationMask() { return 0; }

int ipVersion(const std::string& text) {
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) return 4;
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return 6;
    return 0;
}

namespace {

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// How long a wait for input goes without looking at the stop token.
constexpr DWORD kWaitSliceMs = 50;

long failed(DWORD err) {
    errno = errnoOf(err);
    return -1;
}

// A console read in line mode waits for the Enter key. Ctrl+C ends it early with nothing read,
// and the console's control handler, which requests the stop, runs on a thread of its own, so
// it may come a moment later: an empty read waits for it briefly.
long readConsoleText(HANDLE h, char* buf, size_t n, const std::stop_token& stop) {
    wchar_t wbuf[4096];
    // At most 4 bytes of UTF-8 for every 2 units read, 3 for a single one: the text fits.
    const DWORD units = static_cast<DWORD>(std::min<size_t>(std::size(wbuf), n / 4));
    DWORD got = 0;
    BOOL ok = ::ReadConsoleW(h, wbuf, units - 1, &got, nullptr);
    const DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    // The second half of a character split by the count is waiting already.
    DWORD more = 0;
    if (ok && got > 0 && IS_HIGH_SURROGATE(wbuf[got - 1]) && ::ReadConsoleW(h, wbuf + got, 1, &more, nullptr))
        got += more;
    if (got == 0)
        for (int i = 0; i < 50 && !stop.stop_requested(); i++) ::Sleep(5);
    if (stop.stop_requested()) throw CanceledError();
    if (!ok) return failed(err);
    std::string text = narrow(std::wstring(wbuf, got));
    if (!text.empty() && text[0] == '\x1a') return 0;  // Ctrl+Z at the start of a line: the end
    std::copy(text.begin(), text.end(), buf);
    return static_cast<long>(text.size());
}

// A pipe is looked at in slices until it holds data or its writer is gone.
long readPipe(HANDLE h, char* buf, size_t n, const std::stop_token& stop) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    for (;;) {
        if (stop.stop_requested()) throw CanceledError();
        DWORD avail = 0;
        if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer is done: its end
            break;  // not a pipe that can be looked into (a socket): read as it comes
        }
        if (avail > 0) {
            want = std::min(want, avail);
            break;
        }
        ::Sleep(kWaitSliceMs);
    }
    DWORD got = 0;
    if (!::ReadFile(h, buf, want, &got, nullptr)) {
        const DWORD err = ::GetLastError();
        return err == ERROR_BROKEN_PIPE ? 0 : failed(err);
    }
    return static_cast<long>(got);
}

long readWatching(HANDLE h, char* buf, size_t n, const std::stop_token& stop) {
    if (stop.stop_requested()) throw CanceledError();
    const DWORD type = ::GetFileType(h);
    DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode)) return readConsoleText(h, buf, n, stop);
    if (type == FILE_TYPE_PIPE) return readPipe(h, buf, n, stop);
    DWORD got = 0;
    if (!::ReadFile(h, buf, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got, nullptr)) {
        const DWORD err = ::GetLastError();
        return err == ERROR_BROKEN_PIPE ? 0 : failed(err);
    }
    return static_cast<long>(got);
}

}  // namespace

long readStandardInput(char* buf, std::size_t n, std::stop_token stop) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) {
        if (stop.stop_requested()) throw CanceledError();
        return 0;  // no standard input at all reads as an empty one
    }
    return readWatching(in, buf, n, stop);
}

ReadableFile::ReadableFile(const std::string& path, FileKinds kinds) : path_(path) {
    Handle f{::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) throw PathError("open", path, errnoOf(::GetLastError()));
    adopt(reinterpret_cast<intptr_t>(f.h), kinds);
    f.h = INVALID_HANDLE_VALUE;
}

void ReadableFile::adopt(intptr_t handle, FileKinds kinds) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    const DWORD type = ::GetFileType(h);
    if (kinds == FileKinds::RegularOrStream && (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR)) {
        // A pipe or a device the user named: read to its end, its size unknown.
        stream_ = true;
        handle_ = handle;
        return;
    }
    switch (type) {
        case FILE_TYPE_DISK: break;
        case FILE_TYPE_PIPE: throw Error("read " + path_ + ": not a regular file (a named pipe)");
        case FILE_TYPE_CHAR: throw Error("read " + path_ + ": not a regular file (a device)");
        default: throw Error("read " + path_ + ": not a regular file");
    }
    PathInfo info;
    if (int err = lookAtHandle(h, info)) throw PathError("stat", path_, err);
    if (info.kind == PathInfo::Kind::Dir) throw Error("read " + path_ + ": not a regular file (a directory)");
    if (info.kind != PathInfo::Kind::File) throw Error("read " + path_ + ": not a regular file");
    size_ = info.size;
    mtime_ = info.mtime;
    handle_ = handle;
}

namespace {

HANDLE openAsItself(const std::string& path, DWORD access) {
    return ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::unique_ptr<ReadableFile> ReadableFile::Inside(const std::string& dir, const std::string& name) {
    const InsidePath where = pathInside(dir, name);
    if (where.leaves || !where.problem.empty()) throw Error("open " + joinPath(dir, name) + ": " + where.problem);
    if (where.elements.empty()) throw Error("read " + where.path + ": not a regular file (a directory)");
    auto throughLink = [&](const std::string& upTo) {
        return Error("open " + where.path + ": " + upTo + " is a link, which is not followed");
    };
    beforeOpenForTests(where.path);
    // Each element opened as itself: a reparse point (a link, a junction) is refused, and so is
    // an element that the system resolves to anywhere but the folder's own path with the
    // element's name after it, which a link the attributes do not show (a Unix one under Wine)
    // or one put in place after an element before it was looked at would do.
    Handle folder{::CreateFileW(wide(dir.empty() ? "." : dir).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (folder.h == INVALID_HANDLE_VALUE) throw PathError("open", where.path, errnoOf(::GetLastError()));
    std::string expected = finalPathOf(folder.h);
    std::string at = dir, upTo;
    Handle f;
    for (size_t k = 0; k < where.elements.size(); k++) {
        const bool last = k + 1 == where.elements.size();
        at = joinPath(at, where.elements[k]);
        upTo = joinPath(upTo, where.elements[k]);
        if (!expected.empty()) expected = joinPath(expected, where.elements[k]);
        Handle element{openAsItself(at, last ? GENERIC_READ : FILE_READ_ATTRIBUTES)};
        if (element.h == INVALID_HANDLE_VALUE) throw PathError("open", where.path, errnoOf(::GetLastError()));
        PathInfo info;
        if (lookAtHandle(element.h, info, wide(at)) == 0) {
            if (info.kind == PathInfo::Kind::Link) throw throughLink(upTo);
            if (!last && info.kind != PathInfo::Kind::Dir) throw PathError("open", where.path, ENOTDIR);
        }
        if (!expected.empty()) {
            const std::string resolved = finalPathOf(element.h);
            if (!resolved.empty() && fileNameForm(resolved) != fileNameForm(expected)) throw throughLink(upTo);
        }
        if (last) std::swap(f.h, element.h);
    }
    std::unique_ptr<ReadableFile> out(new ReadableFile());
    out->path_ = where.path;
    out->adopt(reinterpret_cast<intptr_t>(f.h), FileKinds::Regular);
    f.h = INVALID_HANDLE_VALUE;
    return out;
}

std::unique_ptr<ReadableFile> ReadableFile::Listed(const std::string& dir, const std::string& name,
                                                   const PathInfo& listed) {
    std::unique_ptr<ReadableFile> f = Inside(dir, name);
    PathInfo now;
    if (int err = lookAtHandle(reinterpret_cast<HANDLE>(f->handle_), now)) throw PathError("stat", f->path_, err);
    // A listing that tells no file number (listDir's here, or a file system that keeps none)
    // has nothing to compare; one that does is held to it.
    if (listed.number != 0 && !now.sameFile(listed))
        throw Error("read " + f->path_ + ": the file was replaced after its folder was listed");
    return f;
}

ReadableFile::~ReadableFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

// A folder opened as itself, shared for reading and writing but not for deleting, so that it
// cannot be moved or removed while it is held.
// Listed through the handle as well (FILE_LIST_DIRECTORY), never by the path.
constexpr DWORD kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;

HANDLE openFolderHeld(const std::string& path) {
    return ::CreateFileW(wide(path).c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Folder::Folder(const std::string& path) : path_(path) {
    // The user's folder: a link at it is followed, and what it resolves to is the folder.
    HANDLE h = ::CreateFileW(wide(path.empty() ? "." : path).c_str(), kFolderAccess,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw PathError("open", path, errnoOf(::GetLastError()));
    handle_ = reinterpret_cast<intptr_t>(h);
    final_ = finalPathOf(h);
    countFolderForTests(1);
}

Folder::~Folder() {
    if (handle_ == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    countFolderForTests(-1);
}

std::vector<DirEntry> Folder::List() const {
    // The listing of the open folder itself: what is at its path now plays no part.
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Each entry is told apart as lookAtHandle tells an open file: the volume (the folder's own;
    // a mount point in it is a reparse point, never gone into) and the file index, so that a
    // file or folder opened after the listing is held to be the entry listed.
    BY_HANDLE_FILE_INFORMATION self{};
    if (!::GetFileInformationByHandle(h, &self)) throw PathError("read", path_, errnoOf(::GetLastError()));
    std::vector<DirEntry> out;
    std::vector<unsigned char> buf(64 << 10);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(h, kind, buf.data(), static_cast<DWORD>(buf.size()))) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_NO_MORE_FILES) break;
            throw PathError("read", path_, errnoOf(e));
        }
        for (size_t at = 0;;) {
            const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data() + at);
            const std::wstring name(d->FileName, d->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                DirEntry& entry = out.emplace_back();
                entry.name = narrow(name);
                const DWORD attrs = anyTestReparsePoint.load()
                                        ? seenAttributes(wide(joinPath(path_, entry.name)), d->FileAttributes)
                                        : d->FileAttributes;
                FILETIME written{static_cast<DWORD>(d->LastWriteTime.LowPart), static_cast<DWORD>(d->LastWriteTime.HighPart)};
                fillInfo(attrs, FILE_TYPE_DISK, static_cast<DWORD>(d->EndOfFile.HighPart), d->EndOfFile.LowPart, written,
                         entry.info);
                // 0 where the file system keeps no index (then nothing is compared).
                entry.info.number = static_cast<uint64_t>(d->FileId.QuadPart);
                if (entry.info.number != 0) entry.info.device = self.dwVolumeSerialNumber;
            }
            if (d->NextEntryOffset == 0) break;
            at += d->NextEntryOffset;
        }
    }
    return out;
}

int Folder::Self(PathInfo& out) const { return lookAtHandle(reinterpret_cast<HANDLE>(handle_), out); }

int Folder::Open(const std::string& name, bool make, std::unique_ptr<Folder>& out) const {
    const std::string path = joinPath(path_, name);
    beforeOpenForTests(path);
    if (make && !::CreateDirectoryW(wide(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return errnoOf(::GetLastError());
    Handle h{openFolderHeld(path)};
    if (h.h == INVALID_HANDLE_VALUE) return errnoOf(::GetLastError());
    PathInfo info;
    if (int err = lookAtHandle(h.h, info, wide(path))) return err;
    if (info.kind == PathInfo::Kind::Link) return ELOOP;
    // A link that the attributes do not show (a Unix one under Wine) resolves elsewhere.
    const std::string resolved = finalPathOf(h.h);
    if (!final_.empty() && !resolved.empty() && fileNameForm(resolved) != fileNameForm(joinPath(final_, name)))
        return ELOOP;
    if (info.kind != PathInfo::Kind::Dir) return ENOTDIR;
    out.reset(new Folder());
    out->path_ = path;
    out->handle_ = reinterpret_cast<intptr_t>(h.h);
    out->final_ = resolved.empty() ? joinPath(final_, name) : resolved;
    h.h = INVALID_HANDLE_VALUE;
    countFolderForTests(1);
    return 0;
}

int Folder::Look(const std::string& name, PathInfo& out) const { return lookAt(joinPath(path_, name), out); }

int Folder::Create(const std::string& name, unsigned mode, int& err) const {
    const std::string path = joinPath(path_, name);
    beforeOpenForTests(path);
    // CREATE_NEW makes the name or fails on anything there, a link too; the folder is held, so
    // the path still names this folder's entry.
    return openOwnHandle(path, OpenFor::CreateNew, mode, err);
}

int Folder::Rename(const std::string& from, const std::string& to) const {
    return replaceFile(joinPath(path_, from), joinPath(path_, to));
}

int Folder::Remove(const std::string& name) const { return removeFile(joinPath(path_, name)); }

void ReadableFile::Seek(int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN))
        throw PathError("seek", path_, errnoOf(::GetLastError()));
}

size_t ReadableFile::Read(char* buf, size_t n) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &got, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE) return 0;  // a pipe whose writer is done: its end
        throw PathError("read", path_, errnoOf(err));
    }
    return got;
}

size_t ReadableFile::Read(char* buf, size_t n, std::stop_token stop) {
    if (!stream_) {
        if (stop.stop_requested()) throw CanceledError();
        return Read(buf, n);
    }
    long got = readWatching(reinterpret_cast<HANDLE>(handle_), buf, n, stop);
    if (got < 0) throw PathError("read", path_, errno);
    return static_cast<size_t>(got);
}

bool isStream(const std::string& path) {
    if (namesPipe(path)) return true;
    // Opening a device without asking for any access reads its kind and does nothing else.
    Handle f{::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(f.h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

int openStream(const std::string& path, std::stop_token stop, int& err) {
    const bool pipe = namesPipe(path);
    const std::wstring name = wide(path);
    for (;;) {
        if (stop.stop_requested()) throw CanceledError();
        // A pipe is written overlapped, so that a stop can end a write its reader does not take.
        Handle f{::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               pipe ? FILE_FLAG_OVERLAPPED : 0, nullptr)};
        if (f.h == INVALID_HANDLE_VALUE) {
            const DWORD e = ::GetLastError();
            if (pipe && e == ERROR_PIPE_BUSY) {  // every instance taken: wait for one in slices
                ::WaitNamedPipeW(name.c_str(), kWaitSliceMs);
                continue;
            }
            err = errnoOf(e);
            return -1;
        }
        const DWORD type = ::GetFileType(f.h);
        if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
            err = EINVAL;
            return -1;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(f.h), _O_BINARY);
        if (fd < 0) {
            err = errno;
            return -1;
        }
        f.h = INVALID_HANDLE_VALUE;
        err = 0;
        return fd;
    }
}

long writeStream(int fd, const char* buf, std::size_t n, const std::stop_token& stop) {
    if (stop.stop_requested()) throw CanceledError();
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD put = 0;
    if (::GetFileType(h) != FILE_TYPE_PIPE) {
        if (!::WriteFile(h, buf, want, &put, nullptr)) return failed(::GetLastError());
        return static_cast<long>(put);
    }
    Handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!event.h) {
        event.h = INVALID_HANDLE_VALUE;
        return failed(::GetLastError());
    }
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    if (!::WriteFile(h, buf, want, nullptr, &ov)) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_IO_PENDING) return failed(e);
        while (::WaitForSingleObject(event.h, kWaitSliceMs) == WAIT_TIMEOUT) {
            if (!stop.stop_requested()) continue;
            ::CancelIoEx(h, &ov);
            ::GetOverlappedResult(h, &ov, &put, TRUE);
            throw CanceledError();
        }
    }
    if (!::GetOverlappedResult(h, &ov, &put, TRUE)) return failed(::GetLastError());
    return static_cast<long>(put);
}

namespace {

// A security descriptor for creating files that only the current user may open.
struct PrivateSecurity {
    PACL acl = nullptr;
    SECURITY_DESCRIPTOR sd{};
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    DWORD error = ERROR_SUCCESS;

    PrivateSecurity() {
        if ((error = ownerOnlyAcl(acl))) return;
        if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            error = GetLastError();
    }
    ~PrivateSecurity() {
        if (acl) LocalFree(acl);
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
};

// Narrows the open file to the owner (a replaced file keeps its old access list otherwise),
// writes the data and closes it. Throws PathError.
void fillPrivate(Handle& f, const PrivateSecurity& sec, const std::string& path, std::string_view data) {
    if (DWORD rc = SetSecurityInfo(f.h, SE_FILE_OBJECT, kProtectedDacl, nullptr, nullptr, sec.acl, nullptr))
        throw PathError("chmod", path, errnoOf(rc));
    while (!data.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
        DWORD n = 0;
        if (!::WriteFile(f.h, data.data(), chunk, &n, nullptr)) throw PathError("write", path, errnoOf(::GetLastError()));
        data.remove_prefix(n);
    }
    HANDLE h = f.h;
    f.h = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) throw PathError("close", path, errnoOf(::GetLastError()));
}

HANDLE createPrivate(const std::string& path, PrivateSecurity& sec, DWORD disposition) {
    return ::CreateFileW(wide(path).c_str(), GENERIC_WRITE | WRITE_DAC, 0, &sec.sa, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool writePrivateFile(const std::string& path, std::string_view data, bool replace) {
    PrivateSecurity sec;
    if (sec.error) throw PathError("open", path, errnoOf(sec.error));
    // CREATE_NEW fails on any existing name, a link included.
    Handle f{createPrivate(path, sec, replace ? CREATE_ALWAYS : CREATE_NEW)};
    if (f.h == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (!replace && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)) return false;
        throw PathError("open", path, errnoOf(code));
    }
    fillPrivate(f, sec, path, data);
    return true;
}

}  // namespace zelk::platform
#endif
