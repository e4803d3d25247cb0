#include "api/json_text.hpp"

#include <charconv>
#include <cmath>

#include "util/gotext.hpp"

namespace zelk::api {

namespace {

void writeString(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            i++;
            continue;
        }
        size_t len = 0;
        int32_t r = util::decodeRune(s, i, len);
        if (r < 0) {
            out += "\\ufffd";
            i += 1;
            continue;
        }
        if (r == 0x2028 || r == 0x2029) {
            out += r == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
    out += '"';
}

void write(std::string& out, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {  // std::map: byte order of keys
                if (!first) out += ',';
                first = false;
                writeString(out, it.key());
                out += ':';
                write(out, it.value());
            }
            out += '}';
            break;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                write(out, e);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: out += formatNumber(v.get<double>()); break;
        default: out += "null"; break;
    }
}

}  // namespace

std::string compactJSON(const nlohmann::json& v) {
    std::string out;
    write(out, v);
    return out;
}

std::string formatNumber(double d) {
    if (std::isnan(d) || std::isinf(d)) return "null";
    double a = std::fabs(d);
    char buf[64];
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1e-07" reads better as "1e-7".
        size_t n = s.size();
        if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
        return s;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string formatPlainNumber(double d) {
    if (std::isnan(d) || std::isinf(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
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
