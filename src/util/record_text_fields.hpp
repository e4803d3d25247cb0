// The direct JSON writer of records (see util/record_text.hpp): the record's fields in declared
// order with their keys and omission rules, exactly as its JSON value would be written. Members
// of the plain kinds (texts, numbers, booleans, JSON values, and optional values, lists and maps
// of them) and records that have a direct writer of their own are written as they are; any other
// member is made into its JSON value and that is written. For .cpp files only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/record_text.hpp"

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

// Defines the direct writer declared with ZELK_RECORD_TEXT_DECLARE, after the record's
// ZELK_RECORD_DEFINE (its to_json must be the field list's, not a hand-written one).
#define ZELK_RECORD_TEXT_DEFINE(T)                                                           \
    [[gnu::noinline]] void write_json_text(::zelk::util::JSONTextWriter& w, const T& v) { \
        ::zelk::rec::write_text_fields(w, v);                                             \
    }
