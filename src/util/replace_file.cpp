/*
 * Sends the caller's output to a randomly named sibling of the target and moves it into place
 * last. Links are resolved first, so the rename hits the real file and not the link. Errors from
 * opening and renaming carry the real path, never the temporary one.
 */
#include "util/replace_file.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "platform/files.hpp"
#include "util/fileio.hpp"

namespace zelk::util {

namespace {

std::string tempSuffix() {
    std::random_device rd;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
    return buf;
}

}  // namespace

void writeFileReplacing(const std::string& target, unsigned mode, bool keepMode,
                        const std::function<void(std::ostream&)>& write) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto st = fs::status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
        FileWriter w(target, mode);
        write(w);
        w.close();
        return;
    }
    std::string real = target;
    if (platform::isLink(target)) real = fs::weakly_canonical(target).string();
    std::optional<unsigned> keep = keepMode ? platform::posixMode(real) : std::nullopt;
    fs::path rp(real);
    std::string tmp;
    std::unique_ptr<FileWriter> w;
    for (int attempt = 0;; attempt++) {
        // Same folder as the target, so the rename stays within one file system.
        tmp = (rp.parent_path() / ("." + rp.filename().string() + ".zelk-" + tempSuffix())).string();
        try {
            // Starts at 0600 when an old mode is to be kept, which is put back only after the
            // content is complete.
            w = std::make_unique<FileWriter>(tmp, keep ? 0600 : mode, platform::OpenFor::CreateNew);
            break;
        } catch (const PathError& e) {
            // Only a name clash is retried; the tenth one in a row throws.
            if (e.err != EEXIST || attempt > 8) throw PathError(e.op, real, e.err);
        }
    }
    try {
        write(*w);
        w->close();
        if (keep) platform::setPosixMode(tmp, *keep & 0777);
        if (int err = platform::replaceFile(tmp, real)) throw PathError("rename", real, err);
    } catch (...) {
        w.reset();
        platform::removeFile(tmp);
        throw;
    }
}

}  // namespace zelk::util
