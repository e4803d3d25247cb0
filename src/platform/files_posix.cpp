/*
 * Does file work through POSIX calls in builds that are not for Windows. The plain functions
 * mostly hand back 0 or an errno value, while the constructors of ReadableFile and Folder and the
 * reading methods throw PathError. A Folder holds an open directory, and names given to it are
 * looked up from that descriptor, so its path may be renamed meanwhile without effect. A
 * ReadableFile passes through adopt(), which checks the kind of what was opened and only then
 * takes over the descriptor. Waits on pipes and terminals are cut into slices so that a stop token
 * is noticed.
 */
#ifndef _WIN32
#include "platform/files.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/errors.hpp"
#include "platform/platform.hpp"

namespace zelk::platform {

// The caller owns the returned descriptor; on failure it is negative and err holds the errno
// value. The mode counts only when O_CREAT makes a new file, and the umask is taken off it. With
// O_NONBLOCK, opening a named pipe that has no reader fails with ENXIO instead of waiting for one.
int openFile(const std::string& path, OpenFor how, unsigned mode, int& err) {
    int flags = O_CLOEXEC;
    switch (how) {
        case OpenFor::Read: flags |= O_RDONLY; break;
        case OpenFor::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK; break;
        case OpenFor::Append: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK; break;
        case OpenFor::TruncateNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK; break;
        // O_EXCL refuses a name that is taken, even by a dangling link, so no existing pipe can be
        // opened here and O_NONBLOCK is not needed.
        case OpenFor::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
        case OpenFor::Write: flags |= O_WRONLY | O_CREAT | O_NONBLOCK; break;
        // Without O_CREAT a missing file gives ENOENT. O_NOFOLLOW concerns the last element only;
        // links among the folders before it are still followed.
        case OpenFor::ExistingNoFollow: flags |= O_WRONLY | O_NOFOLLOW | O_NONBLOCK; break;
    }
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    err = fd < 0 ? errno : 0;
    return fd;
}

// Returns 0 at the end of input and -1 with errno set on a fault. A signal that interrupts the
// read before any data came is no fault, so the read is repeated.
long readSome(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

long writeSome(int fd, const char* buf, std::size_t n) {
    // The count diskRoomFor gives back replaces n, and 0 ends the call before anything is written.
    // A write of nothing does not ask it.
    if (n > 0 && (n = diskRoomFor(n)) == 0) return -1;
    for (;;) {
        ssize_t r = ::write(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

int seekFile(int fd, int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 0 : errno;
}
int truncateFile(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno; }
int syncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }
// Not repeated on EINTR: Linux has already let go of the number by then, and a second close could
// hit a descriptor another thread has just been given.
int closeFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }
int makeDir(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}
int replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
// Tries three ways in turn, each for file systems that lack the one before. A name already taken
// at the destination is reported as EEXIST in all three.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two mean that the file system or the kernel does not know the flag or the call. Other
    // errors, such as EEXIST or ENOENT, are real answers and must not lead to the fallbacks.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename: a second name, which link() never puts over another,
    // then the first one removed.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor with hard links (FAT, some network shares): a look, then the plain rename.
    struct stat st {};
    // lstat, not stat, so that a dangling link at the destination also counts as a taken name.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::string fileNameForm(std::string_view name) { return std::string(name); }
// Follows links at the last element by hand and returns the first path that readlink rejects,
// either because it is no link or because nothing is there. The final target therefore need not
// exist.
std::string linkedPath(const std::string& path) {
    std::string at = path;
    // As many links as the system itself follows before it gives up (ELOOP).
    for (int hops = 0; hops < 40; hops++) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        // readlink cuts a long target off without an error, so a full buffer may hold only part of
        // it. The link's own path is returned then, rather than a shortened target.
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return at;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the folder the link is in: /a/b pointing to ../c becomes
        // /a/../c, with the dots left for the system to resolve. A link path without a slash needs
        // no prefix.
        if (target[0] != '/') {
            const size_t slash = at.find_last_of('/');
            if (slash != std::string::npos) target = at.substr(0, slash + 1) + target;
        }
        at = target;
    }
    return at;
}

namespace {

// The parts are added before the cast, so a clock with coarser ticks loses only the fraction below
// one tick.
std::chrono::system_clock::time_point timeOf(const struct timespec& t) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// The kind can be Link only if the caller filled st without following links. The mask 07777 keeps
// the permission, setuid, setgid and sticky bits and drops the file type, which kind already
// tells.
void fillInfo(const struct stat& st, PathInfo& out) {
    out.kind = S_ISLNK(st.st_mode)   ? PathInfo::Kind::Link
               : S_ISDIR(st.st_mode) ? PathInfo::Kind::Dir
               : S_ISREG(st.st_mode) ? PathInfo::Kind::File
                                     : PathInfo::Kind::Other;
    out.size = static_cast<int64_t>(st.st_size);
    out.mtime = timeOf(st.st_mtim);
    out.mode = st.st_mode & 07777;
    out.links = static_cast<uint64_t>(st.st_nlink);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.number = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int lookAt(const std::string& path, PathInfo& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    fillInfo(st, out);
    return 0;
}

void treatAsReparsePointForTests(const std::string&) {}

int lookAtOpen(int fd, PathInfo& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    fillInfo(st, out);
    return 0;
}

// The temporary Folder closes its descriptor once the list is made. A folder that cannot be opened
// throws PathError.
std::vector<DirEntry> listDir(const std::string& dir) { return Folder(dir).List(); }

int setPosixMode(const std::string& path, unsigned mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}
int copyAccess(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return errno;
    // Only the read, write and execute bits are carried over: a source with 04755 gives 0755, so
    // setuid, setgid and sticky never spread to the other file.
    return ::chmod(to.c_str(), st.st_mode & 0777) == 0 ? 0 : errno;
}
int restrictToOwner(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0 ? 0 : errno; }
int restrictOpenToOwner(int fd) { return ::fchmod(fd, 0600) == 0 ? 0 : errno; }

// No bit for group or others may be set: 0600 and 0700 pass, 0640 fails because 0640 & 077 is 040.
// The owner must be the effective user, and a path that cannot be looked at gives false.
bool ownerOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0 && st.st_uid == ::geteuid();
}

std::optional<unsigned> posixMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

unsigned creationMask() {
    // umask() has no way to ask without setting, so a mask is put in to learn the old one, which
    // then goes back.
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

int ipVersion(const std::string& text) {
    unsigned char buf[16];
    if (::inet_pton(AF_INET, text.c_str(), buf) == 1) return 4;
    if (::inet_pton(AF_INET6, text.c_str(), buf) == 1) return 6;
    return 0;
}

namespace {

std::string notRegular(mode_t m) {
    if (S_ISDIR(m)) return "not a regular file (a directory)";
    if (S_ISFIFO(m)) return "not a regular file (a named pipe)";
    if (S_ISCHR(m) || S_ISBLK(m)) return "not a regular file (a device)";
    if (S_ISSOCK(m)) return "not a regular file (a socket)";
    return "not a regular file";
}

// Closes its descriptor on every way out of a scope, exceptions included. Ownership is handed on
// by setting fd to -1; copying the struct would close the same number twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// How long a wait for input goes without looking at the stop token.
constexpr int kWaitSliceMs = 100;

// Reads what the descriptor has once it has input, its end or a fault, looking at the stop
// token before each read and between slices of the wait.
long readWatching(int fd, char* buf, size_t n, const std::stop_token& stop) {
    for (;;) {
        if (stop.stop_requested()) throw CanceledError();
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kWaitSliceMs);
        // A slice that ran out or a signal leads back to the stop check. Another poll failure goes
        // on to read, whose own result then decides.
        if (ready == 0 || (ready < 0 && (errno == EINTR || errno == EAGAIN))) continue;
        // The stop may have come during the wait; looking again leaves the input that has arrived
        // unread.
        if (stop.stop_requested()) throw CanceledError();
        ssize_t got = ::read(fd, buf, n);
        if (got >= 0) return static_cast<long>(got);
        // A descriptor left non-blocking by whoever shares it may have nothing after all.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

}  // namespace

long readStandardInput(char* buf, std::size_t n, std::stop_token stop) {
    return readWatching(STDIN_FILENO, buf, n, stop);
}

ReadableFile::ReadableFile(const std::string& path, FileKinds kinds) : path_(path) {
    // Non-blocking, so that opening a named pipe does not wait for a writer (one the user named
    // is waited for by its reads, which a stop ends).
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (f.fd < 0) throw PathError("open", path, errno);
    // If adopt throws, f still owns the descriptor and closes it, since the destructor of a
    // half-built ReadableFile does not run. Only after success is f told to let go.
    adopt(f.fd, kinds);
    f.fd = -1;
}

void ReadableFile::adopt(intptr_t handle, FileKinds kinds) {
    const int fd = static_cast<int>(handle);
    const bool streams = kinds == FileKinds::RegularOrStream;
    struct stat st {};
    // Asked of the open descriptor, not the path, so what is checked is what will be read.
    if (::fstat(fd, &st) != 0) throw PathError("stat", path_, errno);
    const bool stream = streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
    if (!S_ISREG(st.st_mode) && !stream) throw Error("read " + path_ + ": " + notRegular(st.st_mode));
    // O_NONBLOCK off again (the only status flag it was opened with): a pipe's reads wait in
    // poll, which reports nothing until a writer has come, and then its data or its end.
    ::fcntl(fd, F_SETFL, 0);
    stream_ = stream;
    size_ = stream ? 0 : static_cast<int64_t>(st.st_size);
    mtime_ = timeOf(st.st_mtim);
    mode_ = st.st_mode & 07777;
    // Set last, after everything that can throw. Inside() calls this on a complete object, whose
    // destructor would otherwise close a descriptor that the caller's Fd closes too.
    handle_ = fd;
}

std::unique_ptr<ReadableFile> ReadableFile::Inside(const std::string& dir, const std::string& name) {
    const InsidePath where = pathInside(dir, name);
    if (where.leaves || !where.problem.empty()) throw Error("open " + joinPath(dir, name) + ": " + where.problem);
    // No elements means that the name stands for the folder itself, which cannot be read as a
    // file.
    if (where.elements.empty()) throw Error("read " + where.path + ": " + notRegular(S_IFDIR));
    beforeOpenForTests(where.path);
    // Each element opened in the one before it and never through a link, so that no link put
    // in place between a look and the open is followed either.
    Fd at{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (at.fd < 0) throw PathError("open", where.path, errno);
    std::string upTo;
    for (size_t k = 0; k < where.elements.size(); k++) {
        const std::string& element = where.elements[k];
        upTo = joinPath(upTo, element);
        const bool last = k + 1 == where.elements.size();
        // For elements a, b and c, the first two must be directories, and only c is opened without
        // blocking, in case it is a pipe.
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NOCTTY | O_NONBLOCK : O_DIRECTORY);
        Fd next{::openat(at.fd, element.c_str(), flags)};
        if (next.fd < 0) {
            // Kept before fstatat can overwrite errno. That look only chooses the wording of the
            // error; the open has already been refused.
            const int err = errno;
            struct stat st {};
            if (::fstatat(at.fd, element.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                throw Error("open " + where.path + ": " + upTo + " is a link, which is not followed");
            throw PathError("open", where.path, err);
        }
        // The new descriptor becomes the starting point, and next closes the previous one at the
        // end of this round.
        std::swap(at.fd, next.fd);
    }
    std::unique_ptr<ReadableFile> out(new ReadableFile());
    out->path_ = where.path;
    out->adopt(at.fd, FileKinds::Regular);
    at.fd = -1;
    return out;
}

std::unique_ptr<ReadableFile> ReadableFile::Listed(const std::string& dir, const std::string& name,
                                                   const PathInfo& listed) {
    std::unique_ptr<ReadableFile> f = Inside(dir, name);
    struct stat st {};
    if (::fstat(static_cast<int>(f->handle_), &st) != 0) throw PathError("stat", f->path_, errno);
    PathInfo now;
    fillInfo(st, now);
    // The comparison uses the file now open, so a later change of the path cannot alter its
    // outcome. A listed number of 0 means there is no identity to compare, and the check is left
    // out.
    if (listed.number != 0 && !now.sameFile(listed))
        throw Error("read " + f->path_ + ": the file was replaced after its folder was listed");
    return f;
}

ReadableFile::~ReadableFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Folder::Folder(const std::string& path) : path_(path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw PathError("open", path, errno);
    handle_ = fd;
    // Counted only once the open has succeeded, so the destructor's -1 for a held handle matches
    // it.
    countFolderForTests(1);
}

Folder::~Folder() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    countFolderForTests(-1);
}

std::vector<DirEntry> Folder::List() const {
    // A descriptor of its own for the listing (readdir moves its position), opened through the
    // folder's handle, not its path.
    const int fd = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw PathError("read", path_, errno);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        throw PathError("read", path_, err);
    }
    // The stream owns fd from here on and closedir closes it, so no separate close may follow.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    std::vector<DirEntry> out;
    for (;;) {
        // readdir returns null both at the end and on a fault, and leaves errno alone at the end.
        // Clearing it first tells the two apart.
        errno = 0;
        const struct dirent* e = ::readdir(d);
        if (!e) {
            if (errno) throw PathError("read", path_, errno);
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry& entry = out.emplace_back();
        entry.name = name;
        struct stat st {};
        // An entry that cannot be looked at, perhaps because it was removed meanwhile, stays in
        // the list with its errno value instead of ending the listing.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) entry.err = errno;
        else fillInfo(st, entry.info);
    }
    return out;
}

int Folder::Self(PathInfo& out) const { return lookAtOpen(static_cast<int>(handle_), out); }

int Folder::Open(const std::string& name, bool make, std::unique_ptr<Folder>& out) const {
    const int at = static_cast<int>(handle_);
    beforeOpenForTests(joinPath(path_, name));
    // With make set, a name that already exists is fine; the open below still requires it to be a
    // directory and not a link.
    if (make && ::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // The error for a refused link can differ between systems, so a second look settles it:
        // ELOOP for a link, ENOTDIR for another non-directory, and the open's own error for a
        // directory, such as EACCES.
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? err : ENOTDIR;
        return err;
    }
    out.reset(new Folder());
    out->path_ = joinPath(path_, name);
    out->handle_ = fd;
    countFolderForTests(1);
    return 0;
}

int Folder::Look(const std::string& name, PathInfo& out) const {
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    fillInfo(st, out);
    return 0;
}

int Folder::Create(const std::string& name, unsigned mode, int& err) const {
    beforeOpenForTests(joinPath(path_, name));
    // O_EXCL makes sure the descriptor belongs to a file made by this call; a taken name gives
    // EEXIST. The caller has to close it.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    err = fd < 0 ? errno : 0;
    return fd;
}

int Folder::Rename(const std::string& from, const std::string& to) const {
    const int at = static_cast<int>(handle_);
    // Both names are looked up in this folder, and an existing file under the new name is replaced
    // in one step.
    return ::renameat(at, from.c_str(), at, to.c_str()) == 0 ? 0 : errno;
}

int Folder::Remove(const std::string& name) const {
    // With flags 0 this removes files and links, not directories.
    return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0 ? 0 : errno;
}

void ReadableFile::Seek(int64_t offset) {
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw PathError("seek", path_, errno);
}

size_t ReadableFile::Read(char* buf, size_t n) {
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buf, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw PathError("read", path_, errno);
    }
}

size_t ReadableFile::Read(char* buf, size_t n, std::stop_token stop) {
    // A regular file does not wait for another process to supply data, so one look at the token
    // before the read is enough. Streams go through the sliced wait.
    if (!stream_) {
        if (stop.stop_requested()) throw CanceledError();
        return Read(buf, n);
    }
    long got = readWatching(static_cast<int>(handle_), buf, n, stop);
    if (got < 0) throw PathError("read", path_, errno);
    return static_cast<size_t>(got);
}

bool isStream(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

// Returns a descriptor that stays non-blocking, as writeStream expects, or -1 with err set. It
// keeps trying while a pipe has no reader, until one comes or a stop throws CanceledError.
int openStream(const std::string& path, std::stop_token stop, int& err) {
    for (;;) {
        if (stop.stop_requested()) throw CanceledError();
        // Non-blocking: a pipe without a reader fails at once (ENXIO) instead of waiting where
        // Ctrl+C cannot end the wait; nothing is created or emptied.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            // The path may have come to name something else since the caller looked, so the kind
            // is checked on the descriptor itself.
            err = ::fstat(fd, &st) != 0                            ? errno
                  : S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? 0
                                                                  : EINVAL;  // replaced meanwhile
            if (err) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        const int e = errno;
        if (e == EINTR) continue;
        struct stat st {};
        // ENXIO can also come from a socket or a device without hardware, where waiting would not
        // help, so only a named pipe is tried again.
        if (e != ENXIO || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            err = e;
            return -1;
        }
        ::poll(nullptr, 0, kWaitSliceMs);  // no reader yet
    }
}

// Makes one successful write, which may take fewer than n bytes; the caller continues with the
// rest.
long writeStream(int fd, const char* buf, std::size_t n, const std::stop_token& stop) {
    for (;;) {
        if (stop.stop_requested()) throw CanceledError();
        ssize_t r = ::write(fd, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // The result of this wait is not needed: the loop tries the write again either way, and a
        // lost reader shows up there as an error.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, kWaitSliceMs);  // full: the reader has not caught up
    }
}

namespace {

// Gives the open file the rights 0600 (whatever the umask or its old mode made of them), writes
// the data and closes it. Throws PathError.
void fillPrivate(Fd& f, const std::string& path, std::string_view data) {
    // Done before the first byte is written, because an existing file that was opened and emptied
    // keeps its old, perhaps wider, mode.
    if (::fchmod(f.fd, 0600) != 0) throw PathError("chmod", path, errno);
    while (!data.empty()) {
        ssize_t n = ::write(f.fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw PathError("write", path, errno);
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round sends the
        // remaining 6.
        data.remove_prefix(static_cast<size_t>(n));
    }
    int fd = f.fd;
    // Released before the close, so that the destructor does not close it again when a failed
    // close throws.
    f.fd = -1;
    if (::close(fd) != 0) throw PathError("close", path, errno);
}

}  // namespace

// Returns false only when replace is off and the path already exists; the other failures throw
// PathError.
bool writePrivateFile(const std::string& path, std::string_view data, bool replace) {
    // A new file is created with 0600 from the start.
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0600)};
    if (f.fd < 0) {
        if (!replace && errno == EEXIST) return false;
        throw PathError("open", path, errno);
    }
    fillPrivate(f, path, data);
    return true;
}

}  // namespace zelk::platform
#endif
