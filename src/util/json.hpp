// The JSON value type of the program and the one way records declare their fields.
//
// A record lists its fields once; that list drives both reading API answers (unknown keys
// ignored, absent or null keys leave the member as it is) and writing JSON (declared order,
// declared keys, omit-when-empty). The header declares the converters and one .cpp of the
// record's family defines them, so the field list is compiled once:
//
//   // ref.hpp (includes util/json_fwd.hpp)
//   struct Ref { std::string id; std::string name; };
//   ZELK_RECORD_DECLARE(Ref)
//
//   // ref_types.cpp (includes util/json.hpp)
//   ZELK_RECORD_DEFINE(Ref, F("id", &Ref::id), F("name", &Ref::name, OmitEmpty))
//
// ZELK_RECORD_DEFINE alone also serves a record private to one .cpp. ZELK_RECORD defines the
// converters inline; it still works in headers but compiles them in every file that includes
// the header, so prefer the pair above.
//
// Embed(&T::base) puts a nested record's members at the top level of the same object.
//
// A record printed in long lists also has a direct JSON writer, made from the same field list
// (see util/record_text.hpp): ZELK_RECORD_TEXT_DECLARE and ZELK_RECORD_TEXT_DEFINE in place of
// the pair above.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_fwd.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"

namespace zelk::rec {

enum : unsigned { None = 0, OmitEmpty = 1 };

template <class C, class M>
struct Field {
    const char* key;
    M C::*member;
    unsigned opts;
};

template <class C, class M>
struct Embedded {
    M C::*member;
};

template <class C, class M>
constexpr Field<C, M> F(const char* key, M C::*member, unsigned opts = None) {
    return {key, member, opts};
}

template <class C, class M>
constexpr Embedded<C, M> Embed(M C::*member) {
    return {member};
}

// Go's notion of an empty value for omit-when-empty.
template <class T>
bool is_empty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return !v;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return v == T{};
    } else if constexpr (requires { v.has_value(); }) {
        return !v.has_value();
    } else if constexpr (requires { v.empty(); }) {
        return v.empty();
    } else {
        return false;  // records are never omitted
    }
}

// Records and enums convert through functions found next to their type; lists of them are
// read and written by the loops below, which compile to far less code for each element type
// than the JSON library's generic ones.
template <class T>
concept Converted = requires(const Json& cj, Json& j, T& t, const T& ct) {
    from_json(cj, t);
    to_json(j, ct);
};

// Calls the converter found next to T (from inside a class, where a member named from_json
// would hide it).
template <Converted T>
void read_converted(const Json& j, T& t) {
    from_json(j, t);
}

// The message of a JSON library error without its "[json.exception.x.y] " prefix.
std::string jsonMessage(const std::exception& e);

// An answer that does not fit the record read from it: a member of another type, a field's
// error named by its key. It counts as the JSON library's error, and its text is the message
// alone, without the library's "[json.exception...]" prefix (an error that is shown unwrapped
// reads as the others do).
class ReadError : public nlohmann::json::exception {
public:
    ReadError(int id, const std::string& message) : exception(id, message.c_str()) {}
};

// "type must be KIND, but is TYPE" for a value of the wrong type.
inline ReadError typeError(const char* kind, const Json& j) {
    return ReadError(302, std::string("type must be ") + kind + ", but is " + util::jsonTypeName(j));
}

// A number that does not fit the integer member it is read into. The library would convert
// it anyway (undefined past the type's range, in practice the lowest value), and a wrapped
// count would then be taken for the server's. The text names the member by its key path.
class NumberRangeError : public nlohmann::json::exception {
public:
    NumberRangeError(std::string path, std::string detail)
        : exception(406, (path.empty() ? detail : "field " + path + ": " + detail).c_str()),
          path_(std::move(path)),
          detail_(std::move(detail)) {}
    const std::string& path() const { return path_; }
    const std::string& detail() const { return detail_; }

private:
    std::string path_, detail_;
};

template <class I>
concept Integer = std::is_integral_v<I> && !std::is_same_v<I, bool>;

// A number as an error about its value quotes it: an integer in decimal, a double in its
// shortest general text ("1e+30"), a number kept as its text as it was written (its first
// characters, as numberExcerpt shows them). A double holds its text's value exactly (else the
// reader keeps the text), so every form quotes the value that was sent.
std::string numberText(const Json& j);

// Whether the JSON number j fits the integer type I, a fraction dropped toward zero: the exact
// value its text spells is judged. An integer fits when I holds it; a double holds the value of
// the text it was read from exactly (the reader keeps any other number as its text), and fits
// when its integer part does (from 2^53 on, where a double made for a kept text may round it,
// only strictly inside I's range); a number kept as its text fits when the value it spells,
// toward zero, does. A value that is no number "fits": the library's type error follows.
template <Integer I>
bool fitsInteger(const Json& j) {
    using L = std::numeric_limits<I>;
    if (util::isNumberText(j)) {
        util::Int128 v = 0;
        return util::readIntegerText(util::numberTextOf(j), L::digits + L::is_signed, L::is_signed, v) ==
               util::IntegerText::Read;
    }
    if (j.is_number_unsigned())
        return j.template get_ref<const Json::number_unsigned_t&>() <= static_cast<uint64_t>(L::max());
    if (j.is_number_integer()) {
        const auto v = j.template get_ref<const Json::number_integer_t&>();
        return L::is_signed ? v >= static_cast<int64_t>(L::min()) && v <= static_cast<int64_t>(L::max())
                             : v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(L::max());
    }
    if (j.is_number_float()) {
        const double d = j.template get_ref<const Json::number_float_t&>();
        if (std::fabs(d) < 9007199254740992.0) {
            const double t = std::trunc(d);
            return t >= static_cast<double>(L::min()) && t <= static_cast<double>(L::max());
        }
        const double bound = std::ldexp(1.0, L::digits);  // one past the largest value, exact as a double
        return d < bound && (L::is_signed ? d > -bound : d >= 0.0);
    }
    return true;
}

// Reads a JSON number into an integer, which must hold it (fitsInteger): a fraction is dropped
// toward zero (a count sent as 3.0 is 3), and a number beyond the type's range is a
// NumberRangeError that quotes it (numberText). Other values are left to the library (and its
// type errors).
template <Integer I>
NumberRangeError rangeError(const std::string& shown) {
    using L = std::numeric_limits<I>;
    return NumberRangeError("", shown + " does not fit " + (L::is_signed ? "a " : "an unsigned ") +
                                    std::to_string(L::digits + L::is_signed) + "-bit integer");
}

// A number sent as text, as an error shows it: its first characters, as the reader's errors
// quote a long token.
std::string numberExcerpt(std::string_view text);

template <Integer I>
void read_integer(const Json& j, I& dst) {
    if (util::isNumberText(j)) {
        if (util::readIntegerText(util::numberTextOf(j), dst) != util::IntegerText::Read)
            throw rangeError<I>(numberText(j));
        return;
    }
    if (!fitsInteger<I>(j)) throw rangeError<I>(numberText(j));
    j.get_to(dst);
}

template <class M>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// A member of a kind of its own (a record, a JSON value) reads the value as it is; any other
// (a double, a text, a list) reads a number kept as its text as its nearest double, as the
// library knows no such number.

template <class M>
void read_value(const Json& j, M& dst) {
    // An optional value is read by its serializer, which reads what it holds by these rules.
    if constexpr (!Converted<M> && !std::is_same_v<M, Json> && !is_optional<M>) {
        if (util::isNumberText(j)) [[unlikely]] {
            util::plainNumber(j).get_to(dst);
            return;
        }
    }
    j.get_to(dst);
}

template <Integer I>
void read_value(const Json& j, I& dst) {
    read_integer(j, dst);
}


template <Integer I>
void read_value(const Json& j, std::map<std::string, I>& dst) {
    if (!j.is_object())
        throw typeError("object", j);
    std::map<std::string, I> out;
    for (const auto& [k, v] : j.items()) {
        try {
            read_integer(v, out[k]);
        } catch (const NumberRangeError& e) {
            throw NumberRangeError(k, e.detail());
        }
    }
    dst = std::move(out);
}

template <class T>
    requires Converted<T> || Integer<T>
void read_value(const Json& j, std::vector<T>& dst) {
    if (!j.is_array())
        throw typeError("array", j);
    std::vector<T> out(j.size());
    std::size_t i = 0;
    for (const auto& e : j) {
        if constexpr (Integer<T>) read_integer(e, out[i++]);
        else from_json(e, out[i++]);
    }
    dst = std::move(out);
}

// Appends a member to an object whose keys are known to be unique (a record's declared keys, a
// map's keys): operator[] would look each key up first, which makes a large object quadratic
// to build.
template <class K, class V>
void append_member(Json& j, K&& key, V&& value) {
    j.template get_ref<Json::object_t&>().emplace_back(std::forward<K>(key), Json(std::forward<V>(value)));
}

template <class M>
Json to_value(const M& v) {
    return Json(v);
}

template <Converted T>
Json to_value(const std::vector<T>& v) {
    Json out(Json::value_t::array);
    auto& items = out.template get_ref<Json::array_t&>();
    items.reserve(v.size());
    for (const auto& x : v) to_json(items.emplace_back(), x);
    return out;
}

// The work for one member is compiled once per member type, not once per field: a record's
// reader and writer are then only a row of calls, which keeps files that define many records
// quick to build.
template <class M>
[[gnu::noinline]] void write_member(Json& j, const char* key, const M& v, unsigned opts) {
    if ((opts & OmitEmpty) && is_empty(v)) return;
    append_member(j, key, to_value(v));
}

// Runs `read`, which reads (a part of) the value of the member `key`, and names the member in
// its error: "field KEY: …", or KEY in front of the path of a number out of range.
template <class F>
void as_member(const char* key, F&& read) {
    try {
        read();
    } catch (const NumberRangeError& e) {
        throw NumberRangeError(e.path().empty() ? std::string(key) : key + ("." + e.path()), e.detail());
    } catch (const nlohmann::json::exception& e) {
        throw ReadError(599, std::string("field ") + key + ": " + jsonMessage(e));
    }
}

template <class M>
[[gnu::noinline]] void read_member(const Json& j, const char* key, M& dst) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    as_member(key, [&] { read_value(*it, dst); });
}

template <class C, class M>
void write_field(Json& j, const C& obj, const Field<C, M>& f) {
    write_member(j, f.key, obj.*(f.member), f.opts);
}

template <class C, class M>
void write_field(Json& j, const C& obj, const Embedded<C, M>& f) {
    Json inner = obj.*(f.member);
    if (inner.is_object())
        for (auto& [k, v] : inner.items()) j[k] = v;
}

template <class C, class M>
void read_field(const Json& j, C& obj, const Field<C, M>& f) {
    read_member(j, f.key, obj.*(f.member));
}

template <class C, class M>
void read_field(const Json& j, C& obj, const Embedded<C, M>& f) {
    j.get_to(obj.*(f.member));
}

// The keys a record reads, in declared order, an embedded record's own among them: what a
// reader must build of an object when it passes over every other member.
template <class T>
void add_keys(std::vector<std::string>& out);
template <class C, class M>
void add_key(std::vector<std::string>& out, const Field<C, M>& f) {
    out.emplace_back(f.key);
}
template <class C, class M>
void add_key(std::vector<std::string>& out, const Embedded<C, M>&) {
    add_keys<M>(out);
}
template <class T>
void add_keys(std::vector<std::string>& out) {
    std::apply([&](const auto&... f) { (add_key(out, f), ...); }, zelk_record_fields(static_cast<const T*>(nullptr)));
}
template <class T>
std::vector<std::string> keys() {
    std::vector<std::string> out;
    add_keys<T>(out);
    return out;
}

template <class T>
void write(Json& j, const T& v) {
    j = Json::object();
    // Room for every field at once: members that move as the object grows are copied, keys and all.
    j.template get_ref<Json::object_t&>().reserve(
        std::tuple_size_v<std::remove_cvref_t<decltype(zelk_record_fields(static_cast<const T*>(nullptr)))>>);
    std::apply([&](const auto&... f) { (write_field(j, v, f), ...); },
               zelk_record_fields(static_cast<const T*>(nullptr)));
}

template <class T>
void read(const Json& j, T& v) {
    if (!j.is_object()) {
        if (j.is_null()) return;
        throw typeError("object", j);
    }
    std::apply([&](const auto&... f) { (read_field(j, v, f), ...); },
               zelk_record_fields(static_cast<const T*>(nullptr)));
}

}  // namespace zelk::rec

// std::optional support for nlohmann (null <-> nullopt).
namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
    template <class BasicJson>
    static void to_json(BasicJson& j, const std::optional<T>& o) {
        if (o) j = *o;
        else j = nullptr;
    }
    template <class BasicJson>
    static void from_json(const BasicJson& j, std::optional<T>& o) {
        if (j.is_null()) {
            o.reset();
        } else if constexpr (::zelk::rec::Converted<T>) {
            // Read in place: no temporary record to move and destroy.
            o.emplace();
            ::zelk::rec::read_converted(j, *o);
        } else if constexpr (std::is_same_v<BasicJson, ::zelk::Json>) {
            // Through the record reader, which checks integers against their range.
            T v{};
            ::zelk::rec::read_value(j, v);
            o = std::move(v);
        } else {
            o = j.template get<T>();
        }
    }
};
}  // namespace nlohmann

#define ZELK_RECORD(T, ...)                                                     \
    inline const auto& zelk_record_fields(const T*) {                          \
        using namespace ::zelk::rec;                                            \
        static const auto fields = std::make_tuple(__VA_ARGS__);                \
        return fields;                                                          \
    }                                                                           \
    inline void to_json(::zelk::Json& j, const T& v) { ::zelk::rec::write(j, v); } \
    inline void from_json(const ::zelk::Json& j, T& v) { ::zelk::rec::read(j, v); }

// Defines the field list and the converters declared with ZELK_RECORD_DECLARE, out of line;
// in a .cpp of its own, a record needs no declaration first.
#define ZELK_RECORD_DEFINE(T, ...)                                                     \
    ZELK_RECORD_FIELDS(T, __VA_ARGS__)                                                 \
    [[maybe_unused, gnu::noinline]] void to_json(::zelk::Json& j, const T& v) { ::zelk::rec::write(j, v); } \
    [[maybe_unused, gnu::noinline]] void from_json(const ::zelk::Json& j, T& v) { ::zelk::rec::read(j, v); }

// Declares only the field list of a record whose reader or writer is written by hand; the
// hand-written to_json/from_json use ::zelk::rec::write / ::zelk::rec::read for the plain part.
#define ZELK_RECORD_FIELDS(T, ...)                                              \
    inline const auto& zelk_record_fields(const T*) {                          \
        using namespace ::zelk::rec;                                            \
        static const auto fields = std::make_tuple(__VA_ARGS__);                \
        return fields;                                                          \
    }

// The direct JSON writer of records (util/record_text.hpp): the record's fields in declared
// order with their keys and omission rules, exactly as its JSON value would be written. Members
// of the plain kinds (texts, numbers, booleans, JSON values, and optional values, lists and maps
// of them) and records that have a direct writer of their own are written as they are; any other
// member is made into its JSON value and that is written.
namespace zelk::rec {

template <class T>
struct text_kind {
    static constexpr bool optional = false, list = false, map = false;
};
template <class U>
struct text_kind<std::optional<U>> {
    static constexpr bool optional = true, list = false, map = false;
};
template <class U, class A>
struct text_kind<std::vector<U, A>> {
    static constexpr bool optional = false, list = !std::is_same_v<U, bool>, map = false;
};
template <class U, class C, class A>
struct text_kind<std::map<std::string, U, C, A>> {
    static constexpr bool optional = false, list = false, map = true;
};

template <class T>
concept HasTextWriter = requires(util::JSONTextWriter& w, const T& v) { write_json_text(w, v); };

template <class T>
void write_text_value(util::JSONTextWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (Integer<T> && std::is_signed_v<T>) {
        w.number(static_cast<int64_t>(v));
    } else if constexpr (Integer<T>) {
        w.number(static_cast<uint64_t>(v));
    } else if constexpr (std::is_same_v<T, double>) {
        w.number(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        w.value(v);
    } else if constexpr (text_kind<T>::optional) {
        if (v) write_text_value(w, *v);
        else w.null();
    } else if constexpr (text_kind<T>::list) {
        w.beginArray();
        for (const auto& x : v) write_text_value(w, x);
        w.endArray();
    } else if constexpr (text_kind<T>::map) {
        w.beginObject();
        for (const auto& [k, x] : v) {
            w.key(k);
            write_text_value(w, x);
        }
        w.endObject();
    } else if constexpr (HasTextWriter<T>) {
        write_json_text(w, v);
    } else {
        w.value(Json(v));
    }
}

template <class C, class M>
void write_text_field(util::JSONTextWriter& w, const C& obj, const Field<C, M>& f) {
    const M& v = obj.*(f.member);
    if ((f.opts & OmitEmpty) && is_empty(v)) return;
    w.key(f.key);
    write_text_value(w, v);
}

// An embedded record's members may replace others of the same key: such a record is written
// through its JSON value.
template <class C, class M>
void write_text_field(util::JSONTextWriter&, const C&, const Embedded<C, M>&) = delete;

template <class T>
void write_text_fields(util::JSONTextWriter& w, const T& v) {
    w.beginObject();
    std::apply([&](const auto&... f) { (write_text_field(w, v, f), ...); },
               zelk_record_fields(static_cast<const T*>(nullptr)));
    w.endObject();
}

}  // namespace zelk::rec

// Defines the field list, the converters and the direct writer declared with
// ZELK_RECORD_TEXT_DECLARE, all from the one field list.
#define ZELK_RECORD_TEXT_DEFINE(T, ...)                                                    \
    ZELK_RECORD_DEFINE(T, __VA_ARGS__)                                                     \
    [[gnu::noinline]] void write_json_text(::zelk::util::JSONTextWriter& w, const T& v) { \
        ::zelk::rec::write_text_fields(w, v);                                             \
    }
