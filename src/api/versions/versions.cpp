/*
 * Reads a project's versions through the client, picks one of them and follows a build to its end.
 * Finding a single version, by id or by reference, loads the list and searches it, so each poll of
 * a build requests the list again. The wait joins that lookup with the two status tests and leaves
 * timing, cancellation and progress reports to the shared polling loop.
 */
#include "api/versions/versions.hpp"

#include <charconv>
#include <memory>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

std::string versionsPath(const std::string& project) { return projectPath(project, "/versions"); }


// Kept as raw JSON because decodeFileMap does the decoding, from text.
struct FilesAnswer {
    Json files;
};
ZELK_RECORD_DEFINE(FilesAnswer, F("files", &FilesAnswer::files))

}  // namespace

std::vector<Version> ListVersions(const Client& c, std::stop_token ctx, const std::string& project) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = versionsPath(project)}, &body);
    return decodeList<Version>(body, "versions");
}

Version GetVersion(const Client& c, std::stop_token ctx, const std::string& project, const std::string& id) {
    for (auto& v : ListVersions(c, ctx, project))
        if (v.ID == id) return v;
    throw NotFoundError("version", id);
}

Version FindVersion(const Client& c, std::stop_token ctx, const std::string& project, const std::string& ref) {
    return PickVersion(ListVersions(c, ctx, project), ref);
}

// The order of the tests decides: a version labelled "3" is found by that label only when no
// version has number 3.
Version PickVersion(const std::vector<Version>& versions, const std::string& ref) {
    const std::string r(util::trimSpace(ref));
    if (r.empty() || util::asciiLower(r) == "latest") {
        const Version* best = nullptr;
        // The strict comparison keeps the first of several versions with the same number.
        for (const auto& v : versions)
            if (!best || v.Number > best->Number) best = &v;
        if (!best) throw NotFoundError("version", "latest");
        return requireID(*best, "version");
    }
    std::string digits = util::asciiLower(r);
    // Drops a single "v": "V12" becomes "12". If no number results or none matches, the search
    // goes on below.
    if (!digits.empty() && digits[0] == 'v') digits.erase(0, 1);
    if (auto n = util::decimalInteger<int64_t>(digits, true))
        for (const auto& v : versions)
            if (v.Number == *n) return requireID(v, "version");  // deployed by its id
    // Compares the trimmed text with its case and any "v" intact. The first version in list order
    // wins, whether by id or label.
    for (const auto& v : versions)
        if (v.ID == r || v.Label == r) return requireID(v, "version");
    throw NotFoundError("version", r);
}

std::map<std::string, std::string> VersionFiles(const Client& c, std::stop_token ctx,
                                                const std::string& project, const std::string& versionID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = versionsPath(project) + "/" + segment(versionID) + "/files"}, &body);
    auto a = decodeData<FilesAnswer>(body, "files");
    return decodeFileMap(a.files.is_null() ? "" : util::encodeJSON(a.files));
}

// A status in neither group counts as running, and case matters: "Ready" would be polled until the
// limit.
bool buildDone(const std::string& status) { return status.empty() || status == "ready"; }
bool buildFailed(const std::string& status) { return status == "failed" || status == "pruned"; }

// The error gets its own copy of the version, because the record being checked goes away as the
// throw unwinds the wait.
BuildError buildError(const Version& v) {
    return BuildError(v.Label, v.BuildError.empty() ? v.BuildStatus : v.BuildError,
                      std::make_shared<const Version>(v));
}

Version WaitVersion(const Client& c, std::stop_token ctx, const std::string& project, const Version& v,
                    const WaitOptions& o, Version* last) {
    Version own;
    // Lets the code below write through `last` without testing it.
    if (!last) last = &own;
    *last = v;
    return Wait<Version>(
        ctx, o, {.What = "the build of " + v.Label}, v,
        [&](std::stop_token t) {
            *last = GetVersion(c, t, project, v.ID);
            // When GetVersion throws, the assignment above does not happen, so *last keeps the
            // record of the previous read.
            return *last;
        },
        [](const Version& cur, std::string& progress) {
            if (buildDone(cur.BuildStatus)) return true;
            // Wait calls this check outside its request handler, so the build error reaches the
            // caller even if the limit has just passed.
            if (buildFailed(cur.BuildStatus)) throw buildError(cur);
            // Wait reports this text only when it differs from the last one.
            progress = cur.BuildStatus;
            return false;
        });
}

}  // namespace zelk::api
