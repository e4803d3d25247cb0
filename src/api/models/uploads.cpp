/*
 * Sends a model's folder to the server. A scan lists the regular files, an upload is started or
 * resumed, the files go out chunk by chunk, and a completion request closes the upload;
 * UploadModel runs all of this except the scan, whose result it is given. The paths and sizes
 * recorded by the scan are what later reads and offsets are measured against. The server's upload
 * record, with its byte count for each file, decides where sending begins. The stop token is
 * passed down to the requests and the hashing, and failures leave as exceptions.
 */
#include "api/models/uploads.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/upload_chunk.hpp"
#include "api/url.hpp"
#include "api/upload_time.hpp"
#include "api/wait.hpp"
#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

namespace {

namespace fs = std::filesystem;

// Folders of version control and caches that never belong to a model's files.
const std::set<std::string, std::less<>> skippedDirs = {".git", ".cache", ".hg", ".svn"};

// Holds the settings and the growing result of one walk. walkTree calls entry for what it meets,
// and a true answer sends it down into that folder; everything else is sorted into the lists of
// out or ignored.
struct Scanner {
    std::stop_token ctx;
    std::string root;
    bool checksums = false;
    ModelDirScan out;

    // Whether the walk goes into the entry: a folder that is not skipped.
    bool entry(const util::WalkEntry& w) {
        const auto& [name, info, err] = w.entry;
        const std::string path = platform::joinPath(w.dir, name);
        const std::string& rel = w.rel;
        // An entry that could not be examined ends the scan, since leaving it out would make the
        // list incomplete without notice. It has to come before info is used.
        if (err) throw util::PathError("stat", path, err);
        // The skipped names apply to folders only: a regular file called .git is still listed.
        if (info.kind == platform::PathInfo::Kind::Dir) return !skippedDirs.contains(name);
        if (info.kind == platform::PathInfo::Kind::Link) {
            out.Links.push_back(rel);
        } else if (info.kind == platform::PathInfo::Kind::File) {
            // Empty files are set aside before the name is checked, so one whose name is not UTF-8
            // does not stop the scan. It also means that every file in Files has a size above
            // zero.
            if (info.size == 0) {
                out.Empty.push_back(rel);
                return false;
            }
            // The name goes out in JSON and in the chunks' addresses: never guessed at.
            if (!util::validUTF8(rel)) throw Error(util::quote(rel) + " is not named in UTF-8, which a model's files must be");
            // Root, Path and Listed are kept together because openAt needs all three to open the
            // file again when it is sent.
            LocalModelFile f{.Path = rel, .Size = info.size, .Abs = path, .Root = root, .Listed = info};
            // Hashing happens during the walk, so a scan with checksums reads every listed file in
            // full before anything is sent.
            if (checksums) f.SHA256 = util::fileSHA256(*platform::ReadableFile::Listed(root, rel, info), ctx);
            out.Files.push_back(std::move(f));
        }
        // devices, pipes and sockets are passed over
        return false;
    }
};

// The answer to one chunk. uploadFile compares UploadedBytes with the end of the chunk it has just
// sent.
struct ChunkAnswer {
    std::string Path{};
    int64_t UploadedBytes = 0;
};
ZELK_RECORD_DEFINE(ChunkAnswer, F("path", &ChunkAnswer::Path), F("uploaded_bytes", &ChunkAnswer::UploadedBytes))

struct CompleteAnswer {
    ModelUpload Upload{};
    ModelSnapshot Snapshot{};
};
ZELK_RECORD_DEFINE(CompleteAnswer, F("upload", &CompleteAnswer::Upload), F("snapshot", &CompleteAnswer::Snapshot))

// The file's bytes from the offset, opened and moved there.
std::shared_ptr<platform::ReadableFile> openAt(const LocalModelFile& f, int64_t offset) {
    std::shared_ptr<platform::ReadableFile> file = platform::ReadableFile::Listed(f.Root, f.Path, f.Listed);
    file->Seek(offset);
    return file;
}

// Sends one file from `offset` to its scanned size, never more: a file that grew since the
// scan is sent as it was counted. Each chunk is read from the file while it is sent (never held
// whole), and read again by a retry; the file is opened for every chunk, so that one that shrank
// sends what it still holds and then fails.
void uploadFile(const Client& c, std::stop_token ctx, const ModelUpload& up, const std::string& modelID,
                int64_t offset, int64_t chunk, const std::function<void(int64_t, int64_t)>& sent,
                const LocalModelFile& f) {
    // The readers built below hold this text and f by reference, so no body may be used after this
    // function has returned.
    const std::string shorter = fmt::format("read {}: the file is shorter than {} bytes", f.Path, f.Size);
    while (offset < f.Size) {
        if (ctx.stop_requested()) throw CanceledError();
        auto file = openAt(f, offset);
        // The smallest of three limits: a full chunk, the rest of the scanned size, and what the
        // file holds now. With chunks of 8 and a scanned size of 20, offset 16 sends 4 bytes. Had
        // the file shrunk to 18, it would send 2, and the next round would get 0 and throw.
        const int64_t n = std::min({chunk, f.Size - offset, file->Size() - offset});
        if (n <= 0) throw Error(shorter);
        // The first call of Open takes over the file opened above; the move leaves first empty, so
        // a retry opens the file anew. offset is captured by value, which keeps each retry at the
        // start of this same chunk.
        BodyStream body{.Size = n, .Open = [&f, offset, first = file, &shorter]() mutable -> BodyStream::Reader {
                            auto h = first ? std::move(first) : openAt(f, offset);
                            return [h, &f, &shorter](char* buf, size_t want) {
                                size_t got = 0;
                                try {
                                    got = h->Read(buf, want);
                                } catch (const std::exception&) {
                                    // Replaces whatever the read threw with a message that names
                                    // the file by its path within the model.
                                    throw Error("read " + f.Path + ": input/output error");
                                }
                                // n was computed when the file was opened. A read that yields
                                // nothing covers a file cut short after that, while the chunk is
                                // on its way.
                                if (got == 0) throw Error(shorter);
                                return got;
                            };
                        }};
        // Gives up this function's share of the open file, so that only the stream decides how
        // long it stays open.
        file.reset();
        const std::string where = fmt::format("upload {} at offset {}", f.Path, offset);
        int64_t held = with_context(where, [&] { return UploadChunk(c, ctx, modelID, up.ID, f.Path, offset, std::move(body)); });
        const int64_t next = offset + n;
        // A receiver that kept less than it was sent would leave a hole in the file.
        if (held < next)
            throw Error(fmt::format("{}: the region holds {} bytes of the file, not {}", where, held, next));
        // Moves on by what was sent, even when the server reports more, so the n values passed to
        // sent add up to exactly the bytes between the start offset and the file's size.
        offset = next;
        sent(offset, n);
    }
}

}  // namespace

ModelDirScan ScanModelDir(std::stop_token ctx, const std::string& dir, bool checksums) {
    std::error_code ec;
    // The root is made absolute here, so the files can still be opened later if the working
    // directory changes in between.
    const fs::path root = fs::absolute(platform::utf8Path(dir), ec);
    if (ec) throw Error("abs " + dir + ": " + ec.message());
    // status follows symbolic links, so a dir that links to a folder passes this check, while
    // links found below it are only listed.
    auto st = fs::status(root, ec);
    if (ec) throw Error("stat " + dir + ": " + ec.message());
    if (!fs::is_directory(st)) throw Error(dir + " is not a directory");
    Scanner s{.ctx = ctx, .root = platform::utf8Text(root), .checksums = checksums, .out = {}};
    util::walkTree(s.root, [&s](const util::WalkEntry& w) { return s.entry(w); });
    // Strings compare byte by byte, so "a.b" sorts before "a/b" ('.' is 0x2E, '/' is 0x2F), an
    // order the walk need not give.
    std::sort(s.out.Files.begin(), s.out.Files.end(),
              [](const LocalModelFile& a, const LocalModelFile& b) { return a.Path < b.Path; });
    // out is a member of a local object, so without the explicit move its lists would be copied.
    return std::move(s.out);
}

// Any status other than "completed" reads as being completed, so the caller has to check first
// that the status is one of the two.
CompletedUploadError::CompletedUploadError(const std::string& id, const std::string& status)
    : Error(fmt::format("upload {} is {}", id, status == "completed" ? "already completed" : "being completed")) {}

std::string uploadPath(const std::string& modelID, const std::string& uploadID) {
    return "/models/" + segment(modelID) + "/uploads/" + segment(uploadID);
}

ModelUpload StartUpload(const Client& c, std::stop_token ctx, const std::string& modelID,
                        const std::string& regionID, const std::vector<LocalModelFile>& files) {
    // The whole file list is declared at the start; a later resume is checked against it by path
    // and size.
    Json body = {{"knative_region_id", regionID}, {"files", files}};
    Request r{.Method = "POST", .Path = "/models/" + segment(modelID) + "/uploads", .Body = std::move(body)};
    return requireID(doObject<ModelUpload>(c, ctx, r), "model upload");  // the chunks go to the new upload's id
}

ModelUpload GetUpload(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID) {
    return doObject<ModelUpload>(c, ctx, {.Method = "GET", .Path = uploadPath(modelID, uploadID)});
}

// The explicit offset makes a repeated PUT address the same bytes, and the stream can be opened
// again, which together allow Retry on a streamed body. The identity encoding asks for an answer
// that is not compressed.
int64_t UploadChunk(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID,
                    const std::string& path, int64_t offset, BodyStream bytes) {
    std::string body;
    c.do_(ctx,
          {.Method = "PUT",
           .Path = uploadPath(modelID, uploadID) + "/chunk",
           .Query = {{"path", {path}}, {"offset", {std::to_string(offset)}}},
           .Stream = std::move(bytes),
           .ContentType = "application/octet-stream",
           .Headers = {{"Accept-Encoding", "identity"}},
           .Retry = true,
           .BytesQuery = {"path"}},
          &body);
    return decodeObject<ChunkAnswer>(body, "PUT " + uploadPath(modelID, uploadID) + "/chunk").UploadedBytes;
}

// Retry is not set here, unlike for the chunks. If the answer is lost, the completion may still
// have happened, and a later resume learns that from the upload's status.
std::pair<ModelUpload, ModelSnapshot> CompleteUpload(const Client& c, std::stop_token ctx, const std::string& modelID,
                                                     const std::string& uploadID) {
    auto a = doObject<CompleteAnswer>(c, ctx,
                                      {.Method = "POST", .Path = uploadPath(modelID, uploadID) + "/complete"});
    return {std::move(a.Upload), std::move(a.Snapshot)};
}

void AbortUpload(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID) {
    c.do_(ctx, {.Method = "DELETE", .Path = uploadPath(modelID, uploadID)});
}

ModelUpload WaitUploadReady(const Client& c, std::stop_token ctx, const std::string& modelID,
                            const std::string& uploadID, const WaitOptions& o, ModelUpload* last) {
    // Every final state ends the wait, so its status is reported before a failure.
    ModelUpload up = Wait<ModelUpload>(
        ctx, o, {.What = "upload " + uploadID},
        [&](std::stop_token t) {
            ModelUpload u = GetUpload(c, t, modelID, uploadID);
            // Written on each successful poll, so the caller has the latest record even when the
            // wait ends in an exception.
            if (last) *last = u;
            return u;
        },
        [](const ModelUpload& u, std::string& progress) {
            progress = u.Status;
            // A status not listed here keeps the polling going until Wait itself gives up.
            return u.Status == "ready" || u.Status == "failed" || u.Status == "aborted" ||
                   u.Status == "completing" || u.Status == "completed";
        });
    if (up.Status != "ready") throw FailedError("upload", uploadID, up.Status, up.Message);
    return up;
}

std::pair<ModelUpload, ModelSnapshot> UploadModel(const Client& c, std::stop_token ctx, const std::string& modelID,
                                                  const std::string& regionID,
                                                  const std::vector<LocalModelFile>& files, const UploadOptions& o,
                                                  std::optional<ModelUpload>* held) {
    if (files.empty()) throw Error("no files to upload");
    ModelUpload up;
    if (o.ResumeID.empty()) {
        up = StartUpload(c, ctx, modelID, regionID, files);
        // Set before the steps that can still fail, so a caller that catches their error has the
        // id. Later polls do not update it.
        if (held) *held = up;
    } else {
        up = GetUpload(c, ctx, modelID, o.ResumeID);
        if (held) *held = up;
        // Chunks of this folder must not land in another model's or region's copy.
        if (up.AIModelID != modelID || up.RegionID != regionID)
            throw ForeignUploadError(fmt::format("upload {} fills the model {} in the region {}, not this model "
                                                 "and region: give the --model and --region it was started with",
                                                 up.ID, up.AIModelID, up.RegionID));
        // A completion whose answer was lost may have been carried out: there is nothing left
        // to resume, whatever the folder holds now.
        if (up.Status == "completed" || up.Status == "completing") throw CompletedUploadError(up.ID, up.Status);
        // Each local file must be in the upload with the same size. The count check after the loop
        // catches the opposite case: an upload of a, b and c passes the loop for a folder with
        // only a and b, then fails on 3 against 2.
        for (const auto& f : files) {
            const ModelUploadFile* e = up.File(f.Path);
            if (!e || e->Size != f.Size)
                throw Error(fmt::format("upload {} does not hold {} with {} bytes: start a new upload", up.ID, f.Path,
                                        f.Size));
        }
        if (up.Files.size() != files.size())
            throw Error(fmt::format("upload {} holds {} files, the directory {}: start a new upload", up.ID,
                                    up.Files.size(), files.size()));
    }
    if (o.Started) o.Started(up);
    if (up.Status != "ready") {
        // The chunks and the completion go to the upload started, whatever the polls repeat.
        const std::string id = up.ID;
        // The wait replaces the whole record, so the chunk size and byte counts used below are
        // those of the last poll.
        up = WaitUploadReady(c, ctx, modelID, id, o.Ready);
        up.ID = id;
    }

    const int64_t chunk = uploadChunkSize(up.ChunkSize);
    int64_t total = 0;
    std::vector<int64_t> starts;
    starts.reserve(files.size());
    int64_t done = 0;
    for (const auto& f : files) {
        total += f.Size;
        int64_t start = 0;
        // A partly held file restarts at the last full chunk boundary. With chunks of 8 and 21
        // bytes held of 30, 21 / 8 * 8 gives 16, so 5 bytes are sent again. A file held in full
        // starts at its size, and one the record does not know starts at 0. The division needs a
        // chunk size above zero.
        if (const ModelUploadFile* e = up.File(f.Path); e && e->UploadedBytes > 0)
            start = e->UploadedBytes >= f.Size ? f.Size : e->UploadedBytes / chunk * chunk;
        starts.push_back(start);
        // Bytes skipped by a resume count as done from the outset, so Done reaches Total at the
        // end.
        done += start;
    }

    // Chunks are addressed to the model the record names, or to the requested one if the record
    // names none.
    const std::string chunkModel = up.AIModelID.empty() ? modelID : up.AIModelID;
    // Only the chunks go through this client, which is derived from the chunk size; the completion
    // uses c.
    const Client chunkClient = withTimeToSend(c, chunk);
    for (size_t i = 0; i < files.size(); i++) {
        const LocalModelFile& f = files[i];
        // A file held in full causes no request and no progress call, but FilesDone is the index
        // in the list and so still counts it.
        if (starts[i] >= f.Size) continue;
        uploadFile(chunkClient, ctx, up, chunkModel, starts[i], chunk,
                   [&](int64_t offset, int64_t n) {
                       done += n;
                       if (o.Progress)
                           o.Progress({.File = f.Path,
                                       .FileBytes = offset,
                                       .FileSize = f.Size,
                                       .Done = done,
                                       .Total = total,
                                       .FilesDone = static_cast<int>(i),
                                       .Files = static_cast<int>(files.size())});
                   },
                   f);
    }
    // Reached only when every chunk was confirmed, because uploadFile throws otherwise.
    if (o.Completing) o.Completing();
    return CompleteUpload(c, ctx, modelID, up.ID);
}

}  // namespace zelk::api
