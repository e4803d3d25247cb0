// Cell texts the mcp tables share.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/mcp/mcp.hpp"

namespace zelk::cmd {

std::string mcpJoinedOr(const std::vector<std::string>& items, const char* none) {
    return items.empty() ? none : fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace zelk::cmd
