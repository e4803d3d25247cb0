// Files only their owner may read: created with mode 0600 (on Windows with an access list
// that grants the owner alone), for downloaded credentials such as kubeconfigs.
#pragma once

#include <string>
#include <string_view>

namespace zelk::platform {

// Writes data to path with owner-only access. A missing file is created exclusively; an
// existing one is truncated and its access narrowed when `replace` is set, and otherwise left
// untouched, which returns false. Throws util::PathError for any other failure (a partly
// written file stays).
bool writePrivateFile(const std::string& path, std::string_view data, bool replace);

}  // namespace zelk::platform
