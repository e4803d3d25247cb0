// Model folder uploads: scanning a folder, the upload requests, the wait for the region's
// receiver, and the sequential, resumable transfer of every file in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/models/models_types.hpp"
#include "api/wait_options.hpp"
#include "util/errors.hpp"

namespace zelk::api {

class Client;
struct BodyStream;

// What a folder scan found: the files to send (sorted by path in byte order), and the empty
// files and symbolic links it passed over (in walk order).
struct ModelDirScan {
    std::vector<LocalModelFile> Files{};
    std::vector<std::string> Empty{};
    std::vector<std::string> Links{};
};

// Walks the folder below `dir`, skipping the directories .git, .cache, .hg and .svn at any
// depth; only regular files count. With checksums each file is hashed once, in blocks, and
// `ctx` can stop the hashing between them. Throws "<dir> is not a directory", file errors or
// the cancellation.
ModelDirScan ScanModelDir(std::stop_token ctx, const std::string& dir, bool checksums);

// The state after one sent chunk.
struct UploadProgress {
    std::string File{};
    int64_t FileBytes = 0;
    int64_t FileSize = 0;
    int64_t Done = 0;  // start offsets of all files plus every byte sent since
    int64_t Total = 0;
    int FilesDone = 0;  // files before this one in the sorted list
    int Files = 0;
};

struct UploadOptions {
    std::string ResumeID{};  // an open upload to continue; empty starts one
    WaitOptions Ready{};     // the wait for the receiver
    std::function<void(const UploadProgress&)> Progress{};
    // Called once the upload exists (started, or resumed and checked), before the wait.
    std::function<void(const ModelUpload&)> Started{};
    // Called as every file is held and the completion, which makes the offline copy, goes out.
    std::function<void()> Completing{};
};

// A resumed upload that fills another model or region than the one asked for.
class ForeignUploadError : public Error {
public:
    using Error::Error;
};

// A resumed upload that the server completes or has completed: nothing is left to send, and
// its offline copy is the server's to show. "upload %s is already completed" or "upload %s is
// being completed".
class CompletedUploadError : public Error {
public:
    CompletedUploadError(const std::string& id, const std::string& status);
};

std::string uploadPath(const std::string& modelID, const std::string& uploadID);

ModelUpload StartUpload(const Client& c, std::stop_token ctx, const std::string& modelID,
                        const std::string& regionID, const std::vector<LocalModelFile>& files);
ModelUpload GetUpload(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID);
// Sends the bytes at the offset (retried like a GET, the bytes read again) and returns what the
// server holds of the file.
int64_t UploadChunk(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID,
                    const std::string& path, int64_t offset, BodyStream bytes);
std::pair<ModelUpload, ModelSnapshot> CompleteUpload(const Client& c, std::stop_token ctx, const std::string& modelID,
                                                     const std::string& uploadID);
void AbortUpload(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& uploadID);

// Polls the upload until its receiver is "ready" (10 minutes and 2 seconds by default).
// "failed", "aborted", "completing" and "completed" end it with a FailedError; it also throws
// TimeoutError, the cancellation or a request's error. `last` receives every upload polled.
ModelUpload WaitUploadReady(const Client& c, std::stop_token ctx, const std::string& modelID,
                            const std::string& uploadID, const WaitOptions& o, ModelUpload* last = nullptr);

// Starts (or resumes and checks) the upload, waits for the receiver, sends every file from
// where the server left it, one chunk after the other, and completes it. A resumed upload that
// is completed or being completed throws CompletedUploadError. On failure `held` receives the
// upload record when one exists, so the caller can name it.
std::pair<ModelUpload, ModelSnapshot> UploadModel(const Client& c, std::stop_token ctx, const std::string& modelID,
                                                  const std::string& regionID,
                                                  const std::vector<LocalModelFile>& files, const UploadOptions& o,
                                                  std::optional<ModelUpload>* held = nullptr);

}  // namespace zelk::api
