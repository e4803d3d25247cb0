// Whole-file reads and writes with errors worded as "open PATH: no such file or directory",
// and an output stream over a file descriptor whose write and close errors are not lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <stop_token>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "util/errors.hpp"

namespace zelk::util {

// A failed file operation: "<op> <path>: <reason>"; the system layer throws the same type.
using platform::PathError;

// Creates the directory and any missing parents with the given mode (an existing directory
// is fine; an existing file in the way is "mkdir X: not a directory").
void makeDirs(const std::string& dir, unsigned mode);

// The path as text without a trailing separator, except for a root ("/", "C:\\").
std::string withoutTrailingSeparator(const std::string& path);

// The system's text for an errno value in lower case ("no such file or directory").
using platform::errnoText;

// Reads a whole regular file, one the program finds by itself. Throws PathError.
std::string readFile(const std::string& path);

// Reads the whole regular file that a relative name from outside (a server, a runtime's manifest)
// names inside dir, within readFile's limit, and only through no link: see
// platform::ReadableFile::Inside for what is refused and how.
std::string readFileInside(const std::string& dir, const std::string& name);

// Reads the whole file that a walk of dir listed (`name` relative to dir, `listed` what the
// listing saw), within readFile's limit: opened through no link and held to be the entry that
// was listed (see platform::ReadableFile::Listed).
std::string readListedFile(const std::string& dir, const std::string& name, const platform::PathInfo& listed);

// Reads a whole file the user named: also a named pipe or a character device (`<(cmd)`,
// /dev/stdin), within the same limit, waiting for a pipe only until stop is requested
// (CanceledError). Throws PathError.
std::string readNamedFile(const std::string& path, std::stop_token stop);

// Reads a stream up to its end. Throws zelk::Error("read <what>: ...") when the stream fails.
std::string readAll(std::istream& in, const std::string& what);

// Writes a file of the program's own (a cache, a build folder): whole or not at all, as
// ReplacingFile writes it (permissions `mode` before the umask for a new file).
void writeFile(const std::string& path, std::string_view data, unsigned mode);

// Writes a whole file the user named through ReplacingFile: a regular file appears whole or
// not at all, a named pipe or a device takes the data as a stream whose waits end when stop is
// requested.
void writeNamedFile(const std::string& path, std::string_view data, unsigned mode, std::stop_token stop);

// Writes the whole text to the stream and flushes it; throws as checkWritten does.
void writeAll(std::ostream& out, std::string_view data, const std::string& what = "output");

// Flushes the stream; throws zelk::Error("write <what>: <fault>") when a write to it failed
// (see writeFault).
void checkWritten(std::ostream& out, const std::string& what = "output");

// Why writes to a failed stream failed, as the system words it ("no space left on device"):
// "closed" for a descriptor that cannot be written at all (a standard output the program was
// started without), "input/output error" for a stream that does not keep its fault.
std::string writeFault(const std::ostream& out);

// A stream buffer that passes what is written on to another stream (under a cap, say): when
// that stream failed, writeFault names its fault.
class PassOnBuf : public std::streambuf {
public:
    explicit PassOnBuf(std::ostream& to) : to_(to) {}
    const std::ostream& target() const { return to_; }

protected:
    std::ostream& to_;
};

// An ostream writing to a file it created. close() flushes and closes, and throws PathError
// on a write or close failure; the destructor closes without throwing.
class FileWriter : public std::ostream {
public:
    // Creates or truncates the file (or opens it as `how` says). Throws PathError.
    FileWriter(const std::string& path, unsigned mode, platform::OpenFor how = platform::OpenFor::Truncate);
    // Opens a stream (a named pipe or a device, see platform::isStream) and writes to it as it
    // comes: nothing is created, emptied or narrowed, seek, restart and sync fail with ESPIPE,
    // and a wait for the pipe's reader ends when stop is requested (CanceledError, also from
    // close once a write was stopped). Throws PathError.
    FileWriter(const std::string& path, std::stop_token stop);
    // Writes to a descriptor the process holds already (its standard output), named `name` in
    // errors; the descriptor stays open unless `owned` gives it to the writer to close.
    FileWriter(int fd, std::string name, bool owned = false);
    ~FileWriter() override;
    void close();
    // The error number of the first failed write, 0 while none failed.
    int error() const;
    // Called once, on the thread that wrote, with the error number of the first failed write
    // (a stop of the writer's own wait is no failure of the file).
    void onWriteFault(std::function<void(int)> f);
    // Writes out what is buffered and flushes the file to the disk. Throws PathError.
    void sync();
    // Writes out what is buffered, then moves the write position to the offset. Throws PathError.
    void seek(int64_t offset);
    // Writes out what is buffered, empties the file and writes from its start. Throws PathError.
    void restart();
    // What the open file is (see platform::lookAtOpen). Throws PathError("stat", …).
    platform::PathInfo identity();
    // Writes out what is buffered; throws what failed (PathError, CanceledError).
    void flushOut();
    // Drops what is buffered and cuts the file to the size, quietly: what an abandoned append
    // takes back.
    void cutBack(int64_t size);
    // Leaves the open file readable by its owner alone (see platform::restrictOpenToOwner).
    // Throws PathError("chmod", …).
    void restrictToOwner();
    const std::string& path() const { return path_; }

private:
    class Buf;
    std::unique_ptr<Buf> buf_;
    std::string path_;
};

// The entries of a directory as platform::listDir gives them (a link or, on Windows, any other
// reparse point is a Link, never followed), sorted by name in byte order. Throws
// PathError("open" or "read", DIR, …). For tests; a command walks a folder with walkTree.
std::vector<platform::DirEntry> sortedDir(const std::string& dir);

// An entry of a walk: the local path of its folder, its path below the folder walked ("/"
// between the names), and what the listing saw.
struct WalkEntry {
    const std::string& dir;
    const std::string& rel;
    const platform::DirEntry& entry;
};
// What a walk does with a folder below the top that cannot be listed: end the walk with its
// error, or pass it over (as one that went away while the walk ran).
enum class WalkFaults { End, PassOver };
// The one walk of a folder: depth first, each folder's entries in byte order of their names,
// a folder's own entry before its contents. Each folder below `dir` is opened in the one
// above it and listed through its handle, never through a link, and must be the folder that
// was listed (platform::FolderChain, which keeps the handles held bounded at any depth).
// `visit` is called for every entry; a folder is gone into when it returns true. Throws
// PathError("open" or "read", DIR, …) for `dir`; for a folder below it, unless passed over,
// Error("open PATH: REL is a link, which is not followed"), Error("open PATH: the folder was
// replaced after its folder was listed") or PathError("open" or "read", PATH, …).
void walkTree(const std::string& dir, const std::function<bool(const WalkEntry&)>& visit,
              WalkFaults faults = WalkFaults::End);

// A regular file read at explicit offsets without a stream buffer: a read goes straight into
// the caller's buffer, so a large chunk is never copied on the way. Anything else (a named
// pipe, a device, a directory) is refused when it is opened, as platform::ReadableFile
// refuses it: "read PATH: not a regular file (a named pipe)".
class OffsetReader {
public:
    explicit OffsetReader(const std::string& path);  // throws PathError("open", …) or the refusal
    ~OffsetReader();
    OffsetReader(const OffsetReader&) = delete;
    OffsetReader& operator=(const OffsetReader&) = delete;

    // Fills buf, sized to what is wanted, from the offset; fewer bytes only at the end of the
    // file. Throws Error("input/output error").
    size_t readAt(int64_t offset, std::string& buf);

private:
    std::unique_ptr<platform::ReadableFile> in_;
};

}  // namespace zelk::util
