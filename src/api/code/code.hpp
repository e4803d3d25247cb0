// Client operations on a project's code: uploading a function's files or a script as a new
// version, and reading the code of a version (or of the project's default) back.
#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "api/code/code_types.hpp"
#include "api/projects/projects_types.hpp"

namespace zelk::api {

class Client;

// The files of a version and whether they are the project's default code.
struct FilesResult {
    std::map<std::string, std::string> Files;
    bool IsDefault = false;
};

// The script of a version and whether it is the project's default code.
struct CodeResult {
    std::string Code;
    bool IsDefault = false;
};

// POST /projects/{project}/files; an empty message is left out. Returns the new version.
Version SaveFiles(const Client& c, std::stop_token ctx, const std::string& project,
                  const std::vector<File>& files, const std::string& message);
// POST /projects/{project}/code; an empty message is left out. Returns the new version.
Version SaveCode(const Client& c, std::stop_token ctx, const std::string& project,
                 const std::string& code, const std::string& message);

// GET /projects/{project}/files; an empty version id asks for the default code.
FilesResult GetFiles(const Client& c, std::stop_token ctx, const std::string& project,
                     const std::string& versionID);
// GET /projects/{project}/code; an empty version id asks for the default code.
CodeResult GetCode(const Client& c, std::stop_token ctx, const std::string& project,
                   const std::string& versionID);

}  // namespace zelk::api
