// What the `zelk runtimes` commands that send a manifest share: the manifest and its files read
// from the flags, the wait for the region image builds, and the detail printed after a change.
#include <algorithm>
#include <map>
#include <optional>

#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

RuntimeSourceFiles runtimeSource(App& app, const std::string& command, const std::string& file,
                                 const std::string& filesDir) {
    if (file.empty()) throw usageError("give the manifest with -f runtime.yaml (or -f - for stdin)");
    RuntimeSourceFiles s;
    s.Manifest = readFileArg(app, file, "-f");
    if (util::trimSpace(s.Manifest).empty()) throw usageErrorf("{} is empty", file);
    if (!filesDir.empty()) {
        std::map<std::string, std::string> files;
        // Links, devices, pipes and sockets are not uploaded; only plain files are, read as listed.
        // The top of the folder alone: no folder in it is gone into.
        util::walkTree(filesDir, [&](const util::WalkEntry& w) {
            const auto& [name, info, err] = w.entry;
            if (err || info.kind != platform::PathInfo::Kind::File) return false;
            const std::string path = platform::joinPath(filesDir, name);
            // The server keeps each file as text, under its name: neither is guessed at.
            if (!util::validUTF8(name))
                throw Error(command + ": " + util::quote(path) + " is not named in UTF-8, which the runtime's files must be");
            std::string content = util::readListedFile(filesDir, name, info);
            if (auto note = util::nonTextNote(content))
                throw Error(command + ": " + path + " is not UTF-8 text, which the runtime's files must be" + *note);
            files[name] = std::move(content);
            return false;
        });
        s.Files = std::move(files);
    }
    return s;
}

void runtimeBuildWait(std::stop_token ctx, App& app, const api::Client& c, const api::RuntimeDetail& d,
                      bool wait, Duration timeout) {
    const auto& versions = d.Runtime.Versions;
    if (std::none_of(versions.begin(), versions.end(), [](const auto& v) { return v.Built; })) return;
    const std::string& id = d.Runtime.ID;
    if (wait) {
        api::WaitRuntimeBuilds(c, ctx, id, "", "", app.waitOptions(timeout, "runtime image build"));
        return;
    }
    app.Progress("Zelk builds the runtime image of {} in each region; {} shows the status.", id,
                 shellJoinQuoted({"zelk", "runtimes", "builds", outside(id)}));
}

void printRuntimeDetail(App& app, const api::RuntimeDetail& d) {
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeDetail(t, d); });
}

}  // namespace zelk::cmd
