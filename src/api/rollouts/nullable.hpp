// Nullable: a value or an explicit null. Request records hold it behind std::optional, which
// gives three states: absent (key left out, the server keeps its value), null (key sent as
// null, the server switches the setting off) and a value.
#pragma once

#include <utility>

namespace zelk::api {

template <class T>
struct Nullable {
    T Value{};
    bool Null = false;

    static Nullable Of(T v) { return Nullable{std::move(v), false}; }
    static Nullable MakeNull() { return Nullable{T{}, true}; }

    bool operator==(const Nullable&) const = default;
};

template <class BasicJson, class T>
void to_json(BasicJson& j, const Nullable<T>& n) {
    if (n.Null) j = nullptr;
    else j = n.Value;
}

// A JSON null sets Null and resets Value; anything else must read as T (the reader's error
// otherwise).
template <class BasicJson, class T>
void from_json(const BasicJson& j, Nullable<T>& n) {
    if (j.is_null()) {
        n.Null = true;
        n.Value = T{};
        return;
    }
    n.Null = false;
    n.Value = j.template get<T>();
}

}  // namespace zelk::api
