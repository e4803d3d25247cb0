// Column aligner for tab-separated lines: within a block of consecutive lines that have a
// column, the column is as wide as its widest cell (in code points) plus a gap; the last cell
// of a line is written as is.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace zelk::output {

class Aligner {
public:
    explicit Aligner(std::ostream& w, int gap = 3) : w_(w), gap_(gap) {}

    // Buffers text; cells end at tabs and lines at line ends.
    void Write(std::string_view text) { buf_.append(text); }

    // Aligns and writes everything buffered. Throws zelk::Error on a write failure.
    void Flush();

    // The aligned form of a text (what Flush writes).
    static std::string Align(std::string_view text, int gap = 3);

private:
    std::ostream& w_;
    int gap_;
    std::string buf_;
};

}  // namespace zelk::output
