#include "api/json_parse.hpp"

#include <nlohmann/json.hpp>

#include "util/errors.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// The library's DOM builder with a depth counter in front. Its parser keeps its own stack, so
// only the nesting of the value it builds needs the bound.
template <class J>
class BoundedDom {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    explicit BoundedDom(J& root) : dom_(root, true) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(string_t& v) { return dom_.key(v); }
    bool end_object() {
        depth_--;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        depth_--;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
        return dom_.parse_error(pos, token, ex);
    }

private:
    bool enter() {
        if (++depth_ > MaxJSONDepth) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<J> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

template <class J>
void parseInto(std::string_view text, J& out) {
    std::string repaired;
    if (!util::validUTF8(text)) {
        repaired = util::toValidUTF8(text);
        text = repaired;
    }
    J result;
    BoundedDom<J> sax(result);
    bool ok = J::sax_parse(text.begin(), text.end(), &sax);
    if (sax.tooDeep())
        throw Error("the JSON text is nested deeper than " + std::to_string(MaxJSONDepth) + " levels");
    if (!ok) throw Error("the JSON text cannot be read");  // the builder throws before this
    out = std::move(result);
}

}  // namespace

void parseJSON(std::string_view text, nlohmann::json& out) { parseInto(text, out); }
void parseJSON(std::string_view text, nlohmann::ordered_json& out) { parseInto(text, out); }

}  // namespace zelk::api
