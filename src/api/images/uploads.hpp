// Resumable upload of an image archive or a WebAssembly module into a region registry: the
// upload requests, the push that resumes, sends chunks and follows the region's verification,
// and the image name a file gets when none is given.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/images/images_types.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

class Client;

// The options of one push.
struct PushOptions {
    std::string RegionID{};  // resolved by the caller
    std::string Name{};      // repository[:tag]; empty: from the file name
    std::string Format{};    // empty: wasm for a .wasm file, else auto
    Duration PollInterval{};  // zero or less: 2 seconds
    // Called with a phase ("resume", "uploading" or an upload status), bytes done and total.
    std::function<void(const std::string& phase, int64_t done, int64_t total)> Progress{};
    // Called with the upload's id once it exists (started, or found to resume).
    std::function<void(const std::string& id)> Started{};
};

std::vector<ImageUpload> ListImageUploads(const Client& c, std::stop_token ctx);
ImageUpload StartImageUpload(const Client& c, std::stop_token ctx, const StartImageUploadInput& in);
// Sends one chunk at the offset and returns the bytes the receiver holds. The request is
// retried like a GET. The bytes are lent to the request, not copied, and handed back.
int64_t UploadImageChunk(const Client& c, std::stop_token ctx, const std::string& id, int64_t offset,
                         std::string& bytes);
ImageUpload CompleteImageUpload(const Client& c, std::stop_token ctx, const std::string& id);
ImageUpload GetImageUpload(const Client& c, std::stop_token ctx, const std::string& id);
void AbortImageUpload(const Client& c, std::stop_token ctx, const std::string& id);

// Uploads the file (resuming an unfinished upload of the same file, name and region) and
// waits until the region registry holds it. Throws "<path> is empty", file errors, request
// errors, the cancellation, uploadError or "the upload completed without an image".
UploadedImage PushImage(const Client& c, std::stop_token ctx, const std::string& path, const PushOptions& o);

// The failure of an upload: "upload of <name>: <message or 'the upload is <status>'>".
Error uploadError(const ImageUpload& u);

// A repository name from a file name: base name, lower case, archive suffixes dropped, other
// characters as single hyphens, at most 128 bytes; "image" when nothing is left.
std::string NameFromFilename(const std::string& filename);

// The name with ":latest" added when the part after its last "/" has no tag.
std::string withLatestTag(const std::string& name);

}  // namespace zelk::api
