// Turning a project or region reference (an id or a name) into its record, and the two
// region requests the lookups use.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"

namespace zelk::api {

// 26 characters of the Crockford base-32 alphabet, in either letter case.
bool LooksLikeULID(std::string_view s);

// Simple Unicode case folding of two texts compared as equal.
bool EqualFold(std::string_view a, std::string_view b);

// By id (fetched directly when it looks like one; a 404 falls back to the list), else the
// first project whose name, slug or id is the reference, else whose name matches ignoring
// case. Throws "no project given" or a NotFoundError of kind "project".
Project FindProject(const Client& c, std::stop_token ctx, const std::string& ref);

// GET /knative-regions: the regions in the server's order.
std::vector<Region> ListRegions(const Client& c, std::stop_token ctx);

// GET /knative-regions/{id}.
Region GetRegion(const Client& c, std::stop_token ctx, const std::string& id);

// Lists the regions once and picks the reference from them.
Region FindRegion(const Client& c, std::stop_token ctx, const std::string& ref);

// The region an id or name names; with an empty reference the one active region. Sends
// nothing, so several references can be picked from one list.
Region PickRegion(const std::vector<Region>& regions, const std::string& ref);

}  // namespace zelk::api
