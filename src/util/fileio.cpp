/*
 * Reads and writes whole files and streams, makes and walks folders, and reports failures as
 * thrown errors. Written bytes collect in FileWriter's buffer, which goes to the descriptor when
 * it fills, on a flush and before operations such as seek or sync. The first write fault is kept
 * there and stops later output; the stream itself only shows a failed state, and close, flushOut
 * or one of those operations throws the cause. The destructor closes without throwing, so close
 * must come first where a lost write matters.
 */
#include "util/fileio.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <sstream>
#include <utility>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "util/replacing_file.hpp"

namespace zelk::util {

std::string withoutTrailingSeparator(const std::string& path) {
    std::string s = path;
    // The root is kept whole, and at least one character of any path: "/a//" becomes "/a", while
    // "/" stays as it is.
    const size_t keep = std::max<size_t>(platform::utf8Text(platform::utf8Path(path).root_path()).size(), 1);
    while (s.size() > keep && platform::isPathSeparator(s.back())) s.pop_back();
    return s;
}

// No more than an answer the program holds in memory.
constexpr int64_t kReadFileLimit = 64LL << 20;

// Only regular files: a pipe in the place of the program's own file must not make it wait.
std::string readFile(const std::string& path) { return platform::readRegularFile(path, kReadFileLimit); }

std::string readFileInside(const std::string& dir, const std::string& name) {
    return platform::readInside(dir, name, kReadFileLimit);
}

std::string readListedFile(const std::string& dir, const std::string& name, const platform::PathInfo& listed) {
    return platform::readListed(dir, name, listed, kReadFileLimit);
}

std::string readNamedFile(const std::string& path, std::stop_token stop) {
    return platform::readNamedFile(path, kReadFileLimit, stop);
}

std::string readAll(std::istream& in, const std::string& what) {
    std::ostringstream ss;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually comes up short and marks the stream failed, yet gcount still holds
        // its bytes. That is why only bad(), not fail(), counts as an error below.
        ss.write(buf, in.gcount());
    }
    if (in.bad()) throw Error("read " + what + ": input/output error");
    return ss.str();
}

void writeFile(const std::string& path, std::string_view data, unsigned mode) {
    writeNamedFile(path, data, mode, {});
}

void writeNamedFile(const std::string& path, std::string_view data, unsigned mode, std::stop_token stop) {
    ReplacingFile::Options o;
    o.stop = std::move(stop);
    o.mode = mode;
    ReplacingFile out(path, o);
    out.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
    out.commit();
}

void writeAll(std::ostream& out, std::string_view data, const std::string& what) {
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    checkWritten(out, what);
}

void checkWritten(std::ostream& out, const std::string& what) {
    // A fault may show only when buffered bytes go out, so the flush has to come before the test.
    out.flush();
    if (!out) throw Error("write " + what + ": " + writeFault(out));
}

std::string writeFault(const std::ostream& out) {
    if (auto* pass = dynamic_cast<const PassOnBuf*>(out.rdbuf()); pass && !pass->target())
        return writeFault(pass->target());
    // Only a FileWriter remembers an error number; other streams get the general text.
    auto* file = dynamic_cast<const FileWriter*>(&out);
    const int err = file ? file->error() : 0;
    if (!err) return "input/output error";
    // Only a descriptor open for reading alone fails so in a program that writes what it opened:
    // the null device that stands in for an output the program was started without.
    if (err == EBADF) return "closed";
    return errnoText(err);
}

class FileWriter::Buf : public std::streambuf {
public:
    Buf(int fd, std::string path, bool owned = true) : fd_(fd), owned_(owned), path_(std::move(path)) {
        setp(buf_, buf_ + sizeof buf_);
    }
    // A descriptor of platform::openStream: its writes wait only until stop is requested.
    Buf(int fd, std::string path, std::stop_token stop) : Buf(fd, std::move(path)) {
        stream_ = true;
        stop_ = std::move(stop);
    }
    ~Buf() override { closeQuietly(); }

    int error() const { return err_; }
    void onWriteFault(std::function<void(int)> f) { onFault_ = std::move(f); }

    // Flushes and closes; throws PathError. Safe to call twice.
    void close() {
        // Already closed: a repeated call throws the recorded fault again, or does nothing if
        // there was none.
        if (fd_ < 0) {
            fail();
            return;
        }
        drain();
        int fd = fd_;
        // Cleared before anything can throw, so neither a second close nor the destructor closes
        // the same descriptor number again.
        fd_ = -1;
        if (!owned_) {
            fail();
            return;
        }
        // An error from closing is recorded only when no write failed before it; otherwise the
        // first fault is the one reported.
        if (!err_) {
            if (int e = platform::closeFile(fd)) {
                err_ = e;
                errOp_ = "close";
            }
        } else {
            platform::closeFile(fd);
        }
        fail();
    }

    // Drains the buffer, then runs op on the descriptor (0 or an error number).
    template <class Op>
    void at(const std::string& what, Op op) {
        // Buffered bytes go out first, so op sees the file with everything written so far. An
        // error of op itself is thrown but not recorded, so writing can go on after it.
        if (fd_ >= 0 && !drain()) fail();
        if (fd_ < 0) throw PathError(err_ ? errOp_ : what, path_, err_ ? err_ : EBADF);
        // A stream has no place to move to and no size to cut.
        if (stream_ && what != "stat") throw PathError(what, path_, ESPIPE);
        if (int e = op(fd_)) throw PathError(what, path_, e);
    }

    void flushOrThrow() {
        if (fd_ >= 0 && !drain()) fail();
        if (fd_ < 0) fail();
    }

    void cutBack(int64_t size) {
        // Waiting bytes are dropped rather than written, or a later drain would put them into the
        // file after the cut. A recorded fault stays.
        setp(buf_, buf_ + sizeof buf_);
        if (fd_ >= 0) platform::truncateFile(fd_, size);
    }

    void closeQuietly() {
        if (fd_ < 0) return;
        drain();
        if (owned_) platform::closeFile(fd_);
        fd_ = -1;
    }

protected:
    // A piece goes into the buffer whole or, when larger than it, straight to the descriptor:
    // a write is never split at the buffer's end (a console shows a character cut in two as
    // two wrong ones).
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // With 60000 bytes waiting, a piece of 10000 does not fit in 65536: the 60000 are written
        // and the piece is buffered whole. A piece of 70000 would go straight out after them,
        // keeping the order. A count below n makes the ostream set its bad state.
        if (n > epptr() - pptr()) {
            if (!drain()) return 0;
            if (n >= epptr() - pptr()) return put(s, n);
        }
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }

    int_type overflow(int_type ch) override {
        // After a successful drain the buffer is empty, so there is room for the one character.
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // Throws what ended the writes, if anything did: a stop as the cancellation it is.
    void fail() const {
        // Tested first because a stop also sets err_, to ECANCELED, and would otherwise be thrown
        // as a PathError.
        if (canceled_) throw CanceledError();
        if (err_) throw PathError(errOp_, path_, err_);
    }

    bool drain() {
        put(pbase(), pptr() - pbase());
        // The buffer is emptied even when the write failed: those bytes are not tried again, and
        // the result stays false from then on.
        setp(buf_, buf_ + sizeof buf_);
        return !err_;
    }

    // Writes the bytes to the descriptor; the count written.
    std::streamsize put(const char* p, std::streamsize n) {
        std::streamsize done = 0;
        // One call may take only part of the bytes, so the loop goes on from where it stopped. A
        // fault from an earlier call ends it before the first write.
        while (done < n && !err_ && fd_ >= 0) {
            long got = 0;
            try {
                got = stream_ ? platform::writeStream(fd_, p + done, static_cast<size_t>(n - done), stop_)
                              : platform::writeSome(fd_, p + done, static_cast<size_t>(n - done));
            } catch (const CanceledError&) {
                // The stop is noted here and thrown later by fail(), since an ostream catches
                // exceptions from its buffer and by default keeps only a bad state.
                canceled_ = true;
                errno = ECANCELED;
                got = -1;
            }
            if (got < 0) {
                err_ = errno;
                errOp_ = "write";
                // The callback is taken out before it is called, so it runs at most once, and not
                // for a stop. err_ is already set, so anything it writes to this stream goes
                // nowhere.
                if (onFault_ && !canceled_) std::exchange(onFault_, nullptr)(err_);
                break;
            }
            done += got;
        }
        return done;
    }

    // -1 once closed.
    int fd_;
    bool owned_;
    std::string path_;
    bool stream_ = false;
    std::stop_token stop_;
    bool canceled_ = false;
    // Error number of the first failed write or close; nothing resets it.
    int err_ = 0;
    std::function<void(int)> onFault_;
    std::string errOp_;
    char buf_[65536];
};

FileWriter::FileWriter(const std::string& path, unsigned mode, platform::OpenFor how)
    : std::ostream(nullptr), path_(path) {
    int err = 0;
    int fd = platform::openFile(path, how, mode, err);
    if (fd < 0) throw PathError("open", path, err);
    buf_ = std::make_unique<Buf>(fd, path);
    // The base was built without a buffer, which leaves the stream in a bad state; attaching one
    // clears that.
    rdbuf(buf_.get());
}

FileWriter::FileWriter(const std::string& path, std::stop_token stop) : std::ostream(nullptr), path_(path) {
    int err = 0;
    int fd = platform::openStream(path, stop, err);
    if (fd < 0) throw PathError("open", path, err);
    buf_ = std::make_unique<Buf>(fd, path, std::move(stop));
    rdbuf(buf_.get());
}

FileWriter::FileWriter(int fd, std::string name, bool owned) : std::ostream(nullptr), path_(std::move(name)) {
    buf_ = std::make_unique<Buf>(fd, path_, owned);
    rdbuf(buf_.get());
}

int FileWriter::error() const { return buf_->error(); }

void FileWriter::onWriteFault(std::function<void(int)> f) { buf_->onWriteFault(std::move(f)); }

FileWriter::~FileWriter() {
    if (buf_) buf_->closeQuietly();
}

void FileWriter::close() { buf_->close(); }

void FileWriter::sync() {
    // This resets only the stream's flags. A write fault recorded in the buffer still makes at()
    // throw, here and in seek and restart.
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
    // Cutting the file need not move the write position: without this, a write after 100 earlier
    // bytes could start at offset 100 and leave a gap before it.
    buf_->at("seek", [](int fd) { return platform::seekFile(fd, 0); });
}

platform::PathInfo FileWriter::identity() {
    platform::PathInfo id;
    // Asks the open descriptor, not the path, which may name another file by now. "stat" is the
    // one operation at() also allows on a stream.
    buf_->at("stat", [&](int fd) { return platform::lookAtOpen(fd, id); });
    return id;
}

void FileWriter::flushOut() { buf_->flushOrThrow(); }

void FileWriter::cutBack(int64_t size) { buf_->cutBack(size); }

void FileWriter::restrictToOwner() {
    buf_->at("chmod", [](int fd) { return platform::restrictOpenToOwner(fd); });
}

void makeDirs(const std::string& dir, unsigned mode) {
    namespace fs = std::filesystem;
    // Normalizing works on the text alone: "/a//b/../c" becomes "/a/c", so "/a" and then "/a/c"
    // are made, and b is not.
    fs::path p = platform::utf8Path(dir).lexically_normal();
    fs::path at;
    for (const auto& part : p) {
        at = at.empty() ? part : at / part;
        // Roots cannot be made, and a trailing separator gives an empty last part.
        if (part == p.root_name() || part == p.root_directory() || part.empty()) continue;
        const std::string cur = platform::utf8Text(at);
        int err = platform::makeDir(cur, mode);
        if (err == 0) continue;
        std::error_code ec;
        // A folder that is already there is fine, also one another process made a moment ago or a
        // link to a folder. Anything else in its place is reported as ENOTDIR.
        if (err == EEXIST && fs::is_directory(at, ec)) continue;
        throw PathError("mkdir", cur, err == EEXIST ? ENOTDIR : err);
    }
}

namespace {

void sortByName(std::vector<platform::DirEntry>& entries) {
    // Names compare byte by byte, so "Z" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

}  // namespace

std::vector<platform::DirEntry> sortedDir(const std::string& dir) {
    std::vector<platform::DirEntry> entries = platform::listDir(dir);
    sortByName(entries);
    return entries;
}

// Goes depth first without recursion: an entry is visited before what lies below it, and a
// folder's contents come before its next sibling. When visit returns false for a folder, it is not
// entered; exceptions from visit pass to the caller whatever faults says.
void walkTree(const std::string& dir, const std::function<bool(const WalkEntry&)>& visit, WalkFaults faults) {
    platform::FolderChain chain(dir);
    // A folder being walked: its entries, the next one to give, its path and its path below dir.
    struct Level {
        std::vector<platform::DirEntry> entries;
        size_t next = 0;
        std::string path, rel;
    };
    const platform::Folder* top = nullptr;
    chain.Current(top);
    std::vector<Level> levels(1);
    levels[0].entries = top->List();
    sortByName(levels[0].entries);
    levels[0].path = dir;
    while (!levels.empty()) {
        if (levels.back().next == levels.back().entries.size()) {
            levels.pop_back();
            continue;
        }
        // Both references point into levels, which the push_back at the end may move, so they must
        // not be used after it.
        const Level& at = levels.back();
        const platform::DirEntry& e = at.entries[levels.back().next++];
        const std::string rel = at.rel.empty() ? e.name : at.rel + "/" + e.name;
        if (!visit(WalkEntry{at.path, rel, e}) || e.err || e.info.kind != platform::PathInfo::Kind::Dir) continue;
        Level below;
        below.path = platform::joinPath(at.path, e.name);
        below.rel = rel;
        // Folders entered for earlier siblings may still be on the chain. With three levels open,
        // the current folder lies 2 below dir, and the next one must be entered from there.
        chain.Cut(levels.size() - 1);
        const platform::Folder* folder = nullptr;
        int err = chain.Enter(e.name, false, &e.info);
        if (!err) err = chain.Current(folder);
        // Refusals are thrown inside the try so that PassOver skips such a folder just as it skips
        // one that cannot be listed.
        try {
            if (err == ELOOP) throw Error("open " + below.path + ": " + rel + " is a link, which is not followed");
            if (err == platform::FolderChain::kReplaced || err == ENOTDIR)
                throw Error("open " + below.path + ": the folder was replaced after its folder was listed");
            if (err) throw PathError("open", below.path, err);
            below.entries = folder->List();
        } catch (const std::exception&) {
            if (faults == WalkFaults::PassOver) continue;
            throw;
        }
        sortByName(below.entries);
        levels.push_back(std::move(below));
    }
}

OffsetReader::OffsetReader(const std::string& path) : in_(std::make_unique<platform::ReadableFile>(path)) {}

OffsetReader::~OffsetReader() = default;

// The size of buf is the number of bytes wanted. With 4096 asked for and 1000 left in the file, it
// returns 1000; buf is not shortened, so only its first 1000 bytes count.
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
