// `zelk sandbox cp`: one file or directory between this machine and a sandbox, either way; a
// file as its bytes, a directory as a tar archive.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <istream>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/sandbox/sandbox_ops.hpp"
#include "api/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_tar.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace fs = std::filesystem;

namespace {

// Bytes handed from the download to the unpacker through a bounded buffer, so a directory
// copied out never sits whole in memory.
class BytePipe {
public:
    // Limit on the bytes waiting in the pipe, 4 << 20 = 4194304. It is checked before a chunk is
    // added: with 4194303 bytes held, a 65536-byte write still goes in whole, so the buffer can
    // pass the limit by less than one chunk.
    static constexpr size_t kCapacity = 4 << 20;

    bool write(const char* p, size_t n) {
        std::unique_lock l(m_);
        // Waits for room or for the reader to leave. A closed reader must end the wait too, since
        // nobody would drain the buffer any more; the false return then tells the stream that the
        // bytes were not taken.
        changed_.wait(l, [&] { return readerClosed_ || held_ < kCapacity; });
        if (readerClosed_) return false;
        chunks_.emplace_back(p, n);
        held_ += n;
        total_ += static_cast<int64_t>(n);
        changed_.notify_all();
        return true;
    }
    void closeWriter(bool failed) {
        std::lock_guard l(m_);
        writerClosed_ = true;
        // Records which side ended first. A download failure counts here only if the reader was
        // still open, because one that follows the reader's closing may be just its consequence.
        writerFailedFirst_ = failed && !readerClosed_;
        changed_.notify_all();
    }
    // Blocks until there are bytes or the writer closed; 0 at the end.
    size_t read(char* p, size_t n) {
        std::unique_lock l(m_);
        changed_.wait(l, [&] { return !chunks_.empty() || writerClosed_; });
        size_t got = 0;
        while (got < n && !chunks_.empty()) {
            std::string& front = chunks_.front();
            // Takes the smaller of the space left and the rest of the front chunk. With one
            // 100-byte chunk and n = 64, the first read copies 64 and leaves offset_ at 64; the
            // next copies 36, drops the chunk and resets offset_ to 0.
            size_t take = std::min(n - got, front.size() - offset_);
            std::copy_n(front.data() + offset_, take, p + got);
            got += take;
            offset_ += take;
            if (offset_ == front.size()) {
                // A chunk is released whole: held_ goes on counting bytes already copied out until
                // the chunk's last one is read.
                held_ -= front.size();
                chunks_.pop_front();
                offset_ = 0;
            }
        }
        changed_.notify_all();
        return got;
    }
    // Called when unpacking fails. It frees a writer blocked on a full buffer, and later writes
    // return false.
    void closeReader() {
        std::lock_guard l(m_);
        readerClosed_ = true;
        changed_.notify_all();
    }
    bool writerFailedFirst() {
        std::lock_guard l(m_);
        return writerFailedFirst_;
    }
    int64_t total() {
        std::lock_guard l(m_);
        return total_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<std::string> chunks_;
    // offset_ is the read position inside the front chunk; held_ is the summed size of the queued
    // chunks, which the capacity check looks at.
    size_t offset_ = 0, held_ = 0;
    int64_t total_ = 0;
    bool writerClosed_ = false, readerClosed_ = false, writerFailedFirst_ = false;
};

// Output stream buffer over the pipe. It sets no put area, so writes reach the pipe at once
// through xsputn or overflow, and a write refused by a closed reader comes back as 0 or eof, which
// puts the ostream in a failed state.
class PipeOutBuf : public std::streambuf {
public:
    explicit PipeOutBuf(BytePipe& p) : p_(p) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return p_.write(s, static_cast<size_t>(n)) ? n : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char ch = traits_type::to_char_type(c);
        return p_.write(&ch, 1) ? c : traits_type::eof();
    }

private:
    BytePipe& p_;
};

// Input side: underflow refills a 64 KiB get area from the pipe, blocking while it is empty. A
// read of 0 becomes eof, so a download that broke off looks to the unpacker like an archive that
// ended early.
class PipeInBuf : public std::streambuf {
public:
    explicit PipeInBuf(BytePipe& p) : p_(p) {}

protected:
    int_type underflow() override {
        size_t n = p_.read(buf_, sizeof buf_);
        if (n == 0) return traits_type::eof();
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(buf_[0]);
    }

private:
    BytePipe& p_;
    char buf_[64 << 10];
};

struct CopyResult {
    std::string id{}, path{}, local{};
    int64_t bytes = 0;
    int64_t files = 0;
    // False only for a directory sent to stdout as a tar, where the archive passes through without
    // its entries being counted.
    bool withFiles = true;
};

Json copyJSON(const CopyResult& r) {
    // Keys in sorted order.
    Json j = Json::object();
    j["bytes"] = r.bytes;
    if (r.withFiles) j["files"] = r.files;
    if (!r.local.empty()) j["local"] = r.local;
    j["path"] = r.path;
    j["sandbox_id"] = r.id;
    return j;
}

bool endsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// A local file as a request body read while it is sent, never whole in memory: the size it has
// now, read again from its start by every attempt. Opened here, so that what cannot be read
// fails before anything is sent.
api::BodyStream fileBody(const std::string& path) {
    auto first = std::make_shared<platform::ReadableFile>(path);
    const int64_t size = first->Size();
    return {.Size = size, .Open = [path, size, first]() mutable -> api::BodyStream::Reader {
                // The first attempt uses the handle opened above; moving it out leaves first null,
                // so a later attempt opens the path again and starts at byte 0.
                auto f = first ? std::move(first) : std::make_shared<platform::ReadableFile>(path);
                return [f, path, size](char* buf, size_t n) {
                    size_t got = f->Read(buf, n);
                    // The size was fixed at opening, so a file cut in the meantime fails the copy
                    // here instead of ending the body early.
                    if (got == 0) throw Error("read " + path + ": the file is shorter than " + std::to_string(size) + " bytes");
                    return got;
                };
            }};
}

// The last element of a slash-separated path.
std::string slashBase(const std::string& p) {
    if (p.empty()) return ".";
    size_t end = p.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    size_t start = p.find_last_of('/', end);
    // For /output/a/ end is 8 and start is 7, so the result is a; a path of slashes alone has
    // already returned /.
    return p.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// What the answer says the sandbox holds must be what was sent: a write whose body was lost on
// the way (a redirect followed without it) leaves an empty or cut file behind a success. An
// answer that gives no count is taken as it is.
void checkHeld(const std::optional<int64_t>& held, int64_t sent, const std::string& id, const std::string& path,
               bool archive) {
    if (!held || *held == sent) return;
    throw Error(fmt::format("copy to {}:{}: the sandbox {} {} bytes of the {}, not the {} bytes sent", id, path,
                            archive ? "took" : "holds", *held, archive ? "archive" : "file", sent));
}

CopyResult sandboxUpload(std::stop_token ctx, App& app, const api::Client& client, const std::string& src,
                         const std::string& id, std::string path) {
    if (src == "-") {
        if (endsWithSlash(path)) throw usageError("stdin needs a file path in the sandbox, not a directory");
        std::string data = app.readInputBytes();
        const auto size = static_cast<int64_t>(data.size());
        auto w = api::WriteSandboxFile(client, ctx, id, path, std::move(data), "");
        checkHeld(w.Size, size, id, path, false);
        app.Progress("Copied {} bytes to {}:{}.", size, id, w.Path);
        return {.id = id, .path = w.Path, .bytes = size, .files = 1};
    }
    std::error_code ec;
    auto st = fs::status(platform::utf8Path(src), ec);
    if (ec) throw util::PathError("stat", src, ec.value());
    if (fs::is_directory(st)) {
        // The plan is shared because the Open callback builds a fresh tar reader from it on each
        // call, while its size and file count are still needed here after the upload.
        auto plan = std::make_shared<const TarPlan>(planTar(src));
        for (const auto& s : plan->skipped) app.Warn("skipped {} (not a regular file or directory)", s);
        // /workspace/src/ becomes /workspace/src; a lone / would become empty and is put back.
        std::string target = endsWithSlash(path) ? path.substr(0, path.size() - 1) : path;
        if (target.empty()) target = "/";
        auto w = api::UploadSandboxArchive(client, ctx, id, target,
                                           {.Size = plan->size, .Open = [plan] { return tarReader(plan); }});
        // The archive's answer counts its bytes; a server may give them as its size.
        checkHeld(w.Bytes, plan->size, id, target, true);
        checkHeld(w.Size, plan->size, id, target, true);
        app.Progress("Copied {} ({}, {} bytes) to {}:{}.", src, countLabel(plan->files, "file"), plan->size, id, w.Path);
        return {.id = id, .path = w.Path, .bytes = plan->size, .files = plan->files};
    }
    if (!endsWithSlash(path)) {
        try {
            // The listing tells whether a path without a final slash is a directory. For data.csv
            // and /workspace the path becomes /workspace/, and the file name appended below gives
            // /workspace/data.csv.
            if (api::SandboxFiles(client, ctx, id, path).IsDir) path += "/";
        } catch (const std::exception&) {
            // Not there yet: written as a file of that name.
        }
    }
    if (endsWithSlash(path)) path += platform::utf8Text(platform::utf8Path(util::withoutTrailingSeparator(src)).filename());
    api::BodyStream data = fileBody(src);
    const int64_t size = data.Size;
    auto mode = platform::posixMode(src);
    // Any execute bit makes the file 0755: 0744 & 0111 = 0100 is non-zero, while 0644 & 0111 = 0
    // sends an empty mode, as does a source for which no mode is reported.
    auto w = api::WriteSandboxFile(client, ctx, id, path, std::move(data), mode && (*mode & 0111) ? "0755" : "");
    checkHeld(w.Size, size, id, path, false);
    app.Progress("Copied {} ({} bytes) to {}:{}.", src, size, id, w.Path);
    return {.id = id, .path = w.Path, .bytes = size, .files = 1};
}

// Streams the archive into the unpacker while it downloads.
TarUnpacked downloadDirectory(std::stop_token ctx, const api::Client& client, const std::string& id,
                              const std::string& path, const std::string& dest, int64_t& bytes) {
    // The download thread uses the pipe, the stop link and the error slot by reference, so they
    // are declared before it and must live until the join.
    BytePipe pipe;
    api::StopLink cancel(ctx);  // the command's stop, or the unpacking's failure
    std::exception_ptr downloadErr;
    std::thread download([&] {
        PipeOutBuf buf(pipe);
        std::ostream w(&buf);
        try {
            api::DownloadSandboxArchive(client, cancel.get_token(), id, path, w);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and rethrown by the caller after the join.
            downloadErr = std::current_exception();
        }
        // Needed on success and failure alike: without it the unpacker would wait forever for more
        // bytes.
        pipe.closeWriter(downloadErr != nullptr);
    });
    PipeInBuf inBuf(pipe);
    std::istream in(&inBuf);
    TarUnpacked out;
    std::exception_ptr unpackErr;
    try {
        out = untarInto(in, dest, dest);
        // The blocks after the archive's end still count and must not hold up the download.
        char sink[64 << 10];
        while (pipe.read(sink, sizeof sink) > 0) {
        }
    } catch (...) {
        unpackErr = std::current_exception();
        // The download may be waiting in its API call, which the stop request is for, or on a full
        // pipe, which closeReader releases; otherwise the join below could block.
        cancel.request_stop();
        pipe.closeReader();
    }
    download.join();
    // Reports the cause, not its consequence. A broken download cuts the archive short and can
    // make unpacking fail as well, so its error wins if it came first or stands alone; when
    // unpacking failed first and stopped the download, unpackErr is thrown.
    if (downloadErr && (pipe.writerFailedFirst() || !unpackErr)) std::rethrow_exception(downloadErr);
    if (unpackErr) std::rethrow_exception(unpackErr);
    bytes = pipe.total();
    return out;
}

// Downloads into a new file beside the target and renames it over the target once complete,
// so a failed copy leaves an existing file as it was.
int64_t downloadFileInto(std::stop_token ctx, const api::Client& client, const std::string& id,
                         const std::string& path, const std::string& target) {
    util::ReplacingFile out(target, false, ctx);
    int64_t bytes = api::ReadSandboxFile(client, ctx, id, path, out.stream()).Bytes;
    out.commit();
    return bytes;
}

// The listing comes first: it tells file from directory and supplies the path used from here on,
// in the transfer and in the result.
CopyResult sandboxDownload(std::stop_token ctx, App& app, const api::Client& client, const std::string& id,
                           const std::string& spath, const std::string& dest) {
    api::SandboxListing l = api::SandboxFiles(client, ctx, id, spath);
    const std::string& path = l.Path;
    if (l.IsDir && dest == "-") {
        api::DownloadSandboxArchive(client, ctx, id, path, *app.Out);
        return {.id = id, .path = path, .withFiles = false};
    }
    if (l.IsDir) {
        int64_t bytes = 0;
        TarUnpacked u = downloadDirectory(ctx, client, id, path, dest, bytes);
        for (const auto& s : u.skipped) app.Warn("skipped {} (links and special files are not copied)", s);
        app.Progress("Copied {}:{} ({}, {} bytes) to {}.", id, path, countLabel(u.files, "file"), bytes, dest);
        return {.id = id, .path = path, .local = dest, .bytes = bytes, .files = u.files};
    }
    if (dest == "-") {
        auto d = api::ReadSandboxFile(client, ctx, id, path, *app.Out);
        return {.id = id, .path = path, .bytes = d.Bytes, .files = 1};
    }
    std::string target = dest;
    std::error_code ec;
    // A destination such as out/ counts as a directory even when it does not exist yet; the
    // error-code overload makes a failed check read as false instead of throwing.
    bool intoDir = fs::is_directory(platform::utf8Path(dest), ec) || (!dest.empty() && (dest.back() == '/' || dest.back() == '\\'));
    if (intoDir) {
        // The name comes from the server: it must be one plain name that stays in the directory.
        std::string name = slashBase(path);
        const std::string problem = platform::fileNameProblem(name);
        if (!problem.empty())
            throw Error(fmt::format("the sandbox file name {} cannot be used here: {}", util::quote(name), problem));
        target = platform::cleanPath(platform::joinPath(dest, name));
    }
    fs::path parent = platform::utf8Path(target).parent_path();
    // A bare name such as report.txt has an empty parent and needs no directory; for
    // out/report.txt, out is created first.
    if (!parent.empty()) util::makeDirs(platform::utf8Text(parent), 0755);
    int64_t bytes = downloadFileInto(ctx, client, id, path, target);
    app.Progress("Copied {}:{} ({} bytes) to {}.", id, path, bytes, target);
    return {.id = id, .path = path, .local = target, .bytes = bytes, .files = 1};
}

struct SandboxCpOptions {
    Duration timeout = std::chrono::minutes(10);
};

void runSandboxCp(std::stop_token ctx, App& app, const SandboxCpOptions& o, const std::string& src,
                  const std::string& dst) {
    SandboxPathArg s = sandboxPath(src), d = sandboxPath(dst);
    // Equal flags mean that both sides are sandbox paths or neither is, so one comparison refuses
    // both cases.
    if (s.ok == d.ok) throw usageError("exactly one of SRC and DST must be a sandbox path (ID:/path)");
    if (!s.ok && src == "-" && endsWithSlash(d.path))
        throw usageError("stdin needs a file path in the sandbox, not a directory");
    auto client = app.Client();
    // One clock covers the listing and the transfer together, because the API calls of the copy
    // all get its token.
    api::WaitClock clock(ctx, o.timeout);
    CopyResult r = d.ok ? sandboxUpload(clock.token(), app, *client, platform::givenPath(src), d.id, d.path)
                        : sandboxDownload(clock.token(), app, *client, s.id, s.path, platform::givenPath(dst));
    // Standard output already holds the copied content; a printed result would be mixed into it.
    if (dst == "-") return;
    app.Printer().Print(copyJSON(r), [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxCpCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxCpOptions>();
    c->Use = "cp SRC DST";
    c->ArgForm = cli::BytesArgs();  // file names, as given
    c->Short = "Copy files into or out of a sandbox";
    c->Long =
        "Copy a file or a directory between this machine and a sandbox; the sandbox side is ID:/path\n"
        "(a relative path is relative to /workspace). A directory's contents are copied into the\n"
        "destination directory, which is created when needed; a file is written to the destination,\n"
        "or into it when the destination is a directory (or ends with /). - is stdin or stdout: a\n"
        "file's bytes, or a tar of a directory. Writable places in a sandbox are /workspace,\n"
        "/output, /tmp and /home/sandbox; each transfer is limited to 50 MiB.";
    c->Example =
        "  zelk sandbox cp ./src $SBX:/workspace/src\n"
        "  zelk sandbox cp data.csv $SBX:\n"
        "  zelk sandbox cp $SBX:/output ./results\n"
        "  zelk sandbox cp $SBX:/output/report.txt - > report.txt";
    c->Args = cli::ExactArgs(2);
    c->Flags().DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "give up after this long");
    // The callback outlives this function, so it shares ownership of the options; app is held by
    // reference and must outlive the command.
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxCp(cmd.Context(), app, *o, args[0], args[1]);
    };
    return c;
}

}  // namespace zelk::cmd
