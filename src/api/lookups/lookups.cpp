#include "api/lookups/lookups.hpp"

#include <optional>

#include "api/answer_id.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/projects/projects.hpp"
#include "util/casefold.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

using util::trimmed;

}  // namespace

bool LooksLikeULID(std::string_view s) {
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    if (s.size() != 26) return false;
    for (char ch : s) {
        char up = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
        if (alphabet.find(up) == std::string_view::npos) return false;
    }
    return true;
}

bool EqualFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t la = 0, lb = 0;
        int32_t ra = util::decodeRune(a, i, la);
        int32_t rb = util::decodeRune(b, j, lb);
        if (ra != rb && util::foldRune(ra) != util::foldRune(rb)) return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

Project FindProject(const Client& c, std::stop_token ctx, const std::string& reference) {
    const std::string ref = trimmed(reference);
    if (ref.empty()) throw Error("no project given");
    if (LooksLikeULID(ref)) {
        try {
            return requireID(GetProject(c, ctx, ref), "project");
        } catch (const std::exception& e) {
            const APIError* api = firstAPIError(e);
            if (!api || api->StatusCode != 404) throw;
        }
    }
    // Every page is searched, so a project further down the list is still found. The list is
    // read project by project keeping only the first match of each kind: an exact name, slug
    // or id wins over a name in another letter case wherever it comes, so the first exact match
    // ends the search. A page's matches count once the page turns out not to repeat the first.
    std::optional<Project> exact, folded, pageExact, pageFolded;
    EachProjectPage(c, ctx,
                    {[&] {
                         pageExact.reset();
                         pageFolded.reset();
                     },
                     [&](Project&& p) {
                         if (exact || pageExact) return;
                         if (p.Name == ref || p.Slug == ref || p.ID == ref) {
                             pageExact = std::move(p);
                             pageFolded.reset();
                         } else if (!folded && !pageFolded && EqualFold(p.Name, ref)) {
                             pageFolded = std::move(p);
                         }
                     },
                     [&] {
                         if (!exact && pageExact) exact = std::move(pageExact);
                         if (!folded && pageFolded) folded = std::move(pageFolded);
                         pageExact.reset();
                         pageFolded.reset();
                         return !exact;
                     }});
    // Every command goes on to address the project by its id.
    if (exact) return requireID(std::move(*exact), "project");
    if (folded) return requireID(std::move(*folded), "project");
    throw NotFoundError("project", ref);
}

std::vector<Region> ListRegions(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/knative-regions"}, &body);
    return decodeList<Region>(body, "GET /knative-regions");
}

Region GetRegion(const Client& c, std::stop_token ctx, const std::string& id) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/knative-regions/" + segment(id)}, &body);
    return decodeData<Region>(body, "region");
}

Region FindRegion(const Client& c, std::stop_token ctx, const std::string& ref) {
    return PickRegion(ListRegions(c, ctx), ref);
}

// Every caller goes on to send the picked region's id; the list itself is shown as it came.
Region PickRegion(const std::vector<Region>& regions, const std::string& reference) {
    const std::string ref = trimmed(reference);
    if (!ref.empty()) {
        for (const auto& r : regions)
            if (r.ID == ref || r.Name == ref) return requireID(r, "region");
        for (const auto& r : regions)
            if (EqualFold(r.Name, ref)) return requireID(r, "region");
        throw NotFoundError("region", ref);
    }
    std::vector<const Region*> active;
    for (const auto& r : regions)
        if (r.IsActive) active.push_back(&r);
    if (active.size() == 1) return requireID(*active.front(), "region");
    if (active.empty()) throw Error("no active region is available");
    std::string names;
    for (const Region* r : active) names += (names.empty() ? "" : ", ") + r->Name;
    throw Error("several regions are available (" + names +
                "): choose one with region in zelk.yaml or --region");
}

}  // namespace zelk::api
