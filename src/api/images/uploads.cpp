#include "api/images/uploads.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "api/upload_chunk.hpp"
#include "api/url.hpp"
#include "platform/utf8_paths.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::api {

namespace {

namespace fs = std::filesystem;

const std::string uploadsPath = "/images/uploads";

std::string uploadPath(const std::string& id, std::string_view below = {}) {
    return uploadsPath + "/" + segment(id) + std::string(below);
}

ImageUpload upload(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeData<ImageUpload>(body, "image upload");
}

struct ImageChunkAnswer {
    int64_t UploadedBytes = 0;
};
ZELK_RECORD_DEFINE(ImageChunkAnswer, F("uploaded_bytes", &ImageChunkAnswer::UploadedBytes))

// The file to push, read at explicit offsets.
struct ImageFile {
    std::string path;
    util::OffsetReader in;
    int64_t size = 0;

    explicit ImageFile(const std::string& p) : path(p), in(p) {
        std::error_code ec;
        auto n = fs::file_size(platform::utf8Path(path), ec);
        if (ec) throw Error("stat " + path + ": " + ec.message());
        size = static_cast<int64_t>(n);
    }

    // Reads up to buf.size() bytes at the offset; fewer only at the end of the file.
    size_t readAt(int64_t offset, std::string& buf) {
        return with_context("read " + path, [&] { return in.readAt(offset, buf); });
    }
};

// The first unfinished upload of the same file into the same place. The digest must match:
// an upload announced without one may hold bytes of another file. A count of bytes held that
// no upload of this file can have is no place to resume from, and one without an id cannot
// be addressed.
std::optional<ImageUpload> resumable(const Client& c, std::stop_token ctx, const std::string& name,
                                     const PushOptions& o, int64_t size, const std::string& digest) {
    std::vector<ImageUpload> list;
    try {
        list = ListImageUploads(c, ctx);
    } catch (const std::exception&) {
        return std::nullopt;  // nothing to resume: start anew
    }
    for (auto& u : list)
        if (!u.ID.empty() && u.Name == name && u.KnativeRegionID == o.RegionID && u.SizeBytes == size &&
            !u.SHA256.empty() && u.SHA256 == digest && u.UploadedBytes >= 0 && u.UploadedBytes <= size)
            return std::move(u);
    return std::nullopt;
}

}  // namespace

std::vector<ImageUpload> ListImageUploads(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = uploadsPath}, &body);
    return decodeList<ImageUpload>(body, "image uploads");
}

// Every later request of the push goes by the new upload's id.
ImageUpload StartImageUpload(const Client& c, std::stop_token ctx, const StartImageUploadInput& in) {
    return requireID(upload(c, ctx, {.Method = "POST", .Path = uploadsPath, .Body = Json(in)}), "image upload");
}

int64_t UploadImageChunk(const Client& c, std::stop_token ctx, const std::string& id, int64_t offset,
                         std::string& bytes) {
    std::string body;
    doLent(c, ctx,
           {.Method = "PUT",
            .Path = uploadPath(id, "/chunk"),
            .Query = {{"offset", {std::to_string(offset)}}},
            .ContentType = "application/octet-stream",
            .Retry = true},
           bytes, &body);
    return decodeObject<ImageChunkAnswer>(body, "image chunk").UploadedBytes;
}

ImageUpload CompleteImageUpload(const Client& c, std::stop_token ctx, const std::string& id) {
    return upload(c, ctx, {.Method = "POST", .Path = uploadPath(id, "/complete")});
}

ImageUpload GetImageUpload(const Client& c, std::stop_token ctx, const std::string& id) {
    return upload(c, ctx, {.Method = "GET", .Path = uploadPath(id)});
}

void AbortImageUpload(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = uploadPath(id)});
}

Error uploadError(const ImageUpload& u) {
    std::string msg = u.Message.empty() ? "the upload is " + u.Status : u.Message;
    return Error("upload of " + u.Name + ": " + msg);
}

std::string withLatestTag(const std::string& name) {
    auto slash = name.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(name)
                                                       : std::string_view(name).substr(slash + 1);
    return last.find(':') == std::string_view::npos ? name + ":latest" : name;
}

std::string NameFromFilename(const std::string& filename) {
    std::string s = filename;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
    s = util::asciiLower(s);
    static const re2::RE2 suffixes(R"((\.tar\.gz|\.tgz|\.tar|\.oci|\.wasm|\.gz)+$)");
    static const re2::RE2 others("[^a-z0-9]+");
    re2::RE2::Replace(&s, suffixes, "");
    re2::RE2::GlobalReplace(&s, others, "-");
    auto b = s.find_first_not_of('-');
    if (b == std::string::npos) return "image";
    s = s.substr(b, s.find_last_not_of('-') - b + 1);
    if (s.size() > 128) s.resize(128);
    return s;
}

UploadedImage PushImage(const Client& c, std::stop_token ctx, const std::string& path, const PushOptions& o) {
    auto report = [&](const std::string& phase, int64_t done, int64_t total) {
        if (o.Progress) o.Progress(phase, done, total);
    };

    ImageFile file(path);
    const int64_t size = file.size;
    if (size == 0) throw Error(path + " is empty");
    // The file's name goes out as text, and names the image when --name does not.
    const std::string base = platform::utf8Text(platform::utf8Path(path).filename());
    util::checkUTF8Name(base, "; the upload is named by its file (rename the file)");
    const std::string digest = fileSHA256(path);

    std::string name(util::trimSpace(o.Name));
    name = name.empty() ? NameFromFilename(base) + ":latest" : withLatestTag(name);
    std::string format = o.Format;
    if (format.empty()) format = util::asciiLower(path).ends_with(".wasm") ? "wasm" : "auto";

    std::optional<ImageUpload> found = resumable(c, ctx, name, o, size, digest);
    if (found) report("resume", found->UploadedBytes, size);
    const Duration interval = o.PollInterval > Duration::zero() ? o.PollInterval : Duration(std::chrono::seconds(2));

    ImageUpload up = found ? std::move(*found)
                           : StartImageUpload(c, ctx,
                                              {.KnativeRegionID = o.RegionID,
                                               .Filename = base,
                                               .Size = size,
                                               .SHA256 = digest,
                                               .Name = name,
                                               .Format = format});
    // The upload keeps the id it started with; the status answers need not repeat it.
    const std::string id = up.ID;
    if (o.Started) o.Started(id);

    while (up.Status == "preparing") {
        report("preparing", 0, size);
        sleepCtx(ctx, interval);
        up = GetImageUpload(c, ctx, id);
    }
    if (up.Status != "ready") throw uploadError(up);

    // One buffer serves every chunk; the request borrows it. No chunk is larger than what is
    // left of the file.
    const int64_t chunk = uploadChunkSize(up.ChunkSize);
    std::string buf;
    int64_t offset = std::clamp<int64_t>(up.UploadedBytes, 0, size);
    ChunkCursor cursor(size);
    report("uploading", offset, size);
    while (offset < size) {
        buf.resize(static_cast<size_t>(std::min(chunk, size - offset)));
        size_t n = file.readAt(offset, buf);
        if (n == 0) break;  // the file shrank: the region's check decides
        buf.resize(n);
        int64_t held = UploadImageChunk(c, ctx, id, offset, buf);
        offset = cursor.next(offset, static_cast<int64_t>(n), held);
        report("uploading", offset, size);
    }

    up = CompleteImageUpload(c, ctx, id);
    while (true) {
        report(up.Status, size, size);
        if (up.Status == "pushing" || up.Status == "verifying") {
            sleepCtx(ctx, interval);
            up = GetImageUpload(c, ctx, id);
            continue;
        }
        if (up.Status != "completed") throw uploadError(up);
        if (!up.Image) throw Error("the upload completed without an image");
        return std::move(*up.Image);
    }
}

}  // namespace zelk::api
