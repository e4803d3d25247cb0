/*
 * Splits text at white space and turns decoded values into plain text. The splitter works on whole
 * decoded characters rather than bytes, so a multi-byte character is either a separator or copied
 * intact. The text form calls itself for nested lists and mappings.
 */
#include "util/text.hpp"
#include "projectfile/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "util/gotext.hpp"
#include "util/numtext.hpp"

namespace zelk::projectfile {


std::vector<std::string> fields(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        int32_t r = util::decodeRune(s, i, len);
        if (util::isSpace(r)) {
            // Pushing only a non-empty cur makes a run of blanks count as one separator. The clear
            // is needed because a moved-from string has no specified content.
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.append(s.substr(i, len));
        }
        i += len;
    }
    // The last field has no separator after it, so it is added here.
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string valueText(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return "<nil>";
    case Value::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Value::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Value::value_t::number_float: return util::shortestGeneral(v.get<double>());
    case Value::value_t::string: return v.get_ref<const std::string&>();
    case Value::value_t::array: {
        std::string out = "[";
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ' ';
            first = false;
            out += valueText(e);
        }
        return out + "]";
    }
    case Value::value_t::object: {
        std::string out = "map[";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ' ';
            first = false;
            // A mapping of a to the list 1, true comes out as map[a:[1 true]].
            out += it.key() + ":" + valueText(it.value());
        }
        return out + "]";
    }
    default: return "";
    }
}

}  // namespace zelk::projectfile
