// The view of one private connection that add and status print, and its variables as ls lists
// them.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/private_connections/private_connections.hpp"
#include "cmd/private_connections/private_connections.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

std::string pconnVariables(const api::PrivateConnection& pc) {
    return pc.EnvNames.empty() ? "-" : fmt::format("{}", fmt::join(pc.EnvNames, ", "));
}

void privateConnectionDetail(output::TableWriter& t, const api::PrivateConnection& pc) {
    t.KV("Name", pc.Name);
    t.KV("Environment", pc.EnvironmentName());
    t.KV("Host", pc.Host + ":" + std::to_string(pc.Port));
    t.KV("Routing key", pc.RoutingKey);
    t.KV("SSL mode", pc.SSLMode);
    t.KV("Secret", pc.SecretName);
    t.KV("Variables", pconnVariables(pc));
}

}  // namespace zelk::cmd
