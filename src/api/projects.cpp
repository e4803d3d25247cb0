#include "api/projects.hpp"

#include "api/answer_reader.hpp"
#include "api/json_text.hpp"
#include "api/list_room.hpp"

namespace zelk::api {

namespace {

// Safety limit on pages, in case a server keeps announcing more pages than it has.
constexpr int64_t kMaxPages = 1000;

std::string projectPath(const std::string& id) { return "/projects/" + segment(id); }

// One page of the project list; returns the page information it announced. The projects
// become records as they are read, so a long page is never held whole as JSON.
Page readProjectPage(const Client& c, std::stop_token ctx, int64_t page,
                     std::vector<Project>& out) {
    Request r{.Method = "GET", .Path = "/projects"};
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    std::string body;
    c.do_(ctx, r, &body);
    Page info;
    if (body.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return info;
    std::vector<Project> items;
    reserveList(items, body);
    std::exception_ptr bad;
    ListSink sink{[&] { items.clear(); },
                  [&](Json&& e) {
                      if (bad) return;
                      try {
                          e.get_to(items.emplace_back());  // in place: a record is large
                      } catch (...) {
                          bad = std::current_exception();
                      }
                  }};
    Json doc;
    try {
        doc = parseAnswerList(body, sink);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("decode GET /projects: " + jsonErrorText(e)));
    }
    try {
        if (!doc.is_object()) {
            if (doc.is_null()) return info;
            throw nlohmann::json::type_error::create(
                302, std::string("type must be object, but is ") + doc.type_name(), &doc);
        }
        if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) {
            if (!d->is_array()) d->get<std::vector<Project>>();  // fails as a list of the wrong type
            if (bad) std::rethrow_exception(bad);
            out = std::move(items);  // the caller passes an empty page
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
        bool last = items.empty() || info.LastPage <= page;
        // The first page becomes the list as it is: records are large, a second copy is not.
        if (out.empty()) out = std::move(items);
        else out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        if (last) break;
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
