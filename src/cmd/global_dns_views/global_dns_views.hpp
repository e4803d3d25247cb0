// Texts of the global DNS zone that the region commands share with `zelk global-dns`.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "api/errors.hpp"
#include "util/errors.hpp"

namespace zelk::api {
struct GlobalDNSGeoIP;
}

namespace zelk::cmd {

// "-" without a GeoIP record, else its status and its source in parentheses ("-" for a blank
// part): "ready (default)".
std::string geoipShort(const std::optional<api::GlobalDNSGeoIP>& g);

inline constexpr const char* kNoGlobalDNS = "this Zelk API has no global projects (global DNS)";

// Runs f; the not-supported error (a server without global DNS) becomes the plain kNoGlobalDNS
// error.
template <class F>
auto withGlobalDNS(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw Error(kNoGlobalDNS);
        throw;
    }
}

}  // namespace zelk::cmd
