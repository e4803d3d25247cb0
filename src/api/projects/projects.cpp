#include "api/projects/projects.hpp"

#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "api/decode.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// Safety limit on pages, in case a server keeps announcing more pages than it has.
constexpr int64_t kMaxPages = 1000;

// A list that goes on past the last page read is not printed or searched in part as if whole.
Error tooManyPages() {
    return Error("read GET /projects: the project list runs past " + std::to_string(kMaxPages) +
                 " pages, the most this client reads");
}

// The bytes of the project list's answers read so far. The client's limit for an answer held
// in memory holds for the pages together too: what the list hands out (and a listing keeps
// until it prints) stays bounded, and so do the requests, whatever the server announces.
class PageBudget {
public:
    explicit PageBudget(const Client& c) : limit_(c.BodyLimit()) {}

    // Counts a page's answer; throws once the pages together pass the limit.
    void take(const std::string& body) {
        read_ += static_cast<int64_t>(body.size());
        if (read_ > limit_)
            throw Error("read GET /projects: the pages of the project list together are larger than the limit of " +
                        sizeText(limit_) + " for one answer");
    }

private:
    int64_t limit_;
    int64_t read_ = 0;
};

// Reads the project list of one answer into `sink` one project at a time, as decodeList reads
// a list but with readProject for the elements. A failure of the answer or of a project reads
// "decode GET /projects: …" and comes before one of the sink, which passes as it is. Returns
// whether the answer held a list; when it did not, what was handed out is taken back.
bool readProjects(const std::string& body, Page* page, const ProjectSink& sink) {
    return readListed<Project>(
        HandedRecords<Project>{[&] { sink.restart(); }, [&](Project&& p) { sink.item(std::move(p)); }},
        [&](const ListSink& s) { return readListAnswer(body, s, page); }, "GET /projects",
        [](Json&& j, Project& p) { readProject(std::move(j), p); });
}

// The answer of one page of the project list, counted against the budget of the pages. The
// list comes inside an object (`data`, with paging); a bare list is not that answer.
std::string fetchProjectPage(const Client& c, std::stop_token ctx, int64_t page, PageBudget& budget) {
    Request r{.Method = "GET", .Path = "/projects"};
    if (page > 1) r.Query["page"] = {std::to_string(page)};
    std::string body;
    c.do_(ctx, r, &body);
    if (util::trimSpace(body).starts_with('['))
        throw Error("decode GET /projects: type must be object, but is array");
    budget.take(body);
    return body;
}

// A server that ignores the page parameter answers with its first page again.
bool repeatsFirstPage(const Page& info, int64_t page) {
    return page > 1 && info.CurrentPage > 0 && info.CurrentPage != page;
}

}  // namespace

void EachProjectPage(const Client& c, std::stop_token ctx, const ProjectPageSink& sink) {
    PageBudget budget(c);
    for (int64_t page = 1; page <= kMaxPages; page++) {
        Page info;
        size_t n = 0;
        // The answer's text goes as soon as its projects are handed out.
        readProjects(fetchProjectPage(c, ctx, page, budget), &info,
                     {[&] {
                          n = 0;
                          sink.restart();
                      },
                      [&](Project&& p) {
                          n++;
                          sink.item(std::move(p));
                      }});
        if (repeatsFirstPage(info, page)) return;
        if (!sink.keep() || n == 0 || info.LastPage <= page) return;
    }
    throw tooManyPages();
}

void EachProject(const Client& c, std::stop_token ctx, const ProjectSink& sink) {
    // The first page cannot repeat itself, so its projects go on at once; a later page is held
    // until its end shows that it is not the first again.
    bool first = true;
    std::vector<Project> held;
    EachProjectPage(c, ctx,
                    {[&] {
                         if (first) sink.restart();
                         else held.clear();
                     },
                     [&](Project&& p) {
                         if (first) sink.item(std::move(p));
                         else held.push_back(std::move(p));
                     },
                     [&] {
                         first = false;
                         for (auto& p : held) sink.item(std::move(p));
                         held.clear();
                         return true;
                     }});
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
