/*
 * Passes JSON output to the util writers with fixed options: repair is on in every encoding call,
 * and the functions that write to a stream also indent and end the text with one line feed.
 */
#include "output/json_writer.hpp"

#include <nlohmann/json.hpp>

#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::output {

std::string EncodeJSON(const nlohmann::ordered_json& v, bool indent) {
    return util::encodeJSON(v, {.indent = indent, .repair = true});
}

void WriteJSON(std::ostream& w, const nlohmann::ordered_json& v) {
    util::writeJSON(w, v, {.indent = true, .repair = true});
    // Reached only when the call above returns, so a value that throws while encoding gets no line
    // end.
    util::writeAll(w, "\n");
}

void WriteJSONList(std::ostream& w, size_t n, const std::function<nlohmann::ordered_json(size_t)>& item) {
    util::writeJSONList(w, n, item, {.indent = true, .repair = true});
    util::writeAll(w, "\n");
}

void WriteJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<nlohmann::ordered_json(size_t)>& item) {
    util::writeJSONWithList(w, object, key, n, item, {.indent = true, .repair = true});
    util::writeAll(w, "\n");
}

// The parameter list of the callable passed as item picks between the two overloads.
void WriteJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<void(size_t, util::JSONTextWriter&)>& item) {
    util::writeJSONWithList(w, object, key, n, item, {.indent = true, .repair = true});
    util::writeAll(w, "\n");
}

void validateJSON(const nlohmann::ordered_json& v) { util::checkJSON(v); }

}  // namespace zelk::output
