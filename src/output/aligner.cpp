#include "output/aligner.hpp"

#include <vector>

#include "util/fileio.hpp"
#include "util/gotext.hpp"

namespace zelk::output {

std::string Aligner::Align(std::string_view text, int gap) {
    // Split into lines of cells; the text after the last line end is a line without an end.
    struct Line {
        std::vector<std::string_view> cells;
        bool ended = false;
    };
    std::vector<Line> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        bool ended = nl != std::string_view::npos;
        std::string_view line = text.substr(start, ended ? nl - start : std::string_view::npos);
        if (!ended && line.empty()) break;
        Line l;
        l.ended = ended;
        size_t cs = 0;
        for (;;) {
            size_t tab = line.find('\t', cs);
            if (tab == std::string_view::npos) {
                l.cells.push_back(line.substr(cs));
                break;
            }
            l.cells.push_back(line.substr(cs, tab - cs));
            cs = tab + 1;
        }
        lines.push_back(std::move(l));
        if (!ended) break;
        start = nl + 1;
    }

    // widths[i][c]: width of column c on line i. A line has columns 0 .. cells-2 (the last
    // cell belongs to no column); a column's width is fixed per block of consecutive lines
    // that all have it.
    std::vector<std::vector<size_t>> widths(lines.size());
    for (size_t i = 0; i < lines.size(); i++)
        widths[i].assign(lines[i].cells.size() > 0 ? lines[i].cells.size() - 1 : 0, 0);
    for (size_t col = 0;; col++) {
        bool any = false;
        size_t i = 0;
        while (i < lines.size()) {
            if (widths[i].size() <= col) {
                i++;
                continue;
            }
            any = true;
            size_t j = i, w = 0;
            for (; j < lines.size() && widths[j].size() > col; j++)
                w = std::max(w, util::runeCount(lines[j].cells[col]) + static_cast<size_t>(gap));
            for (size_t k = i; k < j; k++) widths[k][col] = w;
            i = j;
        }
        if (!any) break;
    }

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < lines.size(); i++) {
        const auto& cells = lines[i].cells;
        for (size_t c = 0; c < cells.size(); c++) {
            out.append(cells[c]);
            if (c < widths[i].size()) {
                size_t n = util::runeCount(cells[c]);
                if (widths[i][c] > n) out.append(widths[i][c] - n, ' ');
            }
        }
        if (lines[i].ended) out += '\n';
    }
    return out;
}

void Aligner::Flush() {
    std::string text = Align(buf_, gap_);
    buf_.clear();
    util::writeAll(w_, text);
}

}  // namespace zelk::output
