// The package of an organisation transfer on the wire: the streamed download of an export's
// package with resume, and the chunked upload of a package for an import with resume.
#include <algorithm>
#include <filesystem>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/org/transfers.hpp"
#include "api/upload_chunk.hpp"
#include "api/url.hpp"
#include "api/upload_time.hpp"
#include "platform/utf8_paths.hpp"
#include "util/fileio.hpp"
#include "util/sha256.hpp"
#include "util/user_text.hpp"

namespace zelk::api {

namespace {

struct ChunkAnswer {
    int64_t UploadedBytes = 0;
};
ZELK_RECORD_DEFINE(ChunkAnswer, F("uploaded_bytes", &ChunkAnswer::UploadedBytes))

// A 206 answer for another range than the one asked for: its bytes belong elsewhere.
struct WrongRange {};

// Whether a Content-Range value ("bytes 100-199/200") begins at the offset.
bool rangeStartsAt(const Headers& h, int64_t offset) {
    auto it = h.find("Content-Range");
    if (it == h.end() || it->second.empty()) return false;
    return it->second.front().rfind("bytes " + std::to_string(offset) + "-", 0) == 0;
}

// The first unfinished import of this file. Only an upload announced with the same digest
// counts: one without a digest may hold the bytes of another file of the same name and size,
// and one whose count of bytes held no import of this file can have is no place to resume from.
std::optional<OrgTransfer> unfinishedImport(const Client& c, std::stop_token ctx, int64_t size,
                                            const std::string& digest) {
    std::vector<OrgTransfer> list;
    try {
        list = ListOrgTransfers(c, ctx);
    } catch (const std::exception&) {
        return std::nullopt;  // nothing to resume: start anew
    }
    for (auto& t : list)
        if (t.Kind == "import" && t.Status == "uploading" && t.Upload && t.Upload->SizeBytes == size &&
            !t.Upload->SHA256.empty() && t.Upload->SHA256 == digest && t.Upload->UploadedBytes >= 0 &&
            t.Upload->UploadedBytes <= size)
            return std::move(t);
    return std::nullopt;
}

}  // namespace

Download DownloadOrgExport(const Client& c, std::stop_token ctx, const std::string& id, std::ostream& w,
                           int64_t offset, const std::function<void()>& restart) {
    const Client unlimited = c.WithoutTimeout();
    Request r{.Method = "GET",
              .Path = transferPath(id, "/download"),
              .Accept = "application/zstd, application/octet-stream, application/json"};
    Download d{.W = &w};
    if (offset > 0) {
        r.Headers["Range"] = "bytes=" + std::to_string(offset) + "-";
        d.Begin = [&](int status, const Headers& h) {
            if (status == 206 && rangeStartsAt(h, offset)) return;
            if (status == 206) throw WrongRange{};
            if (restart) restart();
        };
    }
    try {
        unlimited.do_(ctx, r, &d);
        return d;
    } catch (const WrongRange&) {
    }
    if (restart) restart();
    r.Headers.erase("Range");
    Download whole{.W = &w};
    unlimited.do_(ctx, r, &whole);
    return whole;
}

int64_t UploadOrgImportChunk(const Client& c, std::stop_token ctx, const std::string& id, int64_t offset,
                             std::string& bytes) {
    std::string body;
    // A chunk may be large (up to MaxChunkSize): it gets the time a slow link needs for it.
    doLent(withTimeToSend(c, static_cast<int64_t>(bytes.size())), ctx,
           {.Method = "PUT",
            .Path = transferPath(id, "/chunk"),
            .Query = {{"offset", {std::to_string(offset)}}},
            .ContentType = "application/octet-stream",
            .Retry = true},
           bytes, &body);
    return decodeObject<ChunkAnswer>(body, "PUT " + transferPath(id, "/chunk")).UploadedBytes;
}

OrgTransfer ImportPackage(const Client& c, std::stop_token ctx, const std::string& path,
                          const ImportPackageOptions& o) {
    namespace fs = std::filesystem;
    auto report = [&](const std::string& phase, int64_t done, int64_t total) {
        if (o.Progress) o.Progress(phase, done, total);
    };

    util::OffsetReader file(path);
    std::error_code ec;
    auto fileSize = fs::file_size(platform::utf8Path(path), ec);
    if (ec) throw util::PathError("stat", path, ec.value());
    const auto size = static_cast<int64_t>(fileSize);
    if (size == 0) throw Error(path + " is empty");
    // The package's name goes out as text.
    const std::string name = platform::utf8Text(platform::utf8Path(path).filename());
    util::checkUTF8Name(name, "; the import is named by its file (rename the file)");
    const std::string digest = util::fileSHA256(path, ctx);

    std::optional<OrgTransfer> found = unfinishedImport(c, ctx, size, digest);
    if (found) report("resume", found->Upload->UploadedBytes, size);
    OrgTransfer t = found ? std::move(*found)
                          : StartOrgImport(c, ctx, {.Filename = name, .Size = size, .SHA256 = digest});
    if (t.Status != "uploading" || !t.Upload)
        throw Error("import " + t.ID + " is " + t.Status + " and takes no upload");
    if (o.Started) o.Started(t.ID);

    // One buffer serves every chunk.
    const int64_t chunk = uploadChunkSize(t.Upload->ChunkSize);
    int64_t offset = std::clamp<int64_t>(t.Upload->UploadedBytes, 0, size);
    std::string buf;
    ChunkCursor cursor(size);
    report("uploading", offset, size);
    while (offset < size) {
        buf.resize(static_cast<size_t>(std::min(chunk, size - offset)));
        size_t n = with_context("read " + path, [&] { return file.readAt(offset, buf); });
        if (n == 0) break;
        buf.resize(n);
        int64_t held = UploadOrgImportChunk(c, ctx, t.ID, offset, buf);
        offset = cursor.next(offset, static_cast<int64_t>(n), held);
        report("uploading", offset, size);
    }

    OrgTransfer done = CompleteOrgImport(c, ctx, t.ID);
    report(done.Status, size, size);
    if (done.Status == "planned") return done;
    OrgWaitOptions w{.Interval = o.PollInterval};
    if (o.Progress) w.Progress = [&](const OrgTransfer& p) { o.Progress(p.Status, size, size); };
    return WaitOrgTransfer(c, ctx, done.ID.empty() ? t.ID : done.ID, {"planned"}, w);
}

}  // namespace zelk::api
