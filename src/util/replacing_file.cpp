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
    : target_(target), shown_(target), sync_(options.sync), nameTemp_(!options.tempSuffix.empty()), exclusive_(options.exclusive) {
    const bool ownerOnly = options.ownerOnly;
    platform::PathInfo at;
    const bool there = platform::lookAt(target, at) == 0;
    if (exclusive_ && there) throw PathError("open", target, EEXIST);
    const bool link = there && at.kind == platform::PathInfo::Kind::Link;
    const bool ownLink = link && options.replaceLink;  // the link itself is what goes
    if (!ownLink && platform::isStream(target)) {
        writer_ = std::make_unique<FileWriter>(target, options.stop);
        return;
    }
    if (options.append) {
        // Opened without waiting: a pipe that took the name since the look fails (no reader)
        // or is found below and written as the stream it is.
        writer_ = std::make_unique<FileWriter>(target, options.mode, platform::OpenFor::Append);
        platform::PathInfo opened = writer_->identity();
        if (opened.kind != platform::PathInfo::Kind::File) {
            writer_.reset();
            writer_ = std::make_unique<FileWriter>(target, options.stop);
            return;
        }
        appendFrom_ = opened.size;
        return;
    }
    std::error_code ec;
    auto st = fs::status(platform::utf8Path(target), ec);
    if (!ownLink && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
        writer_ = std::make_unique<FileWriter>(target, ownerOnly ? 0600 : options.mode);
        return;
    }
    // Through a link, the file it names is replaced and the link stays, on every system.
    if (link && !ownLink) target_ = platform::linkedPath(target);
    keep_ = !ownerOnly && !ownLink && fs::is_regular_file(st);
    const fs::path tp = platform::utf8Path(target_);
    const std::string base = platform::utf8Text(tp.filename());
    std::random_device rd;
    for (int attempt = 0;; attempt++) {
        std::string name = nameTemp_ ? fmt::format("{}{}{:08x}", base, options.tempSuffix, rd())
                                     : fmt::format(".{}.zelk-{:08x}", base, rd());
        temp_ = platform::utf8Text(tp.parent_path() / platform::utf8Path(name));
        try {
            writer_ = std::make_unique<FileWriter>(temp_, ownerOnly || keep_ ? 0600 : options.mode,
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
    if (done_) return;
    if (appendFrom_ >= 0) {
        writer_->cutBack(appendFrom_);  // what it held, and nothing partial after it
        return;
    }
    if (temp_.empty()) return;
    writer_.reset();
    platform::removeFile(temp_);
}

void ReplacingFile::commit() {
    if (appendFrom_ >= 0) {
        writer_->flushOut();  // a failure leaves the cut to the destructor
        done_ = true;
        writer_->close();
        return;
    }
    try {
        if (sync_ && !temp_.empty()) writer_->sync();
        writer_->close();
    } catch (const PathError& e) {
        // The user knows the file by its own name, not by the temporary one's.
        if (temp_.empty() || nameTemp_) throw;
        throw PathError(e.op, shown_, e.err);
    }
    if (!temp_.empty()) {
        // Should that fail, the file stays readable by its owner alone, on the safe side.
        if (keep_) platform::copyAccess(target_, temp_);
        const int err = exclusive_ ? platform::renameNoReplace(temp_, target_) : platform::replaceFile(temp_, target_);
        if (err == EEXIST && exclusive_) throw PathError("open", target_, EEXIST);
        if (err) throw PathError("rename", nameTemp_ ? temp_ + " " + target_ : target_, err);
    }
    done_ = true;
}

}  // namespace zelk::util
