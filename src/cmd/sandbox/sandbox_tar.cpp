#include "cmd/sandbox/sandbox_tar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "cmd/sandbox/sandbox_tar_flags.hpp"
#include "platform/archive_names.hpp"
#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"
#include "platform/platform.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

std::string archiveError(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

int64_t wholeSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::round<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Adds the entry of the walk to the plan; true for a folder, whose contents follow it.
bool planEntry(TarPlan& plan, const util::WalkEntry& w) {
    const auto& [name, info, err] = w.entry;
    const std::string full = platform::joinPath(w.dir, name);
    if (err) throw util::PathError("lstat", full, err);
    switch (info.kind) {
        case platform::PathInfo::Kind::Dir:
            plan.entries.push_back({.name = w.rel + "/", .path = {}, .dir = true, .perm = 0755, .size = 0, .mtime = wholeSeconds(info.mtime)});
            return true;
        case platform::PathInfo::Kind::File:
            plan.entries.push_back({.name = w.rel,
                                    .path = full,
                                    .perm = info.mode && (*info.mode & 0111) ? 0755u : 0644u,
                                    .size = info.size,
                                    .mtime = wholeSeconds(info.mtime),
                                    .listed = info});
            plan.files++;
            return false;
        default:
            plan.skipped.push_back(full);
            return false;
    }
}

// Whether a call on an archive went through: a warning still gives the entry or its bytes, while
// any other status (a damaged header the library offers to skip, a cut archive) is an error.
bool archiveOK(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

// Whether a name of the plan holds a byte outside ASCII.
bool namesOutsideASCII(const TarPlan& plan) {
    return std::any_of(plan.entries.begin(), plan.entries.end(), [](const TarPlan::Entry& en) {
        return std::any_of(en.name.begin(), en.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    });
}

// Writes a plan's archive through libarchive into `out`, an entry or a piece of a file at a time.
// The plan's size is counted by one that writes all of its headers, set up the same way.
class Packer {
public:
    Packer(const TarPlan& plan, std::string* out) : a_(archive_write_new()), out_(out) {
        platform::ArchiveNameScope utf8;
        if (archive_write_set_format_pax_restricted(a_.get()) != ARCHIVE_OK ||
            !archiveOK(platform::setArchiveWriterNames(a_.get(), namesOutsideASCII(plan))) ||
            archive_write_open(a_.get(), this, nullptr, append, nullptr) != ARCHIVE_OK)
            fail();
    }

    // The name goes into the headers as the UTF-8 it is; a warning here is a name the library
    // could not write so (it would fall back to raw bytes marked as such), and fails naming it.
    void header(const TarPlan::Entry& en) {
        platform::ArchiveNameScope utf8;
        EntryPtr e(archive_entry_new());
        if (!platform::setArchiveEntryName(e.get(), en.name))
            throw Error("write the archive: " + util::quote(en.name) + ": the name is not valid UTF-8");
        archive_entry_set_filetype(e.get(), en.dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e.get(), en.perm);
        archive_entry_set_size(e.get(), en.dir ? 0 : en.size);
        archive_entry_set_mtime(e.get(), en.mtime, 0);
        if (archive_write_header(a_.get(), e.get()) != ARCHIVE_OK)
            throw Error("write the archive: " + util::quote(en.name) + ": " + archiveError(a_.get()));
    }
    void data(const char* p, size_t n) {
        if (archive_write_data(a_.get(), p, n) != static_cast<la_ssize_t>(n)) fail();
    }
    void close() {
        platform::ArchiveNameScope utf8;
        if (archive_write_close(a_.get()) != ARCHIVE_OK) fail();
    }
    // Bytes handed out so far; with no output they are only counted.
    int64_t written() const { return written_; }

private:
    static la_ssize_t append(archive*, void* self, const void* buf, size_t n) {
        auto* p = static_cast<Packer*>(self);
        if (p->out_) p->out_->append(static_cast<const char*>(buf), n);
        p->written_ += static_cast<int64_t>(n);
        return static_cast<la_ssize_t>(n);
    }
    [[noreturn]] void fail() { throw Error("write the archive: " + archiveError(a_.get())); }

    ArchivePtr a_;
    std::string* out_;
    int64_t written_ = 0;
};

}  // namespace

// The files of a plan opened and read in walk order on a few threads of their own, ahead of the
// archive that sends them, so that the archive does not wait on each open and read. What is read
// ahead is bounded: a few MiB of small files, and a few larger files held open.
class TarReadAhead {
public:
    // A file entry as read ahead: all of a small file, or a larger one opened; what failed ends
    // the archive where the file stands, as if it were read there.
    struct File {
        std::string data;                              // a small file's bytes, fewer when it shrank
        std::unique_ptr<platform::ReadableFile> open;  // a larger file, read in pieces as it is sent
        std::exception_ptr openError, readError;       // before its header, or after data
    };

    // Files up to this size are read whole ahead; a larger one is only opened.
    static constexpr int64_t kSmall = 64 << 10;

    explicit TarReadAhead(const TarPlan& plan) : root_(plan.root) {
        for (const auto& en : plan.entries)
            if (!en.dir) jobs_.push_back({en.name, en.listed, en.size});
        try {
            for (int i = 0; i < kThreads && i < static_cast<int>(jobs_.size()); i++) workers_.emplace_back([this] { run(); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~TarReadAhead() { close(); }
    TarReadAhead(const TarReadAhead&) = delete;
    TarReadAhead& operator=(const TarReadAhead&) = delete;

    // True for the first archive that asks, which then reads its files from here.
    bool claim() { return !claimed_.exchange(true); }

    // Stops reading ahead and lets go of what was read.
    void close() {
        {
            std::lock_guard l(m_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& w : workers_)
            if (w.joinable()) w.join();
        slots_.clear();
    }

    // The next file entry of the plan, in walk order.
    File next() {
        std::unique_lock l(m_);
        if (slots_.empty() || !slots_.front().done) {
            reading_ = true;
            changed_.wait(l, [&] { return batchReady(); });
            reading_ = false;
        }
        File f = std::move(slots_.front().file);
        slots_.pop_front();
        given_++;
        const bool wasFull = held_ >= kBudget;
        held_ -= cost(f);
        // The threads that read ahead go on once half the room is free again, not at each file.
        if (wasFull) resumeAt_ = kBudget / 2;
        if (held_ <= resumeAt_) {
            resumeAt_ = -1;
            changed_.notify_all();
        }
        return f;
    }

private:
    static constexpr int kThreads = 2;
    static constexpr int64_t kBudget = 4 << 20;
    static constexpr int64_t kOpenCost = 1 << 20;  // a larger file held open counts as this much
    static constexpr size_t kBatch = 64;

    struct Job {
        std::string name;  // below the root
        platform::PathInfo listed;
        int64_t size;
    };
    struct Slot {
        bool done = false;
        File file;
    };

    static int64_t cost(const File& f) {
        return static_cast<int64_t>(f.data.size()) + (f.open ? kOpenCost : 0) + 512;
    }

    // Whether the archive, waiting for the next file, is woken: for a batch of files rather than
    // for each one, or for what is left.
    bool batchReady() const {
        if (slots_.empty() || !slots_.front().done) return false;
        if (held_ >= kBudget || slots_.size() >= kBatch) return true;
        return taken_ == jobs_.size() && std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.done; });
    }

    File fetch(const Job& job) const {
        File f;
        std::unique_ptr<platform::ReadableFile> file;
        try {
            file = platform::ReadableFile::Listed(root_, job.name, job.listed);
        } catch (...) {
            f.openError = std::current_exception();
            return f;
        }
        const int64_t size = job.size;
        if (size > kSmall) {
            f.open = std::move(file);
            return f;
        }
        try {
            f.data.resize(static_cast<size_t>(size));
            size_t got = 0;
            while (got < f.data.size()) {
                size_t n = file->Read(f.data.data() + got, f.data.size() - got);
                if (n == 0) break;
                got += n;
            }
            f.data.resize(got);
        } catch (...) {
            f.readError = std::current_exception();
        }
        return f;
    }

    void run() {
        std::unique_lock l(m_);
        for (;;) {
            changed_.wait(l, [&] { return stop_ || taken_ == jobs_.size() || held_ < kBudget; });
            if (stop_ || taken_ == jobs_.size()) return;
            // The slots stand in the order of the jobs: the slot of job i is i - given_.
            const size_t at = taken_++;
            slots_.emplace_back();
            l.unlock();
            File f = fetch(jobs_[at]);
            l.lock();
            Slot& slot = slots_[at - given_];
            held_ += cost(f);
            slot.file = std::move(f);
            slot.done = true;
            if (reading_ && batchReady()) changed_.notify_all();
        }
    }

    std::string root_;
    std::vector<Job> jobs_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;  // of the jobs from the first not yet given to the archive on
    size_t taken_ = 0;        // jobs given to a thread
    size_t given_ = 0;        // files given to the archive
    int64_t held_ = 0;
    int64_t resumeAt_ = -1;  // when the threads wait for room: the bytes held that wake them
    bool reading_ = false;   // the archive waits for the next file
    bool stop_ = false;
    std::atomic<bool> claimed_ = false;
    std::vector<std::thread> workers_;  // last: they start once the rest is made
};

namespace {

// The archive of a plan, made as it is read: a header, then a file's bytes in pieces.
class TarReader {
public:
    explicit TarReader(std::shared_ptr<const TarPlan> plan)
        : plan_(plan),
          ahead_(plan->readAhead && plan->readAhead->claim() ? plan->readAhead : std::make_shared<TarReadAhead>(*plan)),
          packer_(*plan_, &pending_) {}
    // The plan may hold the read-ahead longer: what it read is let go with the archive.
    ~TarReader() { ahead_->close(); }
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // Fills the buffer as far as the archive goes, so that it travels in large writes.
    size_t read(char* buf, size_t n) {
        size_t given = 0;
        while (given < n) {
            if (offset_ == pending_.size()) {
                pending_.clear();
                offset_ = 0;
                if (!step()) break;
                continue;
            }
            size_t take = std::min(n - given, pending_.size() - offset_);
            std::copy_n(pending_.data() + offset_, take, buf + given);
            offset_ += take;
            given += take;
        }
        return given;
    }

private:
    static constexpr size_t kPiece = 256 << 10;

    [[noreturn]] void shorter(const TarPlan::Entry& en) {
        throw Error("read " + en.path + ": the file is shorter than " + std::to_string(en.size) + " bytes");
    }

    // Adds the next piece to the pending bytes (libarchive may hold it back until a block is
    // full); false at the end.
    bool step() {
        if (file_.open) {
            const TarPlan::Entry& en = plan_->entries[next_ - 1];
            piece_.resize(static_cast<size_t>(std::min<int64_t>(kPiece, left_)));
            size_t got = file_.open->Read(piece_.data(), piece_.size());
            if (got == 0) shorter(en);
            packer_.data(piece_.data(), got);
            left_ -= static_cast<int64_t>(got);
            if (left_ == 0) file_.open.reset();
            return true;
        }
        if (next_ < plan_->entries.size()) {
            const TarPlan::Entry& en = plan_->entries[next_++];
            if (en.dir) {
                packer_.header(en);
                return true;
            }
            // Opened before its header goes out, so that what cannot be read stops the archive there.
            file_ = ahead_->next();
            if (file_.openError) std::rethrow_exception(file_.openError);
            left_ = en.size;
            packer_.header(en);
            if (file_.open) return true;
            packer_.data(file_.data.data(), file_.data.size());
            if (file_.readError) std::rethrow_exception(file_.readError);
            if (static_cast<int64_t>(file_.data.size()) < en.size) shorter(en);
            return true;
        }
        if (!closed_) {
            packer_.close();
            closed_ = true;
            return true;
        }
        return false;
    }

    std::shared_ptr<const TarPlan> plan_;
    std::shared_ptr<TarReadAhead> ahead_;
    std::string pending_;
    size_t offset_ = 0;
    Packer packer_;
    size_t next_ = 0;
    TarReadAhead::File file_;
    int64_t left_ = 0;
    std::string piece_;
    bool closed_ = false;
};

}  // namespace

TarPlan planTar(const std::string& dir) {
    TarPlan plan;
    plan.root = dir;
    util::walkTree(dir, [&plan](const util::WalkEntry& w) { return planEntry(plan, w); });
    plan.readAhead = std::make_shared<TarReadAhead>(plan);
    // The archive's size: the headers written for real, each file's bytes and padding as the
    // zeros libarchive writes in place of missing data.
    Packer count(plan, nullptr);
    for (const auto& e : plan.entries) count.header(e);
    count.close();
    plan.size = count.written();
    return plan;
}

std::function<size_t(char*, size_t)> tarReader(std::shared_ptr<const TarPlan> plan) {
    auto r = std::make_shared<TarReader>(std::move(plan));
    return [r](char* buf, size_t n) { return r->read(buf, n); };
}

namespace {

// "/" + name cleaned as a slash-separated path: "." and ".." fold against that root.
std::string cleanRooted(const std::string& name) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        std::string part = name.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

struct ReadSource {
    std::istream* in;
    TarTypeFlags* flags;
    std::vector<char> buf = std::vector<char>(64 << 10);
};

la_ssize_t readFromStream(archive* a, void* data, const void** out) {
    auto* s = static_cast<ReadSource*>(data);
    std::streamsize n = s->in->rdbuf()->sgetn(s->buf.data(), static_cast<std::streamsize>(s->buf.size()));
    if (n < 0) {
        archive_set_error(a, EIO, "read failed");
        return -1;
    }
    *out = s->buf.data();
    s->flags->feed(s->buf.data(), static_cast<size_t>(n));
    return static_cast<la_ssize_t>(n);
}

// Copies the entry's bytes into w.
void copyData(archive* a, util::FileWriter& w) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    int64_t written = 0;
    for (;;) {
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) return;
        if (!archiveOK(r)) throw Error("read the archive: " + archiveError(a));
        // Sparse entries are refused before; a gap all the same stays a hole, never built here.
        if (offset > written) {
            w.seek(offset);
            written = offset;
        }
        w.write(static_cast<const char*>(buf), static_cast<std::streamsize>(size));
        written += static_cast<int64_t>(size);
    }
}

class Unpacker {
public:
    Unpacker(const std::string& dest, std::string shown) : shown_(std::move(shown)) {
        util::makeDirs(dest, 0755);
        const fs::path root = fs::absolute(platform::utf8Path(dest)).lexically_normal();
        root_ = util::withoutTrailingSeparator(platform::utf8Text(root));
        chain_ = std::make_unique<platform::FolderChain>(root_);
    }

    // The elements of an entry's local path below dest, none for the archive's own root. A
    // name this system cannot hold as a file matters only for an entry that is written; one
    // that is not gets no elements.
    std::optional<std::vector<std::string>> target(const std::string& stored, bool written) {
        std::string name = stored.rfind("./", 0) == 0 ? stored.substr(2) : stored;
        std::string cleaned = cleanRooted(name);
        if (cleaned == "/") return std::nullopt;
        // Joined by the local rules: on Windows a backslash in a name separates as well, and a
        // drive, a stream or a device name is refused as every name from outside is.
        platform::InsidePath in = platform::pathInside(root_, cleaned.substr(1));
        if (in.leaves) leaves(stored);
        if (!in.problem.empty() && !written) return std::vector<std::string>{};
        if (!in.problem.empty()) cannot(stored, in.problem);
        if (in.elements.empty()) return std::nullopt;
        return std::move(in.elements);
    }

    [[noreturn]] void leaves(const std::string& stored) {
        throw Error("the archive entry " + util::quote(stored) + " leaves " + shown_);
    }
    [[noreturn]] static void cannot(const std::string& stored, const std::string& why) {
        throw Error("the archive entry " + util::quote(stored) + " cannot be unpacked here: " + why);
    }

    // The folder of the first `count` elements, each made where missing and opened in the one
    // above it, from dest down, never through a link: a link already there or put in place at
    // any moment (on Windows any reparse point: a junction as well) makes the entry leave.
    // Most entries share their folder, which stays open from one entry to the next; however
    // deep the archive goes, only a few folders are held open (platform::FolderChain).
    const platform::Folder& folder(const std::string& stored, const std::vector<std::string>& elements, size_t count) {
        const std::vector<std::string>& names = chain_->Names();
        size_t keep = 0;
        while (keep < count && keep < names.size() && names[keep] == elements[keep]) keep++;
        chain_->Cut(keep);
        for (size_t k = keep; k < count; k++) {
            const int err = chain_->Enter(elements[k], true);
            if (err == ELOOP) leaves(stored);
            if (err) throw util::PathError("mkdir", platform::joinPath(chain_->Path(), elements[k]), err);
        }
        const platform::Folder* at = nullptr;
        const int err = chain_->Current(at);
        // A folder of the path that is no longer the one made or opened (kReplaced) was moved
        // away, and what stands at its name now is not written into.
        if (err == ELOOP || err == platform::FolderChain::kReplaced) leaves(stored);
        if (err) throw util::PathError("open", chain_->Path(), err);
        return *at;
    }

    void writeFile(archive* a, archive_entry* e, const std::string& stored, const std::vector<std::string>& elements) {
        const platform::Folder& dir = folder(stored, elements, elements.size() - 1);
        const std::string& name = elements.back();
        const std::string path = platform::joinPath(dir.Path(), name);
        platform::PathInfo at;
        const bool there = dir.Look(name, at) == 0;
        if (there && at.kind == platform::PathInfo::Kind::Link) leaves(stored);
        // A named pipe, a device or a socket is never opened (a pipe would wait for a reader).
        if (there && at.kind == platform::PathInfo::Kind::Other) cannot(stored, path + " is not a regular file");
        if (there && at.kind == platform::PathInfo::Kind::Dir) throw util::PathError("open", path, EISDIR);
        // An entry that is cut short or damaged leaves nothing half-written: a new file is
        // removed again, and a file that was there is replaced only by a whole entry, written
        // beside it and renamed over it. The replaced file keeps its mode, as one emptied and
        // written again would; the entry's mode is for a new file.
        std::string written = name;
        if (there) {
            std::random_device rd;
            written = fmt::format(".{}.zelk-{:08x}", name, rd());
        }
        const unsigned mode = there ? 0600 : (archive_entry_perm(e) & 0111) ? 0755 : 0644;
        int err = 0;
        const int fd = dir.Create(written, mode, err);
        // Something that came at the name since it was looked at is never written through.
        if (fd < 0 && err == EEXIST && !there && dir.Look(name, at) == 0 && at.kind == platform::PathInfo::Kind::Link)
            leaves(stored);
        if (fd < 0) throw util::PathError("open", platform::joinPath(dir.Path(), written), err);
        const std::string writtenPath = platform::joinPath(dir.Path(), written);
        try {
            util::FileWriter w(fd, writtenPath, true);
            copyData(a, w);
            w.close();
            if (there) {
                platform::copyAccess(path, writtenPath);
                if (int rerr = dir.Rename(written, name)) throw util::PathError("rename", path, rerr);
            }
        } catch (...) {
            dir.Remove(written);
            throw;
        }
    }

private:
    std::string shown_;
    std::string root_;  // absolute, cleaned
    // The folders from dest down, a few of them held open.
    std::unique_ptr<platform::FolderChain> chain_;
};

// The entry's name as the archive stored it, UTF-8 byte for byte: from the headers as the
// stream passed, or (a layout not followed there) as the library gives it. Any other bytes
// are refused by name rather than guessed at.
std::string entryName(archive_entry* e, const std::optional<TarStoredHeader>& stored) {
    std::optional<std::string> name;
    if (stored) name = stored->name;
    else name = platform::archiveEntryName(e);
    if (!name) throw Error("read the archive: an entry's name cannot be read as UTF-8");
    if (!util::validUTF8(*name)) Unpacker::cannot(*name, "the name is not valid UTF-8");
    return *name;
}

}  // namespace

TarUnpacked untarInto(std::istream& in, const std::string& dest, const std::string& shown) {
    Unpacker u(dest, shown);
    ArchivePtr a(archive_read_new());
    TarTypeFlags flags;
    ReadSource src{&in, &flags};
    {
        platform::ArchiveNameScope utf8;
        archive_read_support_format_tar(a.get());
        // Names in ustar and GNU headers are UTF-8 as well, as PAX names are by definition.
        if (archive_read_set_options(a.get(), "hdrcharset=UTF-8") != ARCHIVE_OK ||
            archive_read_open(a.get(), &src, nullptr, readFromStream, nullptr) != ARCHIVE_OK)
            throw Error("read the archive: " + archiveError(a.get()));
    }
    TarUnpacked out;
    for (;;) {
        archive_entry* e = nullptr;
        int r;
        {
            platform::ArchiveNameScope utf8;
            r = archive_read_next_header(a.get(), &e);
        }
        if (r == ARCHIVE_EOF) break;
        if (!archiveOK(r)) throw Error("read the archive: " + archiveError(a.get()));
        const std::optional<TarStoredHeader> stored = flags.at(archive_read_header_position(a.get()));
        std::string name;
        {
            platform::ArchiveNameScope utf8;
            name = entryName(e, stored);
        }
        auto type = archive_entry_filetype(e);
        // A sparse file (GNU's type S, a PAX sparse map) is a regular file whose holes, built
        // here, could be any size the archive claims: it ends the copy, naming it, rather than
        // being passed over as if it were no file.
        if (type == AE_IFREG && (archive_entry_sparse_count(e) > 0 || (stored && stored->flag == 'S')))
            Unpacker::cannot(name, "a sparse file is not unpacked");
        // Only type flags 0 and 5 are unpacked (7 reads as a regular file).
        bool plain = !stored || stored->flag == '0' || stored->flag == '\0' || stored->flag == '5';
        const bool file = type == AE_IFREG && !platform::archiveEntryHasHardLink(e) && plain;
        const bool dir = type == AE_IFDIR && plain;
        const std::optional<std::vector<std::string>> t = u.target(name, file || dir);
        if (!t) {
            // The archive's own root has no file to give; a file's content is never dropped so.
            if (file) Unpacker::cannot(name, "not a file name");
            continue;
        }
        if (file) {
            u.writeFile(a.get(), e, name, *t);
            out.files++;
        } else if (dir) {
            u.folder(name, *t, t->size());
        } else {
            out.skipped.push_back(cleanRooted(name.rfind("./", 0) == 0 ? name.substr(2) : name).substr(1));
        }
    }
    return out;
}

}  // namespace zelk::cmd
