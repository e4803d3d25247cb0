// Directories copied into and out of a sandbox travel as tar archives: the packer writes a
// local directory as one, the unpacker writes one into a local directory and never outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace zelk::cmd {

class TarReadAhead;

// A local directory to send as a tar archive: what it holds, walked once, and the exact size
// of its archive; the archive itself is made while it is read (tarReader), never whole in memory.
struct TarPlan {
    struct Entry {
        std::string name;  // in the archive: "a/", "a/b.txt"
        std::string path;  // local path of a file
        bool dir = false;
        unsigned perm = 0644;
        int64_t size = 0;
        int64_t mtime = 0;  // whole seconds
        platform::PathInfo listed{};  // what the walk saw: the file read is held to be it
    };
    std::string root;  // the directory walked
    std::vector<Entry> entries;
    int64_t files = 0;
    int64_t size = 0;                  // bytes of the archive
    std::vector<std::string> skipped;  // local paths of links and special files
    // The files already being read for the first archive made from the plan, from the end of
    // the walk on, so that reading them overlaps the rest of the preparation.
    std::shared_ptr<TarReadAhead> readAhead{};
};

// Walks the directory's contents: entries in walk order (depth first, names in byte order, a
// directory before its contents), files 0755 when executable, else 0644, times in whole seconds.
// Links are not followed, and each file is read through none, as the entry that was listed
// (see platform::ReadableFile::Listed). Throws the file system's error. The files begin to be
// read ahead.
TarPlan planTar(const std::string& dir);

// The plan's archive from its first byte, read in pieces: ustar headers with PAX records only
// where ustar cannot hold a value, zero owners. Each file is read as the archive reaches it, the
// size the plan counted: a file grown since is cut there, one that shrank fails with
// "read PATH: the file is shorter than N bytes". Returns the count of bytes given, 0 at the end.
std::function<size_t(char* buf, size_t n)> tarReader(std::shared_ptr<const TarPlan> plan);

struct TarUnpacked {
    int64_t files = 0;
    std::vector<std::string> skipped;  // entry names of links and special files
};

// Writes the regular files and directories of the archive into dest (created when missing).
// A name that, cleaned, would land outside dest, or meets a link already there (any link or,
// on Windows, reparse point below dest, wherever it points: links are never written through),
// ends with "the archive entry NAME leaves DEST" (`shown` is dest as the user typed it); a name
// this system cannot hold as a file (on Windows a stream or device name: x.txt:s, CON,
// sub/aux.txt) with "the archive entry NAME cannot be unpacked here: WHY"; read errors with
// "read the archive: …". Names are UTF-8 as stored, byte for byte; one that is not valid
// UTF-8, and a file whose name folds to dest itself, cannot be unpacked. A named pipe, a device
// or a socket at an entry's name is refused, never opened.
TarUnpacked untarInto(std::istream& in, const std::string& dest, const std::string& shown);

}  // namespace zelk::cmd
