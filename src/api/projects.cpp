#include "api/projects.hpp"

#include "api/json_text.hpp"

namespace zelk::api {

namespace {

// Safety limit on pages, in case a server keeps announcing more pages than it has.
constexpr int64_t kMaxPages = 1000;

std::string projectPath(const std::string& id) { return "/projects/" + segment(id); }

// One page of the project list; returns the page information it announced.
Page readProjectPage(const Client& c, std::stop_token ctx, int64_t page,
                     std::vector<Project>& out) {
    Request r{.Method = "GET", .Path = "/projects"};
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    Json doc;
    c.do_(ctx, r, &doc);
    Page info;
    try {
        if (!doc.is_object()) {
            if (doc.is_null()) return info;
            throw nlohmann::json::type_error::create(
                302, std::string("type must be object, but is ") + doc.type_name(), &doc);
        }
        if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) {
            auto items = d->get<std::vector<Project>>();
            out.insert(out.end(), std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.end()));
        }
        if (auto m = doc.find("meta"); m != doc.end() && m->is_object()) m->get_to(info);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("decode GET /projects: " + jsonErrorText(e)));
    }
    return info;
}

}  // namespace

std::vector<Project> ListProjects(const Client& c, std::stop_token ctx) {
    std::vector<Project> out;
    for (int64_t page = 1; page <= kMaxPages; page++) {
        std::vector<Project> items;
        Page info = readProjectPage(c, ctx, page, items);
        // A server that ignores the page parameter answers with its first page again.
        if (page > 1 && info.CurrentPage > 0 && info.CurrentPage != page) break;
        out.insert(out.end(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
        if (items.empty() || info.LastPage <= page) break;
    }
    return out;
}

Project GetProject(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = projectPath(id)}, &body);
    return decodeData<Project>(body, "project");
}

Project CreateProject(const Client& c, std::stop_token ctx, const CreateProjectInput& in) {
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/projects", .Body = Json(in)}, &body);
    return decodeData<Project>(body, "project");
}

Project UpdateProject(const Client& c, std::stop_token ctx, const std::string& id,
                      const UpdateProjectInput& in) {
    std::string body;
    c.do_(ctx, {.Method = "PUT", .Path = projectPath(id), .Body = Json(in)}, &body);
    return decodeData<Project>(body, "project");
}

void DeleteProject(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = projectPath(id)});
}

}  // namespace zelk::api
