#include "api/projects/projects.hpp"

#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "api/list_room.hpp"
#include "platform/memory.hpp"
#include "api/decode.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// Safety limit on pages, in case a server keeps announcing more pages than it has.
constexpr int64_t kMaxPages = 1000;

// The project list of one answer, as decodeList reads it but with readRecord for the elements.
std::vector<Project> decodeProjects(const std::string& body, Page* page) {
    std::vector<Project> items;
    try {
        reserveList(items, body);
        // A long list fills megabytes at once: fewer, larger pages make that cheaper.
        platform::preferLargePages(items.data(), items.capacity() * sizeof(Project));
        std::exception_ptr bad;
        ListSink sink{[&] { items.clear(); },
                      [&](Json&& e) {
                          if (bad) return;
                          try {
                              readProject(std::move(e), items.emplace_back());
                          } catch (...) {
                              bad = std::current_exception();
                          }
                      }};
        if (!readListAnswer(body, sink, page)) return {};
        if (bad) std::rethrow_exception(bad);
    } catch (const std::exception&) {
        rethrowDecode("GET /projects");
    }
    return items;
}

// One page of the project list; returns the page information it announced. The list comes
// inside an object (`data`, with paging); a bare list is not that answer.
Page readProjectPage(const Client& c, std::stop_token ctx, int64_t page,
                     std::vector<Project>& out) {
    Request r{.Method = "GET", .Path = "/projects"};
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    std::string body;
    c.do_(ctx, r, &body);
    if (util::trimSpace(body).starts_with('['))
        throw Error("decode GET /projects: type must be object, but is array");
    Page info;
    out = decodeProjects(body, &info);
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
