// Saving a file that appears whole or not at all, for documents streamed from the network.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace zelk::util {

// `write` fills a new file beside the target, which is renamed over the target only when
// `write` returned and the file closed cleanly. When anything throws, the temporary file is
// removed and an earlier target stays as it was. A target that is a device or a pipe is
// written in place; a link is followed to its file. A new file gets `mode` (before the umask);
// an existing one keeps its mode when `keepMode` is set, else it gets `mode` too.
void writeFileReplacing(const std::string& target, unsigned mode, bool keepMode,
                        const std::function<void(std::ostream&)>& write);

}  // namespace zelk::util
