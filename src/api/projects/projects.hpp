// The project operations of the API client: list (every page), read, create, change, delete.
//
//   api::Project p = api::GetProject(client, ctx, id);
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"

namespace zelk::api {

// Receives the projects of a listing as they are read (see EachProject).
struct ProjectSink {
    std::function<void()> restart;               // drop the projects handed out so far
    std::function<void(Project&&)> item;
};

// GET /projects, following the pages of a paged answer, each project going to `sink` as soon
// as it is read, and the answer's text let go once read. The answer must be an object with a
// `data` list; a bare list fails as a decoding error of the request. The pages together are
// held to the client's limit for an answer held in memory (Client::BodyLimit): past it the
// list fails with "read GET /projects: the pages of the project list together are larger than
// …"; a list that goes on past 1000 pages fails with "read GET /projects: the project list runs
// past 1000 pages, the most this client reads". The first answer is handed out while it is
// read; `restart` is called when its list starts again (a repeated key) or when it turns out to
// hold no list. A later page is read whole first, since only its end shows whether the server
// ignored the page asked for. An error of `sink` passes as it is.
void EachProject(const Client& c, std::stop_token ctx, const ProjectSink& sink);

// Receives the pages of the project list as they are read (see EachProjectPage).
struct ProjectPageSink {
    std::function<void()> restart;               // the page's list starts (again): drop its projects
    std::function<void(Project&&)> item;         // the page's next project
    std::function<bool()> keep;                  // the page is whole and belongs to the list;
                                                 // false: no further page is wanted
};

// The project list page by page, each project handed to `sink` as soon as it is read, so no
// page is held as records. A page that repeats the first (a server that ignores the page asked
// for) ends the list without `keep`. Every answer is read to its end, so a malformed one still
// fails as EachProject fails; an error of `sink` passes as it is.
void EachProjectPage(const Client& c, std::stop_token ctx, const ProjectPageSink& sink);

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
