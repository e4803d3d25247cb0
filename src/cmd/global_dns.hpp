// Texts of the global DNS zone that the region commands share with `zelk global-dns`.
#pragma once

#include <optional>
#include <string>

namespace zelk::api {
struct GlobalDNSGeoIP;
}

namespace zelk::cmd {

// "-" without a GeoIP record, else its status and its source in parentheses ("-" for a blank
// part): "ready (default)".
std::string geoipShort(const std::optional<api::GlobalDNSGeoIP>& g);

}  // namespace zelk::cmd
