#include "output/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <ostream>

#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::output {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendString(std::string& out, const std::string& s) {
    out += '"';
    size_t start = 0;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
                ++i;
                continue;
            }
            out.append(s, start, i - start);
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out += hexDigits[b >> 4];
                    out += hexDigits[b & 0xF];
            }
            start = ++i;
            continue;
        }
        size_t len = 0;
        int32_t r = util::decodeRune(s, i, len);
        if (r == -1 || len == 1) {
            out.append(s, start, i - start);
            out += "\\ufffd";
            start = ++i;
            continue;
        }
        if (r == 0x2028 || r == 0x2029) {
            out.append(s, start, i - start);
            out += r == 0x2028 ? "\\u2028" : "\\u2029";
            i += len;
            start = i;
            continue;
        }
        i += len;
    }
    out.append(s, start, n - start);
    out += '"';
}

}  // namespace

void validateJSON(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_float: {
            std::string tmp;
            appendJSONFloat(tmp, v.get<double>());
            return;
        }
        case Json::value_t::binary:
            throw Error("json: unsupported type: binary");
        case Json::value_t::array:
        case Json::value_t::object:
            for (const auto& item : v) validateJSON(item);
            return;
        default:
            return;
    }
}

namespace {

// Output buffer that hands full chunks to a stream, so large documents are never held whole.
struct Sink {
    std::string buf;
    std::ostream* w = nullptr;
    void maybeFlush() {
        if (w && buf.size() >= (1u << 16)) flush();
    }
    void flush() {
        if (!w) return;
        util::writeAll(*w, buf);
        buf.clear();
    }
};

void newline(std::string& out, bool indent, int depth) {
    if (!indent) return;
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void encode(Sink& sink, const Json& v, bool indent, int depth) {
    std::string& out = sink.buf;
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<int64_t>());
            out.append(buf, r.ptr);
            return;
        }
        case Json::value_t::number_unsigned: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<uint64_t>());
            out.append(buf, r.ptr);
            return;
        }
        case Json::value_t::number_float:
            appendJSONFloat(out, v.get<double>());
            return;
        case Json::value_t::string:
            appendString(out, v.get_ref<const std::string&>());
            return;
        case Json::value_t::binary:
            throw Error("json: unsupported type: binary");
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                newline(out, indent, depth + 1);
                encode(sink, item, indent, depth + 1);
                sink.maybeFlush();
            }
            newline(out, indent, depth);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                newline(out, indent, depth + 1);
                appendString(out, it.key());
                out += indent ? ": " : ":";
                encode(sink, it.value(), indent, depth + 1);
            }
            newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

void appendJSONFloat(std::string& out, double f) {
    if (std::isnan(f)) throw Error("json: unsupported value: NaN");
    if (std::isinf(f)) throw Error(f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
    char buf[64];
    double a = std::fabs(f);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
        size_t n = static_cast<size_t>(r.ptr - buf);
        // "1e-07" -> "1e-7", as the JSON form has it.
        if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
            buf[n - 2] = buf[n - 1];
            --n;
        }
        out.append(buf, n);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

std::string EncodeJSON(const Json& v, bool indent) {
    Sink sink;
    encode(sink, v, indent, 0);
    return std::move(sink.buf);
}

void WriteJSON(std::ostream& w, const Json& v) {
    validateJSON(v);
    Sink sink;
    sink.w = &w;
    sink.buf.reserve(1u << 17);
    encode(sink, v, true, 0);
    sink.buf += '\n';
    sink.flush();
}

}  // namespace zelk::output
