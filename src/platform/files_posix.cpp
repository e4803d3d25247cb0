#ifndef _WIN32
#include "platform/files.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zelk::platform {

int openFile(const std::string& path, OpenFor how, unsigned mode, int& err) {
    int flags = O_CLOEXEC;
    switch (how) {
        case OpenFor::Read: flags |= O_RDONLY; break;
        case OpenFor::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case OpenFor::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    err = fd < 0 ? errno : 0;
    return fd;
}

long readSome(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

long writeSome(int fd, const char* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::write(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

int syncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }
int closeFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }
int makeDir(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}
int replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
int restrictToOwner(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0 ? 0 : errno; }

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

}  // namespace zelk::platform
#endif
