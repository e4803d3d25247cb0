/*
 * Settles which version a deploy uses and, where the code lives on the local disk, uploads it
 * first. deployVersion returns a version named by reference straight away and otherwise branches
 * on the project's service type. The two uploading branches get the expected main file from
 * mainFileOf and check the local files before sending them, so a failed check leaves no new
 * version behind. Afterwards they report the saved version's label, with buildLabel wording its
 * build state.
 */
#include "cmd/deploy_steps/deploy_version.hpp"

#include <algorithm>

#include "api/code/code.hpp"
#include "api/versions/versions.hpp"
#include "cmd/app/app.hpp"
#include "platform/platform.hpp"
#include "projectfile/collect.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "runtimes/spec.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

std::string buildLabel(const api::Version& v) {
    if (api::buildDone(v.BuildStatus)) return "ready";
    return "build " + v.BuildStatus;
}

// Fills a scratch File with the four fields set here and leaves the naming rule to
// projectfile::MainFile. Type and runtime come from the project even when handler and file name
// come from the project file.
std::string mainFileOf(const api::Project& p, const projectfile::File* file) {
    projectfile::File f;
    f.Type = p.ServiceType;
    f.Runtime = p.Runtime;
    f.Handler = p.Config.Handler;
    f.FileName = p.Config.Filename;
    // The project file counts only when the server has neither value, and then both are taken
    // together. A project with a handler but no file name ignores the local FileName, so the two
    // sources are never mixed.
    if (f.Handler.empty() && f.FileName.empty() && file) {
        f.Handler = file->Handler;
        f.FileName = file->FileName;
    }
    return projectfile::MainFile(f);
}

api::Version deployVersion(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                           const projectfile::File* file, const std::string& versionRef,
                           const std::string& message) {
    // Comes before the directory and the type are looked at, so a saved version needs no local
    // code and is not held to the types handled below.
    if (!versionRef.empty()) return api::FindVersion(c, ctx, p.ID, versionRef);

    const std::string dir = app.projectDir(file);
    const std::vector<std::string> ignore = file ? file->Ignore : std::vector<std::string>{};

    if (p.ServiceType == "caas") {
        auto versions = api::ListVersions(c, ctx, p.ID);
        if (versions.empty()) throw Error("project " + p.Name + " has no version to deploy");
        return api::PickVersion(versions, "latest");
    }
    if (p.ServiceType == "faas") {
        auto files = projectfile::CollectFiles(dir, ignore);
        // Runtimes that Specs does not list are uploaded without this check. For the others the
        // name must match a collected file exactly, including upper and lower case.
        if (runtimes::Specs().count(p.Runtime)) {
            const std::string main = mainFileOf(p, file);
            bool found = std::any_of(files.begin(), files.end(), [&](const api::File& f) { return f.name == main; });
            if (!found)
                throw Error("the handler file " + main + " is not in " + dir + " (handler " +
                            util::quote(p.Config.Handler) + ")");
        }
        app.Progress("Saving {} file(s) from {}", files.size(), dir);
        auto v = api::SaveFiles(c, ctx, p.ID, files, message);
        app.Progress("Version {} ({})", v.Label, buildLabel(v));
        return v;
    }
    if (p.ServiceType == "xaas") {
        const std::string main = mainFileOf(p, file);
        // The name comes from the project's configuration on the server; it must not lead the
        // upload to a file outside the project directory, by this system's rules (on Windows \x,
        // C:x), nor through a link in it.
        const platform::InsidePath script = platform::pathInside(dir, main);
        // An empty name is refused along with one that leaves the directory, before the file is
        // opened.
        if (main.empty() || script.leaves) throw Error("the script " + main + " is outside " + dir);
        if (!script.problem.empty()) throw Error("the script " + main + " cannot be read here: " + script.problem);
        std::string code = with_context("read the script", [&] { return util::readFileInside(dir, main); });
        // It goes out as JSON text: bytes that are no UTF-8 are not guessed at.
        if (auto note = util::nonTextNote(code))
            throw Error("the script " + main + " is not UTF-8 text" + *note + "; Zelk stores code as text");
        app.Progress("Saving {}", main);
        auto v = api::SaveCode(c, ctx, p.ID, code, message);
        app.Progress("Version {} ({})", v.Label, buildLabel(v));
        return v;
    }
    throw Error("project " + p.Name + " has type " + p.ServiceType + ", which cannot be deployed");
}

}  // namespace zelk::cmd
