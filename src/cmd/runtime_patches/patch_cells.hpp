// The cells a runtime patch shows in the patch tables of `zelk projects patches` and
// `zelk runtimes patches`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zelk::api {
struct RuntimePatch;
}

namespace zelk::cmd {

// The cells from PUBLISHED to REASON, the reason cut to reasonWidth.
std::vector<std::string> patchCells(const api::RuntimePatch& p, size_t reasonWidth);

}  // namespace zelk::cmd
