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
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_fwd.hpp"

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

// The work for one member is compiled once per member type, not once per field: a record's
// reader and writer are then only a row of calls, which keeps files that define many records
// quick to build.
template <class M>
[[gnu::noinline]] void write_member(Json& j, const char* key, const M& v, unsigned opts) {
    if ((opts & OmitEmpty) && is_empty(v)) return;
    // Declared keys are unique, so append without the linear key search of operator[].
    j.template get_ref<Json::object_t&>().emplace_back(key, Json(v));
}

template <class M>
[[gnu::noinline]] void read_member(const Json& j, const char* key, M& dst) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    try {
        it->get_to(dst);
    } catch (const nlohmann::json::exception& e) {
        throw nlohmann::json::other_error::create(599, std::string("field ") + key + ": " + e.what(), nullptr);
    }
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

template <class T>
void write(Json& j, const T& v) {
    j = Json::object();
    std::apply([&](const auto&... f) { (write_field(j, v, f), ...); },
               zelk_record_fields(static_cast<const T*>(nullptr)));
}

template <class T>
void read(const Json& j, T& v) {
    if (!j.is_object()) {
        if (j.is_null()) return;
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + j.type_name(), &j);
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
        if (j.is_null()) o.reset();
        else o = j.template get<T>();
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
    [[maybe_unused]] void to_json(::zelk::Json& j, const T& v) { ::zelk::rec::write(j, v); } \
    [[maybe_unused]] void from_json(const ::zelk::Json& j, T& v) { ::zelk::rec::read(j, v); }

// Declares only the field list of a record whose reader or writer is written by hand; the
// hand-written to_json/from_json use ::zelk::rec::write / ::zelk::rec::read for the plain part.
#define ZELK_RECORD_FIELDS(T, ...)                                              \
    inline const auto& zelk_record_fields(const T*) {                          \
        using namespace ::zelk::rec;                                            \
        static const auto fields = std::make_tuple(__VA_ARGS__);                \
        return fields;                                                          \
    }
