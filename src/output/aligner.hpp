// Column aligner for tab-separated lines: within a block of consecutive lines that have a
// column, the column is as wide as its widest cell (in code points) plus a gap; the last cell
// of a line is written as is.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::output {

class Aligner {
public:
    // Writes the lines aligned, each followed by a line end, in chunks: a long table is never
    // held whole a second time. Throws zelk::Error on a write failure.
    static void Write(std::ostream& w, const std::vector<std::string_view>& lines, int gap = 3);

    // The aligned form of a text whose lines end at line ends (a last line without one stays
    // without one).
    static std::string Align(std::string_view text, int gap = 3);
};

}  // namespace zelk::output
