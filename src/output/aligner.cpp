#include "output/aligner.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "util/fileio.hpp"
#include "util/gotext.hpp"

namespace zelk::output {

namespace {

constexpr size_t kChunk = 64 * 1024;

// Writes the lines aligned; `lastEnded` says whether the last line has a line end.
void alignLines(const std::vector<std::string_view>& lines, bool lastEnded, int gap,
                const std::function<void(std::string&)>& flush) {
    // One width per cell that belongs to a column (every cell but the last of its line), in line
    // order; first[i] is where line i's widths start, first[i + 1] where they end.
    std::vector<uint32_t> widths;
    std::vector<size_t> first(lines.size() + 1, 0);
    for (size_t i = 0; i < lines.size(); i++) {
        first[i] = widths.size();
        const std::string_view line = lines[i];
        for (size_t start = 0, tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
            widths.push_back(static_cast<uint32_t>(util::runeCount(line.substr(start, tab - start)) + static_cast<size_t>(gap)));
    }
    first[lines.size()] = widths.size();
    auto columns = [&](size_t i) { return first[i + 1] - first[i]; };

    // A column is as wide as its widest cell within each block of consecutive lines that have it.
    for (size_t col = 0;; col++) {
        bool any = false;
        size_t i = 0;
        while (i < lines.size()) {
            if (columns(i) <= col) {
                i++;
                continue;
            }
            any = true;
            size_t j = i;
            uint32_t w = 0;
            for (; j < lines.size() && columns(j) > col; j++) w = std::max(w, widths[first[j] + col]);
            for (size_t k = i; k < j; k++) widths[first[k] + col] = w;
            i = j;
        }
        if (!any) break;
    }

    std::string out;
    out.reserve(kChunk + 4096);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string_view line = lines[i];
        size_t start = 0;
        for (size_t k = first[i]; k < first[i + 1]; k++) {
            size_t tab = line.find('\t', start);
            std::string_view cell = line.substr(start, tab - start);
            out.append(cell);
            size_t n = util::runeCount(cell), w = widths[k];
            if (w > n) out.append(w - n, ' ');
            start = tab + 1;
        }
        out.append(line.substr(start));
        if (i + 1 < lines.size() || lastEnded) out += '\n';
        if (out.size() >= kChunk) flush(out);
    }
    flush(out);
}

}  // namespace

void Aligner::Write(std::ostream& w, const std::vector<std::string_view>& lines, int gap) {
    alignLines(lines, true, gap, [&w](std::string& out) {
        util::writeAll(w, out);
        out.clear();
    });
}

std::string Aligner::Align(std::string_view text, int gap) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    bool lastEnded = true;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            lastEnded = false;
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    std::string result;
    alignLines(lines, lastEnded, gap, [&result](std::string& out) {
        result += out;
        out.clear();
    });
    return result;
}

}  // namespace zelk::output
