// The type flag and the stored name of each entry of a tar stream, noted as the stream passes
// on its way to the archive reader, whose entries tell neither: a contiguous file (7) or an old
// GNU sparse file (S) reads there as a regular file, and only type flags 0 and 5 are unpacked;
// and the reader hands names over converted, composing decomposed letters (and on Windows a
// name of a ustar or GNU header passes through the code page), while a name is kept as it
// was stored, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace zelk::cmd {

// What the headers of one entry say: its type flag and its name as stored (the ustar name with
// its prefix, replaced by a GNU long name or a PAX path, GNU.sparse.name before path; where
// several extended headers name it, the first one, as the archive reader takes it).
struct TarStoredHeader {
    char flag = 0;
    std::string name;
};

class TarTypeFlags {
public:
    // The next bytes of the stream, in order from its start.
    void feed(const char* p, size_t n);
    // The headers of the entry whose headers (its extended headers first) begin at `offset`, as
    // the reader reports that place; none when the stream was not followed that far (a layout
    // not understood here). Entries before `offset` are forgotten.
    std::optional<TarStoredHeader> at(int64_t offset);

private:
    void block(const unsigned char* h);
    void paxRecords();

    int64_t pos_ = 0;       // offset of the next byte fed
    int64_t skip_ = 0;      // bytes of data and padding still to pass over
    int64_t paxLeft_ = 0;   // bytes of an extended header (or a GNU long name) still to collect
    bool longName_ = false;  // what is collected is a GNU long name
    int64_t paxPad_ = 0;    // its padding
    int64_t chain_ = -1;    // where the headers of the entry under way began
    int64_t dataSize_ = 0;  // of the entry whose sparse blocks are being passed
    bool sparseBlocks_ = false;
    bool lost_ = false;
    std::optional<int64_t> paxSize_;
    std::optional<std::string> name_;  // from the first extended header that named the entry
    std::string header_, pax_;
    std::deque<std::pair<int64_t, TarStoredHeader>> flags_;
};

}  // namespace zelk::cmd
