/*
 * Turns one patch into four table cells, age, deadline, CVEs and reason, in an order that must
 * match the headers callers print.
 */
#include "cmd/runtime_patches/patch_cells.hpp"

#include "api/runtimes/runtime_patches.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "output/cells.hpp"

namespace zelk::cmd {

std::vector<std::string> patchCells(const api::RuntimePatch& p, size_t reasonWidth) {
    return {gitAge(p.PublishedAt), output::Dash(patchTime(p.DeadlineAt)), joinOrDash(p.CVEs),
            output::Truncate(output::Dash(p.Reason), reasonWidth)};
}

}  // namespace zelk::cmd
