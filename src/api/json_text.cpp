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

std::optional<std::string> valueText(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null: return std::nullopt;
        case T::string: return v.get<std::string>();
        case T::number_integer:
        case T::number_unsigned: return v.dump();
        case T::number_float: return formatPlainNumber(v.get<double>());
        case T::boolean: return std::string(v.get<bool>() ? "true" : "false");
        default: return compactJSON(nlohmann::json::parse(v.dump()));
    }
}

namespace {

// The shortest round-trip digits of d written out without an exponent.
std::string plainDecimal(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, r.ptr);  // "-1.2345e+21"
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    int exp = std::stoi(sci.substr(e + 1));
    std::string digits = sci.substr(0, e);
    if (auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
    // value = 0.digits * 10^(exp+1)
    int point = exp + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    if (out == "0") sign.clear();
    return sign + out;
}

}  // namespace

std::string formatNumber(double d) {
    if (std::isnan(d) || std::isinf(d)) return "null";
    double a = std::fabs(d);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1e-07" reads better as "1e-7".
        size_t n = s.size();
        if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
        return s;
    }
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    return plainDecimal(d);
}

std::string formatPlainNumber(double d) {
    if (std::isnan(d) || std::isinf(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
    if (d == 0) return "0";
    return plainDecimal(d);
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
