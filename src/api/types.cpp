/*
 * Reads answer values whose JSON kind varies, such as ids, ports, numbers and environment maps,
 * into fixed C++ types, and writes them back in one form. It also reads list answers with their
 * page counters and file maps, and words decoding failures. The readers throw on a kind they do
 * not accept, and rethrowDecode, called while such an exception is being handled, puts the name of
 * the decoded thing in front. Null is mostly read as empty, but FlexFloat keeps the value it had.
 */
#include "util/text.hpp"
#include "api/types.hpp"

#include <charconv>
#include <cmath>

#include "api/answer_id.hpp"
#include "api/decode.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "util/gotext.hpp"
#include "util/sha256.hpp"
#include "util/json.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(Page, F("current_page", &Page::CurrentPage), F("last_page", &Page::LastPage),
                   F("per_page", &Page::PerPage), F("total", &Page::Total))
ZELK_RECORD_DEFINE(Ref, F("id", &Ref::ID), F("name", &Ref::Name))

bool RawObject::Has(const std::string& key) const { return count(key) > 0; }

void from_json(const Json& j, FlexID& v) {
    if (j.is_null()) {
        v.value.clear();
    } else if (j.is_string()) {
        v.value = j.get<std::string>();
    } else if (j.is_number_integer() || j.is_number_unsigned()) {
        // The digits are kept as text, so 42 and "42" give the same id. Booleans, lists and
        // objects fall through to the error at the end.
        v.value = j.dump();
    } else if (j.is_number_float()) {
        // An id that is not an integer is the shortest text of its double (4.2e1 and 42.0 are 42).
        v.value = util::jsonNumber(j.get<double>());
    } else if (util::isNumberText(j)) {
        // One no integer or double holds is the text it was sent as.
        v.value = util::numberTextOf(j);
    } else {
        throw Error(std::string("an id must be a string or a number, not ") + util::jsonTypeName(j));
    }
}

// An id is written as a text even when it was received as a number: 42 comes back as "42".
void to_json(Json& j, const FlexID& v) { j = v.value; }

void from_json(const Json& j, FlexInts& v) {
    // Cleared first, so null gives an empty list. When a later item throws, v is left holding the
    // ports read before it.
    v.clear();
    if (j.is_null()) return;
    if (!j.is_array())
        throw rec::typeError("array", j);
    // A port no 64-bit integer holds is refused as not fitting, sent as a number or a text.
    auto tooLarge = [](const std::string& shown) { return Error("port " + util::quote(shown) + " does not fit a 64-bit integer"); };
    for (const auto& e : j) {
        if (util::isNumber(e)) {
            // The integer part, when a 64-bit integer holds it as every integer member's read does.
            if (!rec::fitsInteger<int64_t>(e)) throw tooLarge(rec::numberText(e));
            int64_t n = 0;
            // The range was checked just before, so a port that is too large gets the error that
            // names it as a port and not a general number error.
            rec::read_integer(e, n);
            v.push_back(n);
        } else if (e.is_string()) {
            const auto& text = e.get_ref<const std::string&>();
            util::Int128 n = 0;
            // The text is read without its surrounding blanks, so " 8080 " is port 8080, while the
            // errors quote it as it was sent.
            switch (util::readDecimalInteger(util::trimmed(text), true, 64, true, n)) {
                case util::IntegerText::Read: break;
                case util::IntegerText::OutOfRange: throw tooLarge(text);
                case util::IntegerText::NotANumber: throw Error("port " + util::quote(text) + " is not a number");
            }
            // Reached only after Read, as the other two cases throw, so the value is known to fit
            // and the narrowing cast loses nothing.
            v.push_back(static_cast<int64_t>(n));
        }
        // true, false, null, objects and lists are skipped
    }
}

void to_json(Json& j, const FlexInts& v) {
    j = Json::array();
    for (auto n : v) j.push_back(n);
}

std::vector<std::string> EnvMap::Keys() const {
    std::vector<std::string> out;
    for (const auto& kv : *this) out.push_back(kv.first);
    return out;
}

void from_json(const Json& j, EnvMap& v) {
    v.clear();
    // A list counts as an empty map, whatever it holds; other kinds that are not objects are
    // refused.
    if (j.is_null() || j.is_array()) return;
    if (!j.is_object()) throw Error(std::string("env_vars: expected an object, got ") + util::jsonTypeName(j));
    for (const auto& [k, val] : j.items()) {
        // A value with no text form is stored as "", so its key is kept and Keys() still lists it.
        v[k] = util::valueText(val).value_or("");
    }
}

void to_json(Json& j, const EnvMap& v) {
    j = Json::object();
    for (const auto& [k, val] : v) rec::append_member(j, k, val);
}

void from_json(const Json& j, RawObject& v) {
    v.clear();
    if (j.is_null()) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    // Values are kept as JSON without conversion. A key whose value is null is stored too, so
    // Has() answers true for it and false only for an absent key.
    for (const auto& [k, val] : j.items()) v[k] = val;
}

void to_json(Json& j, const RawObject& v) {
    j = Json::object();
    for (const auto& [k, val] : v) rec::append_member(j, k, val);
}

// A quoted number reads by the rule of an unquoted one: its nearest double, zero below the
// smallest step, and one past the doubles refused as not fitting.
void from_json(const Json& j, FlexFloat& v) {
    // Null leaves the value untouched, so a default set beforehand survives; the empty text
    // further down sets 0 instead.
    if (j.is_null()) return;
    if (util::isNumberText(j)) {
        v.value = rec::read_number_text(j);
        return;
    }
    if (j.is_number()) {
        v.value = j.get<double>();
        return;
    }
    if (!j.is_string())
        throw rec::typeError("number", j);
    const auto& s = j.get_ref<const std::string&>();
    if (s.empty()) {
        v.value = 0;
        return;
    }
    // The number is written straight into v.value. The OutOfRange case has no break because
    // throwFloatRange does not come back; if it did, control would run on into the "not a number"
    // error.
    switch (util::readFloatText(s, v.value)) {
        case util::FloatText::Read: return;
        case util::FloatText::OutOfRange: rec::throwFloatRange(util::quote(rec::numberExcerpt(s)));
        case util::FloatText::NotANumber: throw Error("not a number: " + util::quote(s));
    }
}

void to_json(Json& j, const FlexFloat& v) { j = v.value; }

// Returns whether the answer held a list: a top-level array, or an object whose "data" is an
// array. An empty body, null, and an object without such a "data" give false, which lets the
// caller tell no list from an empty one.
bool readListAnswer(const std::string& body, const ListSink& sink, Page* page) {
    std::string_view t = util::trimSpace(body);
    if (t.empty()) return false;
    Json doc = parseJSONList(t, sink);
    // A bare list carries no counters, so page stays as the caller set it. The text is known not
    // to be empty here, which makes t[0] valid.
    if (t[0] == '[') return true;
    if (doc.is_null()) return false;
    if (!doc.is_object())
        throw rec::typeError("object", doc);
    auto meta = doc.find("meta");
    Page fromMeta;
    bool haveMeta = meta != doc.end() && !meta->is_null();
    // Read even when the caller wants no page, so a malformed "meta" fails the same way for every
    // caller.
    if (haveMeta) meta->get_to(fromMeta);
    if (page) {
        // "meta" wins as a whole, and top-level counters are then ignored. Without it the four are
        // read one by one, and a missing one leaves its field in page unchanged.
        if (haveMeta) {
            *page = fromMeta;
        } else {
            auto read = [&](const char* key, int64_t& field) {
                auto it = doc.find(key);
                // A number is read as every integer member reads it; other values are passed over.
                if (it == doc.end() || !util::isNumber(*it)) return;
                rec::as_member(key, [&] { rec::read_integer(*it, field); });
            };
            read("current_page", page->CurrentPage);
            read("last_page", page->LastPage);
            read("per_page", page->PerPage);
            read("total", page->Total);
        }
    }
    // Checked last, so {"data":null,"total":0} still fills page->Total and then returns false.
    auto data = doc.find("data");
    return data != doc.end() && data->is_array();
}

void rethrowDecode(const std::string& what) {
    try {
        // Rethrows the exception being handled to sort it by type, so this may be called only from
        // inside a catch block; with none active, the bare throw ends the program. The JSON
        // library's exceptions also derive from std::exception and must be caught first to get
        // their own wording. The cause stays nested in the new error.
        throw;
    } catch (const nlohmann::json::exception& e) {
        std::throw_with_nested(Error("decode " + what + ": " + rec::jsonMessage(e)));
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("decode " + what + ": " + e.what()));
    }
}

void requireMember(std::string_view value, const std::string& what, std::string_view member) {
    // For what "topic" and member "id" the message is "decode topic: the answer has no id".
    if (value.empty()) throw Error("decode " + what + ": the answer has no " + std::string(member));
}

std::map<std::string, std::string> decodeFileMap(const std::string& raw) {
    std::map<std::string, std::string> out;
    // Only the very first byte is looked at: a text that starts with a blank or "[" gives an empty
    // map without being parsed.
    if (raw.empty() || raw[0] != '{') return out;
    try {
        // Held in a named variable because items() refers into it; a temporary would be gone
        // before the loop ran.
        auto doc = parseJSON<Json>(raw);
        for (const auto& [k, v] : doc.items()) {
            // One value that is not a text fails the whole map. The error is thrown inside the
            // try, so the handler below puts "decode files: " in front of it.
            if (!v.is_string())
                throw Error(std::string("file ") + util::quote(k) + " is a " + util::jsonTypeName(v) + ", not a string");
            out[k] = v.get<std::string>();
        }
    } catch (const nlohmann::json::exception& e) {
        std::throw_with_nested(Error("decode files: " + rec::jsonMessage(e)));
    } catch (const std::exception& e) {
        std::throw_with_nested(Error(std::string("decode files: ") + e.what()));
    }
    return out;
}

std::string fileSHA256(const std::string& path) { return util::fileSHA256(path); }

}  // namespace zelk::api
