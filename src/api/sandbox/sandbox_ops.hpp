// Working in a running sandbox: its files (listing, reading, writing, directories, removal and
// whole directories as tar archives), its activity log and pod, and the lifecycle actions
// pause, resume, extend and keepalive.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

struct SandboxFileEntry {
    std::string Name{};
    std::string Path{};
    std::string Type{};
    int64_t Size = 0;
    std::string Mode{};
    std::string ModifiedAt{};
};
ZELK_RECORD_DECLARE(SandboxFileEntry)

struct SandboxListing {
    std::string Path{};
    bool IsDir = false;
    std::vector<SandboxFileEntry> Entries{};
    bool Truncated = false;
};
ZELK_RECORD_DECLARE(SandboxListing)

// What the server holds after a write: a file's `size`, an archive's `bytes`; none where the
// answer gives none.
struct SandboxWriteResult {
    std::string Path{};
    std::optional<int64_t> Size{};
    std::optional<int64_t> Bytes{};
};
ZELK_RECORD_DECLARE(SandboxWriteResult)

struct SandboxPathResult {
    std::string Path{};
    bool Deleted = false;
};
ZELK_RECORD_DECLARE(SandboxPathResult)

struct SandboxPodCondition {
    std::string Type{};
    std::string Status{};
    std::string Reason{};
    std::string Message{};
};
ZELK_RECORD_DECLARE(SandboxPodCondition)

struct SandboxPodEvent {
    std::string Type{};
    std::string Reason{};
    std::string Message{};
    std::string At{};
};
ZELK_RECORD_DECLARE(SandboxPodEvent)

struct SandboxPod {
    std::string Name{};
    std::string Namespace{};
    std::string Node{};
    std::string Phase{};
    std::vector<SandboxPodCondition> Conditions{};
    std::vector<SandboxPodEvent> Events{};
    std::string Log{};
};
ZELK_RECORD_DECLARE(SandboxPod)

// GET /sandboxes/{id}/files; an empty path leaves the directory to the server.
SandboxListing SandboxFiles(const Client& c, std::stop_token ctx, const std::string& id,
                            const std::string& path);
// Streams a file's content into w (no overall time limit).
Download ReadSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                         const std::string& path, std::ostream& w);
// Writes a file (retried like a GET; no overall time limit); an empty mode sends none. The
// content is held, or read while it is sent (a local file of any size).
SandboxWriteResult WriteSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, std::string content, const std::string& mode);
SandboxWriteResult WriteSandboxFile(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, BodyStream content, const std::string& mode);
SandboxPathResult RemoveSandboxPath(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& path, bool recursive);
SandboxPathResult MakeSandboxDir(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& path);
// Streams a tar archive of the directory's contents into w.
Download DownloadSandboxArchive(const Client& c, std::stop_token ctx, const std::string& id,
                                const std::string& path, std::ostream& w);
// Uploads a tar archive that the server unpacks into the path (retried like a GET, the archive
// read again from its start; no overall time limit).
SandboxWriteResult UploadSandboxArchive(const Client& c, std::stop_token ctx, const std::string& id,
                                        const std::string& path, BodyStream archive);

// The activity log of a sandbox, in the answer's order.
std::vector<SandboxEvent> SandboxLogs(const Client& c, std::stop_token ctx, const std::string& id);
// The same with the sandbox's pod, none when the server has none to show.
std::pair<std::vector<SandboxEvent>, std::optional<SandboxPod>> SandboxLogsWithPod(
    const Client& c, std::stop_token ctx, const std::string& id);

// POST /sandboxes/{id}/{action}, with a JSON body when one is given.
Sandbox sandboxAction(const Client& c, std::stop_token ctx, const std::string& id,
                      const std::string& action, const std::optional<Json>& body = std::nullopt);
Sandbox PauseSandbox(const Client& c, std::stop_token ctx, const std::string& id);
Sandbox ResumeSandbox(const Client& c, std::stop_token ctx, const std::string& id);
// Sets the sandbox to end `seconds` from now (POST /sandboxes/{id}/timeout).
Sandbox ExtendSandbox(const Client& c, std::stop_token ctx, const std::string& id, int64_t seconds);
Sandbox KeepaliveSandbox(const Client& c, std::stop_token ctx, const std::string& id);

}  // namespace zelk::api
