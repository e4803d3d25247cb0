/*
 * Talks to the server's transfer endpoints and waits for the jobs started there to reach a wanted
 * status. Request functions build a path under one common prefix and send it through the client,
 * and most decode the answer into a transfer record. WaitOrgTransfer polls GetOrgTransfer until a
 * wanted status appears or the job ends otherwise. The two functions for an import from a source
 * chain these steps: start or resume the fetch, then wait for "planned" under the id. The code
 * keeps no state between calls, so the transfer id is what links one step to the next.
 */
#include "api/org/transfers.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/decode_data.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"

namespace zelk::api {

namespace {
const std::string transfersPath = "/org-transfers";
}  // namespace

// The id goes through segment before it is joined, but below is appended as it stands, so callers
// pass it with its leading slash, as in "/plan".
std::string transferPath(const std::string& id, std::string_view below) {
    return transfersPath + "/" + segment(id) + std::string(below);
}

namespace {

// The `data` member of an answer; a blank answer or one without `data` gives an empty record.
template <class T>
T sendData(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeDataMember<T>(body, r.Method + " " + r.Path);
}

// Zero and negative intervals both become 2 seconds, so an unset interval cannot make the wait
// poll without a pause.
Duration pollInterval(Duration d) { return d > Duration::zero() ? d : Duration(std::chrono::seconds(2)); }

// Waits for "planned" without a limit, reporting each polled status with the upload's counts.
OrgTransfer waitPlanned(const Client& c, std::stop_token ctx, const std::string& id,
                        const ImportPackageOptions& o) {
    OrgWaitOptions w{.Interval = pollInterval(o.PollInterval)};
    // The callback holds o by reference; that works because the wait ends before this function
    // returns.
    if (o.Progress)
        w.Progress = [&](const OrgTransfer& t) {
            // A transfer that reports no upload gives 0 of 0, so a progress callback must cope
            // with a total of zero.
            o.Progress(t.Status, t.Upload ? t.Upload->UploadedBytes : 0, t.Upload ? t.Upload->SizeBytes : 0);
        };
    return WaitOrgTransfer(c, ctx, id, {"planned"}, w);
}

}  // namespace

std::vector<OrgTransfer> ListOrgTransfers(const Client& c, std::stop_token ctx) {
    return sendData<std::vector<OrgTransfer>>(c, ctx, {.Method = "GET", .Path = transfersPath});
}

OrgTransfer GetOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id) {
    try {
        return sendData<OrgTransfer>(c, ctx, {.Method = "GET", .Path = transferPath(id)});
    } catch (const std::exception& e) {
        // Only a not-found answer is replaced, by an error that names the id; the bare throw below
        // passes on anything else with its type intact.
        if (IsNotFound(e)) throw NotFoundError("transfer", id);
        throw;
    }
}

OrgExportEstimate EstimateOrgExport(const Client& c, std::stop_token ctx, const OrgExportOptions& o) {
    return sendData<OrgExportEstimate>(c, ctx,
                                       {.Method = "POST", .Path = transfersPath + "/export/estimate", .Body = Json(o)});
}

// A new transfer is followed by its id.
OrgTransfer StartOrgExport(const Client& c, std::stop_token ctx, const OrgExportRequest& in) {
    Request r{.Method = "POST", .Path = transfersPath + "/export", .Body = Json(in)};
    return requireID(sendData<OrgTransfer>(c, ctx, r), "transfer");
}

void CancelOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = transferPath(id)});
}

OrgTransfer StartOrgImport(const Client& c, std::stop_token ctx, const StartOrgImportInput& in) {
    Request r{.Method = "POST", .Path = transfersPath + "/import", .Body = Json(in)};
    return requireID(sendData<OrgTransfer>(c, ctx, r), "transfer");
}

OrgTransfer StartOrgImportFrom(const Client& c, std::stop_token ctx, const OrgImportSource& source,
                               const std::string& sha256) {
    Json body = Json::object();
    // Shares its path with StartOrgImport; the body differs, carrying a source in place of a
    // file's name and size.
    body["source"] = source;
    if (!sha256.empty()) body["sha256"] = sha256;
    Request r{.Method = "POST", .Path = transfersPath + "/import", .Body = body};
    // A blank answer decodes to an empty record, so the id is checked here: ImportFromSource polls
    // with it and has no other id to fall back on.
    return requireID(sendData<OrgTransfer>(c, ctx, r), "transfer");
}

OrgTransfer ResumeOrgImportFetch(const Client& c, std::stop_token ctx, const std::string& id,
                                 const std::string& accessKeyID, const std::string& secretAccessKey) {
    Json body = Json::object();
    // Either value alone is enough to send both members, the missing one as an empty string. With
    // both empty the body is a plain {}.
    if (!accessKeyID.empty() || !secretAccessKey.empty()) {
        body["access_key_id"] = accessKeyID;
        body["secret_access_key"] = secretAccessKey;
    }
    return sendData<OrgTransfer>(c, ctx, {.Method = "POST", .Path = transferPath(id, "/fetch"), .Body = body});
}

OrgTransfer CompleteOrgImport(const Client& c, std::stop_token ctx, const std::string& id) {
    return sendData<OrgTransfer>(c, ctx,
                                 {.Method = "POST", .Path = transferPath(id, "/complete"), .Body = Json::object()});
}

OrgTransfer PlanOrgImport(const Client& c, std::stop_token ctx, const std::string& id, const OrgImportChoices& ch) {
    return sendData<OrgTransfer>(c, ctx, {.Method = "POST", .Path = transferPath(id, "/plan"), .Body = Json(ch)});
}

OrgTransfer ApplyOrgImport(const Client& c, std::stop_token ctx, const std::string& id, const OrgImportApply& a) {
    try {
        return sendData<OrgTransfer>(c, ctx, {.Method = "POST", .Path = transferPath(id, "/apply"), .Body = Json(a)});
    } catch (const std::exception& e) {
        // The lookup may give null when the exception holds no API error, hence the test before
        // its fields are read. Both the 422 status and the code must match; any other 422 is
        // rethrown unchanged.
        auto* api = firstAPIError(e);
        if (api && api->StatusCode == 422 && api->Code == "plan_blocked") throw PlanBlockedError(0);
        throw;
    }
}

OrgHistoryPage ListOrgImportHistory(const Client& c, std::stop_token ctx, const std::string& id,
                                    const std::string& kind, int page, int perPage) {
    Request r{.Method = "GET", .Path = transferPath(id, "/history")};
    // An empty kind and a page or page size of zero or less are left out of the query rather than
    // sent.
    if (!kind.empty()) r.Query["kind"] = {kind};
    if (page > 0) r.Query["page"] = {std::to_string(page)};
    if (perPage > 0) r.Query["per_page"] = {std::to_string(perPage)};
    std::string body;
    c.do_(ctx, r, &body);
    OrgHistoryPage out;
    Page meta;
    // Decodes the body directly instead of through sendData, because the total comes from the page
    // details, which this call fills in.
    out.Records = decodeList<OrgHistoryRecord>(body, r.Method + " " + r.Path, &meta);
    out.Total = meta.Total;
    return out;
}

OrgTransfer WaitOrgTransfer(const Client& c, std::stop_token ctx, const std::string& id,
                            const std::vector<std::string>& until, const OrgWaitOptions& o,
                            std::optional<OrgTransfer>* last) {
    auto remember = [&](const OrgTransfer& t) {
        if (last) *last = t;
    };
    // The first poll is made before the limit runs, so every wait sees the transfer once.
    OrgTransfer first = GetOrgTransfer(c, ctx, id);
    // Built before first is moved into the wait below.
    std::string what = "organization " + first.Kind + " " + id;
    WaitOptions wo{.Timeout = o.Timeout, .Interval = pollInterval(o.Interval)};
    return Wait<OrgTransfer>(
        ctx, wo, {.What = what, .DefaultTimeout = Duration::zero()}, std::move(first),
        [&](std::stop_token t) { return GetOrgTransfer(c, t, id); },
        [&](const OrgTransfer& t, std::string& progress) {
            // Runs ahead of the status checks, so last also holds the final transfer when
            // FailedError is thrown.
            remember(t);
            if (o.Progress) o.Progress(t);
            progress = t.Status;
            // Wanted statuses are tested before Finished, so a caller may wait for an end status
            // such as "completed". With until {"planned"}, "planned" returns, "uploading" polls
            // again, and "completed" throws like "failed" does.
            for (const auto& s : until)
                if (t.Status == s) return true;
            if (t.Finished()) throw FailedError("organization " + t.Kind, t.ID.empty() ? id : t.ID, t.Status, t.Message);
            return false;
        });
}

OrgTransfer ImportFromSource(const Client& c, std::stop_token ctx, const OrgImportSource& source,
                             const std::string& sha256, const ImportPackageOptions& o) {
    OrgTransfer t = StartOrgImportFrom(c, ctx, source, sha256);
    return waitPlanned(c, ctx, t.ID, o);
}

OrgTransfer ResumeImportFromSource(const Client& c, std::stop_token ctx, const std::string& id,
                                   const std::string& accessKeyID, const std::string& secretAccessKey,
                                   const ImportPackageOptions& o) {
    OrgTransfer t = ResumeOrgImportFetch(c, ctx, id, accessKeyID, secretAccessKey);
    // The resume answer is not checked for an id, so the caller's own id stands in when it has
    // none.
    return waitPlanned(c, ctx, t.ID.empty() ? id : t.ID, o);
}

}  // namespace zelk::api
