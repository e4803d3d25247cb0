// Texts of the global DNS zone shared by the region commands and `zelk global-dns`.
#include "cmd/global_dns_views/global_dns_views.hpp"

#include "api/global/global_dns.hpp"
#include "output/cells.hpp"

namespace zelk::cmd {

std::string geoipShort(const std::optional<api::GlobalDNSGeoIP>& g) {
    if (!g) return "-";
    return output::Dash(g->Status) + " (" + output::Dash(g->Source) + ")";
}

}  // namespace zelk::cmd
