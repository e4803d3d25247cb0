#include "util/replacing_file.hpp"

#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/utf8_paths.hpp"
#include "util/errors.hpp"

namespace zelk::util {

namespace fs = std::filesystem;

ReplacingFile::ReplacingFile(const std::string& target, const Options& options)
    : target_(target), sync_(options.sync), nameTemp_(!options.tempSuffix.empty()) {
    const bool ownerOnly = options.ownerOnly;
    if (platform::isStream(target)) {
        writer_ = std::make_unique<FileWriter>(target, options.stop);
        return;
    }
    std::error_code ec;
    auto st = fs::status(platform::utf8Path(target), ec);
    if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
        writer_ = std::make_unique<FileWriter>(target, ownerOnly ? 0600 : 0666);
        return;
    }
    // Through a link, the file it names is replaced and the link stays, on every system.
    if (platform::isLink(target)) target_ = platform::linkedPath(target);
    keep_ = !ownerOnly && fs::is_regular_file(st);
    const fs::path tp = platform::utf8Path(target_);
    const std::string base = platform::utf8Text(tp.filename());
    std::random_device rd;
    for (int attempt = 0;; attempt++) {
        std::string name = nameTemp_ ? fmt::format("{}{}{:08x}", base, options.tempSuffix, rd())
                                     : fmt::format(".{}.zelk-{:08x}", base, rd());
        temp_ = platform::utf8Text(tp.parent_path() / platform::utf8Path(name));
        try {
            writer_ = std::make_unique<FileWriter>(temp_, ownerOnly || keep_ ? 0600 : 0666,
                                                   platform::OpenFor::CreateNew);
            break;
        } catch (const PathError& e) {
            if (e.err != EEXIST || attempt > 8) throw PathError(e.op, nameTemp_ ? temp_ : target, e.err);
        }
    }
    if (ownerOnly) {
        if (int err = platform::restrictToOwner(temp_)) {
            writer_.reset();
            platform::removeFile(temp_);
            throw PathError("chmod", temp_, err);
        }
    }
}

ReplacingFile::~ReplacingFile() {
    if (done_ || temp_.empty()) return;
    writer_.reset();
    platform::removeFile(temp_);
}

void ReplacingFile::commit() {
    if (sync_ && !temp_.empty()) writer_->sync();
    writer_->close();
    if (!temp_.empty()) {
        // Should that fail, the file stays readable by its owner alone, on the safe side.
        if (keep_) platform::copyAccess(target_, temp_);
        if (int err = platform::replaceFile(temp_, target_))
            throw PathError("rename", nameTemp_ ? temp_ + " " + target_ : target_, err);
    }
    done_ = true;
}

}  // namespace zelk::util
