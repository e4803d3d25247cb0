// Values from a runtime catalog, a runtime manifest, the project file or the environment that
// go in a positional place of docker's command line (an image, a build context): each is
// checked by the one rule of its kind before docker starts, so none is read as an option or
// as another kind of source.
#pragma once

#include <string>

namespace zelk::dev {

// An image reference as docker reads one: [host[:port]/]path[:tag][@digest], the path's
// components in lower case, nothing before it (so no leading "-"). Otherwise the error
// `<what> "<image>" from <from> is not an image reference`.
void checkImageReference(const std::string& what, const std::string& image, const std::string& from);

// A git repository a build starts from: an http, https, git or ssh address, or git@host:path,
// with no blank or control character; its reference (after "#") no option either. Otherwise
// the error `<what> "<url>" from <from> is not a git address docker builds from`.
void checkGitContext(const std::string& what, const std::string& url, const std::string& from);

}  // namespace zelk::dev
