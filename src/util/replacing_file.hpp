// The one writer of a file the user names: written beside its target and renamed over it only
// once complete, so a failed or cancelled write (a full disk, a stop) leaves an earlier file as
// it was and no partial file behind; a named pipe or a device takes the stream road instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/fileio.hpp"

namespace zelk::util {

class ReplacingFile {
public:
    struct Options {
        // Readable by its owner alone (for documents holding personal data or secrets);
        // otherwise an existing target keeps its mode (on Windows an access list of its own)
        // and a new one gets the usual one.
        bool ownerOnly = false;
        // On the disk before the rename, so a crash cannot leave the target empty.
        bool sync = false;
        // Names the temporary file TARGET<tempSuffix><8 hex digits> and its open and rename
        // errors name it ("rename TEMP TARGET"). Empty: a hidden .NAME.zelk-<8 hex digits>,
        // and the errors name the target.
        std::string tempSuffix;
        // Ends the waits of a target that is a stream (see platform::isStream).
        std::stop_token stop;
        // The permission bits of a new file, before the umask (0600 when ownerOnly).
        unsigned mode = 0666;
        // An existing name, whatever it is (a pipe, a link to nothing), is refused:
        // PathError("open", TARGET, EEXIST), also when one took the name before commit.
        bool exclusive = false;
        // Added to the end of the file (created when missing) rather than replacing it; a
        // failed or abandoned write cuts the file back to the length it had.
        bool append = false;
        // A link at the target's name is itself replaced, never what it names (a name from
        // outside, in a folder the user gave).
        bool replaceLink = false;
    };

    // Creates the temporary file in the folder of the target (of the file a link names, unless
    // replaceLink). A target that is a stream (a named pipe, a device) is written in place as a
    // stream, its mode as it was, its waits ended by the stop; another that is neither a
    // regular file nor missing is written in place. No open waits for a pipe's reader beyond
    // the stop. Throws PathError (CanceledError once stopped).
    ReplacingFile(const std::string& target, const Options& options);
    ReplacingFile(const std::string& target, bool ownerOnly, std::stop_token stop = {})
        : ReplacingFile(target, Options{.ownerOnly = ownerOnly, .sync = false, .tempSuffix = {}, .stop = stop}) {}
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    FileWriter& stream() { return *writer_; }
    // Closes the temporary file (reporting its write errors) and renames it over the target.
    // Throws PathError.
    void commit();

private:
    std::string target_;
    std::string shown_;  // the target as the caller named it
    std::string temp_;  // empty when the target is written in place
    bool keep_ = false;  // the target exists and keeps its access
    bool sync_ = false;
    bool nameTemp_ = false;  // errors name the temporary file
    bool exclusive_ = false;
    int64_t appendFrom_ = -1;  // appending: the file's length before
    std::unique_ptr<FileWriter> writer_;
    bool done_ = false;
};

}  // namespace zelk::util
