#include "util/fileio.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <sstream>

#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"

namespace zelk::util {

std::string withoutTrailingSeparator(const std::string& path) {
    std::string s = path;
    const size_t keep = std::max<size_t>(platform::utf8Text(platform::utf8Path(path).root_path()).size(), 1);
    while (s.size() > keep && (s.back() == '/' || s.back() == std::filesystem::path::preferred_separator))
        s.pop_back();
    return s;
}

// No more than an answer the program holds in memory.
constexpr int64_t kReadFileLimit = 64LL << 20;

// Only regular files: a pipe in the place of the program's own file must not make it wait.
std::string readFile(const std::string& path) { return platform::readRegularFile(path, kReadFileLimit); }

std::string readNamedFile(const std::string& path, std::stop_token stop) {
    return platform::readNamedFile(path, kReadFileLimit, stop);
}

std::string readAll(std::istream& in, const std::string& what) {
    std::ostringstream ss;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        ss.write(buf, in.gcount());
    }
    if (in.bad()) throw Error("read " + what + ": input/output error");
    return ss.str();
}

void writeFile(const std::string& path, std::string_view data, unsigned mode) {
    FileWriter w(path, mode);
    w.write(data.data(), static_cast<std::streamsize>(data.size()));
    w.close();
}

void writeAll(std::ostream& out, std::string_view data, const std::string& what) {
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) throw Error("write " + what + ": input/output error");
}

class FileWriter::Buf : public std::streambuf {
public:
    Buf(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        setp(buf_, buf_ + sizeof buf_);
    }
    ~Buf() override { closeQuietly(); }

    // Flushes and closes; throws PathError. Safe to call twice.
    void close() {
        if (fd_ < 0) {
            if (err_) throw PathError(errOp_, path_, err_);
            return;
        }
        drain();
        int fd = fd_;
        fd_ = -1;
        if (!err_) {
            if (int e = platform::closeFile(fd)) {
                err_ = e;
                errOp_ = "close";
            }
        } else {
            platform::closeFile(fd);
        }
        if (err_) throw PathError(errOp_, path_, err_);
    }

    // Drains the buffer, then runs op on the descriptor (0 or an error number).
    template <class Op>
    void at(const std::string& what, Op op) {
        if (fd_ < 0 || !drain()) throw PathError(err_ ? errOp_ : what, path_, err_ ? err_ : EBADF);
        if (int e = op(fd_)) throw PathError(what, path_, e);
    }

    void closeQuietly() {
        if (fd_ < 0) return;
        drain();
        platform::closeFile(fd_);
        fd_ = -1;
    }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        char* p = pbase();
        while (p < pptr() && !err_ && fd_ >= 0) {
            long n = platform::writeSome(fd_, p, static_cast<size_t>(pptr() - p));
            if (n < 0) {
                err_ = errno;
                errOp_ = "write";
                break;
            }
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return !err_;
    }

    int fd_;
    std::string path_;
    int err_ = 0;
    std::string errOp_;
    char buf_[65536];
};

FileWriter::FileWriter(const std::string& path, unsigned mode, platform::OpenFor how)
    : std::ostream(nullptr), path_(path) {
    int err = 0;
    int fd = platform::openFile(path, how, mode, err);
    if (fd < 0) throw PathError("open", path, err);
    buf_ = std::make_unique<Buf>(fd, path);
    rdbuf(buf_.get());
}

FileWriter::~FileWriter() {
    if (buf_) buf_->closeQuietly();
}

void FileWriter::close() { buf_->close(); }

void FileWriter::sync() {
    clear();
    buf_->at("sync", [](int fd) { return platform::syncFile(fd); });
}

void FileWriter::seek(int64_t offset) {
    clear();
    buf_->at("seek", [&](int fd) { return platform::seekFile(fd, offset); });
}

void FileWriter::restart() {
    clear();
    buf_->at("truncate", [](int fd) { return platform::truncateFile(fd, 0); });
    buf_->at("seek", [](int fd) { return platform::seekFile(fd, 0); });
}

void makeDirs(const std::string& dir, unsigned mode) {
    namespace fs = std::filesystem;
    fs::path p = platform::utf8Path(dir).lexically_normal();
    fs::path at;
    for (const auto& part : p) {
        at = at.empty() ? part : at / part;
        if (part == p.root_name() || part == p.root_directory() || part.empty()) continue;
        const std::string cur = platform::utf8Text(at);
        int err = platform::makeDir(cur, mode);
        if (err == 0) continue;
        std::error_code ec;
        if (err == EEXIST && fs::is_directory(at, ec)) continue;
        throw PathError("mkdir", cur, err == EEXIST ? ENOTDIR : err);
    }
}

std::vector<std::filesystem::directory_entry> sortedDirEntries(const std::filesystem::path& dir) {
    std::error_code ec;
    std::vector<std::filesystem::directory_entry> entries;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) throw Error("open " + platform::utf8Text(dir) + ": " + ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    if (ec) throw Error("read " + platform::utf8Text(dir) + ": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().u8string() < b.path().filename().u8string();
    });
    return entries;
}

OffsetReader::OffsetReader(const std::string& path) : in_(std::make_unique<platform::ReadableFile>(path)) {}

OffsetReader::~OffsetReader() = default;

size_t OffsetReader::readAt(int64_t offset, std::string& buf) {
    size_t got = 0;
    try {
        in_->Seek(offset);
        while (got < buf.size()) {
            size_t n = in_->Read(buf.data() + got, buf.size() - got);
            if (n == 0) break;
            got += n;
        }
    } catch (const PathError&) {
        throw Error("input/output error");
    }
    return got;
}

}  // namespace zelk::util
