// The project operations of the API client: list (every page), read, create, change, delete.
//
//   api::Project p = api::GetProject(client, ctx, id);
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"

namespace zelk::api {

// GET /projects, following the pages of a paged answer. The answer must be an object with a
// `data` list; a bare list fails as a decoding error of the request.
std::vector<Project> ListProjects(const Client& c, std::stop_token ctx);

// GET /projects/{id}.
Project GetProject(const Client& c, std::stop_token ctx, const std::string& id);

// POST /projects.
Project CreateProject(const Client& c, std::stop_token ctx, const CreateProjectInput& in);

// PUT /projects/{id}.
Project UpdateProject(const Client& c, std::stop_token ctx, const std::string& id,
                      const UpdateProjectInput& in);

// DELETE /projects/{id}; the answer is not read.
void DeleteProject(const Client& c, std::stop_token ctx, const std::string& id);

}  // namespace zelk::api
