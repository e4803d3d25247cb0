// Where the version of a deploy comes from: a saved version (--version), the latest version of
// a container project, or a new version made from the uploaded function files or script.
#pragma once

#include <stop_token>
#include <string>

namespace zelk::api {
class Client;
struct Project;
struct Version;
}  // namespace zelk::api
namespace zelk::projectfile {
class File;
}

namespace zelk::cmd {

struct App;

// The version to deploy. With versionRef that saved version, without any upload; otherwise
// by the project's type (caas: the latest version; faas: the collected files; xaas: the
// script). `file` may be null; message goes with an upload.
api::Version deployVersion(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                           const projectfile::File* file, const std::string& versionRef,
                           const std::string& message);

// The name of the project's main code file, from the project's configuration or, when that
// names neither handler nor file, from the project file.
std::string mainFileOf(const api::Project& p, const projectfile::File* file);

// "ready" for a built version, else "build <status>".
std::string buildLabel(const api::Version& v);

}  // namespace zelk::cmd
