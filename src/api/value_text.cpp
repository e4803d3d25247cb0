#include "api/value_text.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/numtext.hpp"

namespace zelk::api {

std::string plainText(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null: return "<nil>";
        case T::string: return v.get<std::string>();
        case T::boolean: return v.get<bool>() ? "true" : "false";
        case T::number_integer:
        case T::number_unsigned:
        case T::number_float: return util::shortestGeneral(v.get<double>());
        case T::array: {
            std::string out = "[";
            for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + plainText(v[i]);
            return out + "]";
        }
        case T::object: {
            std::vector<std::string> keys;
            for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
            std::sort(keys.begin(), keys.end());
            std::string out = "map[";
            for (size_t i = 0; i < keys.size(); ++i)
                out += (i ? " " : "") + keys[i] + ":" + plainText(v.at(keys[i]));
            return out + "]";
        }
        default: return "";
    }
}

std::string jsonErrorText(const std::exception& e) {
    std::string s = e.what();
    if (s.rfind("[json.exception.", 0) == 0) {
        auto close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    return s;
}

}  // namespace zelk::api
