// A file written beside its target and renamed over it only once complete, so a failed or
// cancelled write leaves an earlier file as it was and no partial file behind.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "util/fileio.hpp"

namespace zelk::util {

class ReplacingFile {
public:
    // Creates the temporary file in the folder of the target (of the file a link names). With
    // `ownerOnly` the file is readable by its owner alone (for documents holding personal
    // data); otherwise an existing target keeps its mode and a new one gets the usual one. A
    // target that is neither a regular file nor missing (a device, a pipe) is written in
    // place. Throws PathError.
    ReplacingFile(const std::string& target, bool ownerOnly);
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    std::ostream& stream() { return *writer_; }
    // Closes the temporary file (reporting its write errors) and renames it over the target.
    // Throws PathError.
    void commit();

private:
    std::string target_;
    std::string temp_;  // empty when the target is written in place
    std::optional<unsigned> keepMode_;
    std::unique_ptr<FileWriter> writer_;
    bool done_ = false;
};

}  // namespace zelk::util
