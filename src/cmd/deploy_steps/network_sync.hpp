// Brings a project's network access in line with the `network` section of its project file:
// the access mode with its allow list, and the complete set of allowed callers.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace zelk::api {
class Client;
struct Project;
}  // namespace zelk::api
namespace zelk::projectfile {
class File;
}

namespace zelk::cmd {

struct App;

// Without a file or without its `network` section nothing is sent. Otherwise reads the
// settings, changes the access mode when it differs, adds the callers the file lists and the
// server lacks, then removes the server's callers the file does not list (only when the file
// has a `callers` list). Bare caller names get "." and the organisation appended; callers are
// compared without regard to case, and a caller the server stored for an entry of the file is
// never removed again. The first
// failing request ends it with that request's error; changes made so far stay made.
void syncNetwork(std::stop_token ctx, App& app, const api::Client& client,
                 const api::Project& project, const projectfile::File* file);

// Same length and, each sorted, equal element by element (duplicates count).
bool sameSet(std::vector<std::string> a, std::vector<std::string> b);

}  // namespace zelk::cmd
