#include "util/replacing_file.hpp"

#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "util/errors.hpp"

namespace zelk::util {

namespace fs = std::filesystem;

ReplacingFile::ReplacingFile(const std::string& target, bool ownerOnly) : target_(target) {
    fs::path tp(target);
    std::random_device rd;
    for (int attempt = 0;; attempt++) {
        temp_ = (tp.parent_path() / fmt::format(".{}.zelk-{:08x}", tp.filename().string(), rd())).string();
        try {
            writer_ = std::make_unique<FileWriter>(temp_, ownerOnly ? 0600 : 0666, platform::OpenFor::CreateNew);
            break;
        } catch (const PathError& e) {
            if (e.err != EEXIST || attempt > 8) throw;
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
    writer_.reset();
    platform::removeFile(temp_);
}

void ReplacingFile::commit() {
    writer_->close();
    if (int err = platform::replaceFile(temp_, target_)) throw PathError("rename", target_, err);
    done_ = true;
}

}  // namespace zelk::util
