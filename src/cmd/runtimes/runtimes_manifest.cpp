// What the `zelk runtimes` commands that send a manifest share: the manifest and its files read
// from the flags, the wait for the region image builds, and the detail printed after a change.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "api/client.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "platform/utf8_paths.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace fs = std::filesystem;

RuntimeSourceFiles runtimeSource(App& app, const std::string& file, const std::string& filesDir) {
    if (file.empty()) throw usageError("give the manifest with -f runtime.yaml (or -f - for stdin)");
    RuntimeSourceFiles s;
    s.Manifest = readFileArg(app, file, "-f");
    if (util::trimSpace(s.Manifest).empty()) throw usageErrorf("{} is empty", file);
    if (!filesDir.empty()) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        fs::directory_iterator it(platform::utf8Path(filesDir), ec);
        if (ec) throw util::PathError("open", filesDir, ec.value());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string path = platform::utf8Text(it->path());
            // Links, devices, pipes and sockets are not uploaded; only plain files are.
            std::error_code sec;
            if (!fs::is_regular_file(fs::symlink_status(it->path(), sec))) continue;
            files[platform::utf8Text(it->path().filename())] = util::readFile(path);
        }
        if (ec) throw util::PathError("readdir", filesDir, ec.value());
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
    app.Progress("Zelk builds the runtime image of {} in each region; `zelk runtimes builds {}` shows the status.",
                 id, id);
}

void printRuntimeDetail(App& app, const api::RuntimeDetail& d) {
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeDetail(t, d); });
}

}  // namespace zelk::cmd
