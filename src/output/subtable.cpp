/*
 * Builds a small aligned table as note lines: header and rows are joined into one tab-separated
 * text, aligned together so they share column widths, then split again and added to the
 * TableWriter one note per line.
 */
#include "output/subtable.hpp"

#include "output/aligner.hpp"
#include "output/printer.hpp"
#include "util/visible.hpp"

namespace zelk::output {

void subTable(TableWriter& t, const std::string& title, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows) {
    // Cells are made visible before they are aligned, so a tab in one cannot shift the columns.
    auto line = [](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t i = 0; i < cells.size(); i++) s += (i ? "\t" : "") + util::visible(cells[i]);
        return s + "\n";
    };
    std::string text = line(header);
    for (const auto& row : rows) text += line(row);
    text = Aligner::Align(text);
    t.Note("");
    t.Note(title);
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view l = rest.substr(0, end);
        // The last line may lack a line feed; rest then becomes empty and ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
        t.Note("  " + std::string(l));
    }
}

}  // namespace zelk::output
