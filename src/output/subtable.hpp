// A second, small table inside a view's notes, for views whose main table is taken.
#pragma once

#include <string>
#include <vector>

namespace zelk::output {

class TableWriter;

// Adds to the notes a blank line, the title, then the header and rows aligned (columns three
// spaces apart), each line indented by two spaces and without trailing blanks.
void subTable(TableWriter& t, const std::string& title, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows);

}  // namespace zelk::output
