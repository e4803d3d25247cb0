// Organisation transfers: the export and import jobs on /org-transfers, the wait that follows
// one, the streamed package download with resume and the chunked package upload with resume.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/org/org_types.hpp"
#include "util/gotext.hpp"

namespace zelk::api {

class Client;
struct Download;

// Settings of WaitOrgTransfer. The progress function sees the whole transfer on every poll.
struct OrgWaitOptions {
    Duration Timeout{0};   // 0 or less: no limit
    Duration Interval{0};  // 0 or less: 2 seconds
    std::function<void(const OrgTransfer&)> Progress{};
};

// Settings of the import operations that bring a package to the server.
struct ImportPackageOptions {
    Duration PollInterval{0};  // 0 or less: 2 seconds
    // Called with a phase ("resume", "uploading", or the transfer's status), bytes done and total.
    std::function<void(const std::string& phase, int64_t done, int64_t total)> Progress{};
    // Called with the import's id once its upload exists (started, or found to resume).
    std::function<void(const std::string& id)> Started{};
};

// The path of one transfer, with the part below it ("/chunk").
std::string transferPath(const std::string& id, std::string_view below = {});

std::vector<OrgTransfer> ListOrgTransfers(const Client& c, std::stop_token ctx);
// A 404 is NotFoundError "transfer".
OrgTransfer GetOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id);
OrgExportEstimate EstimateOrgExport(const Client& c, std::stop_token ctx, const OrgExportOptions& o);
OrgTransfer StartOrgExport(const Client& c, std::stop_token ctx, const OrgExportRequest& r);
void CancelOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id);
OrgTransfer StartOrgImport(const Client& c, std::stop_token ctx, const StartOrgImportInput& in);
// Starts a server-side read; the digest (hex) is sent only when not empty.
OrgTransfer StartOrgImportFrom(const Client& c, std::stop_token ctx, const OrgImportSource& source,
                               const std::string& sha256);
// Either key given sends both; neither sends an empty object.
OrgTransfer ResumeOrgImportFetch(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& accessKeyID, const std::string& secretAccessKey);
OrgTransfer CompleteOrgImport(const Client& c, std::stop_token ctx, const std::string& id);
OrgTransfer PlanOrgImport(const Client& c, std::stop_token ctx, const std::string& id, const OrgImportChoices& ch);
// A 422 with the code "plan_blocked" is PlanBlockedError(0).
OrgTransfer ApplyOrgImport(const Client& c, std::stop_token ctx, const std::string& id, const OrgImportApply& a);

struct OrgHistoryPage {
    std::vector<OrgHistoryRecord> Records;
    int64_t Total = 0;
};
// Kind, page and per-page are sent only when set (not empty, above 0).
OrgHistoryPage ListOrgImportHistory(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& kind, int page, int perPage);

// Polls the transfer until its status is one of `until`. A terminal status that is not a target
// throws FailedError ("organization <kind>"), a passed limit TimeoutError; both after storing
// the polled transfer in *last (when given), so a caller can show its report. Every wait polls
// at least once.
OrgTransfer WaitOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id,
                            const std::vector<std::string>& until, const OrgWaitOptions& o,
                            std::optional<OrgTransfer>* last = nullptr);

// Starts a server-side read of the package and waits, without a limit, until it is planned.
OrgTransfer ImportFromSource(const Client& c, std::stop_token ctx, const OrgImportSource& source,
                             const std::string& sha256, const ImportPackageOptions& o);
// Continues a server-side read that failed and waits until it is planned.
OrgTransfer ResumeImportFromSource(const Client& c, std::stop_token ctx, const std::string& id,
                                   const std::string& accessKeyID, const std::string& secretAccessKey,
                                   const ImportPackageOptions& o);

// Streams the export's package into w, without a time limit. With an offset above 0 it asks
// for the rest from there; when the server sends the whole package instead (any 2xx but 206),
// restart runs before the first byte is written. A 206 whose range does not begin at the
// offset is dropped unread: restart runs and the package is asked for again from its start.
Download DownloadOrgExport(const Client& c, std::stop_token ctx, const std::string& id, std::ostream& w,
                           int64_t offset, const std::function<void()>& restart);

// Sends one chunk at the offset (retried like a GET) and returns the server's count of bytes
// received. The bytes are lent to the request and handed back.
int64_t UploadOrgImportChunk(const Client& c, std::stop_token ctx, const std::string& id, int64_t offset,
                             std::string& bytes);

// Uploads the package file for an import, resuming an unfinished import of the same file (same
// size and digest), completes it and waits until the plan is ready.
OrgTransfer ImportPackage(const Client& c, std::stop_token ctx, const std::string& path,
                          const ImportPackageOptions& o);

}  // namespace zelk::api
