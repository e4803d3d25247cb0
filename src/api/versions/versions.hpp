// Client operations on a project's versions: listing, reading one, picking one by a reference
// (latest, v3, 3, a label or an id), reading a version's files, and waiting for a build.
#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/wait_options.hpp"

namespace zelk::api {

class Client;

// GET /projects/{project}/versions, in answer order.
std::vector<Version> ListVersions(const Client& c, std::stop_token ctx, const std::string& project);
// The version with exactly this id, else NotFoundError("version", id).
Version GetVersion(const Client& c, std::stop_token ctx, const std::string& project, const std::string& id);
// ListVersions, then PickVersion.
Version FindVersion(const Client& c, std::stop_token ctx, const std::string& project, const std::string& ref);
// One version of the list by reference: empty or "latest" (any case) picks the highest number;
// "v3", "V3" and "3" pick number 3; otherwise an exact id or label. NotFoundError otherwise.
Version PickVersion(const std::vector<Version>& versions, const std::string& ref);
// GET /projects/{project}/versions/{version}/files: file name -> content.
std::map<std::string, std::string> VersionFiles(const Client& c, std::stop_token ctx,
                                                const std::string& project, const std::string& versionID);

// Build statuses: ready (or empty) is built; failed and pruned end a wait; others are running.
bool buildDone(const std::string& status);
bool buildFailed(const std::string& status);

// "build of <label> failed: <build_error or build_status>", holding the version.
BuildError buildError(const Version& v);

// Waits until the version's build settles (10 minutes and 2 seconds by default). A built version
// returns at once without a request. Progress gets each new build status. Throws BuildError,
// TimeoutError ("the build of <label>"), the cancellation or the error of a read; `last`, when
// given, always holds the newest version record.
Version WaitVersion(const Client& c, std::stop_token ctx, const std::string& project, const Version& v,
                    const WaitOptions& o, Version* last = nullptr);

}  // namespace zelk::api
