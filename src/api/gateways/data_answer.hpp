// For the .cpp files of the gateway family only: sending one request and reading the `data`
// member of its answer. It brings in the JSON library.
#pragma once

#include <string>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/gateways/gateways.hpp"

namespace zelk::api::gateway_detail {

template <class T>
struct DataAnswer {
    T Data{};
};

template <class T>
void from_json(const Json& j, DataAnswer<T>& v) {
    if (!j.is_object()) {
        if (j.is_null()) return;
        throw rec::typeError("object", j);
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) rec::read_value(*it, v.Data);
}

// Sends r; errors go through unsupported when `wrap` is set.
inline std::string send(const Client& c, std::stop_token ctx, const Request& r, bool wrap) {
    std::string body;
    try {
        c.do_(ctx, r, &body);
    } catch (const std::exception&) {
        if (wrap) unsupported();
        throw;
    }
    return body;
}

// Sends r and reads the `data` member of the answer: empty for a blank answer or one without
// `data`; a decoding failure reads "decode METHOD PATH: …".
template <class T>
T sendData(const Client& c, std::stop_token ctx, const Request& r, bool wrap) {
    return decodeObject<DataAnswer<T>>(send(c, ctx, r, wrap), r.Method + " " + r.Path).Data;
}

}  // namespace zelk::api::gateway_detail
