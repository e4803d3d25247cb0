// Directories copied into and out of a sandbox travel as tar archives: the packer writes a
// local directory as one, the unpacker writes one into a local directory and never outside it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zelk::cmd {

struct TarPacked {
    std::string archive;
    int64_t files = 0;
    std::vector<std::string> skipped;  // local paths of links and special files
};

// Packs the directory's contents: entries in walk order (depth first, names in byte order, a
// directory before its contents), ustar headers with PAX records only where ustar cannot
// hold a value, zero owners, whole-second times; files 0755 when executable, else 0644.
// Links are not followed. Throws the file system's error.
TarPacked tarDirectory(const std::string& dir);

struct TarUnpacked {
    int64_t files = 0;
    std::vector<std::string> skipped;  // entry names of links and special files
};

// Writes the regular files and directories of the archive into dest (created when missing).
// A name that, cleaned, would land outside dest, also through a link already there, ends
// with "the archive entry NAME leaves DEST" (`shown` is dest as the user typed it); read
// errors with "read the archive: …".
TarUnpacked untarInto(std::istream& in, const std::string& dest, const std::string& shown);

}  // namespace zelk::cmd
