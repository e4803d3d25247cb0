#include "api/lookups/lookups.hpp"

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/projects/projects.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// Simple case folding for the scripts names are commonly written in: Latin (with Latin-1 and
// Latin Extended-A), Greek and Cyrillic. Other code points fold to themselves.
int32_t foldRune(int32_t r) {
    if (r >= 'A' && r <= 'Z') return r + 32;
    if (r < 0x80) return r;
    if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
    if (r == 0x178) return 0xFF;
    if (r >= 0x100 && r <= 0x17F) {
        if (r == 0x130 || r == 0x131 || r == 0x138 || r == 0x149 || r == 0x17F) return r;
        bool oddPairs = (r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E);
        if (oddPairs) return (r % 2 == 1) ? r + 1 : r;
        return (r % 2 == 0) ? r + 1 : r;
    }
    if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 32;
    if (r == 0x3C2) return 0x3C3;  // final sigma
    if (r >= 0x410 && r <= 0x42F) return r + 32;
    if (r >= 0x400 && r <= 0x40F) return r + 80;
    return r;
}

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
        if (ra != rb && foldRune(ra) != foldRune(rb)) return false;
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
            return GetProject(c, ctx, ref);
        } catch (const std::exception& e) {
            const APIError* api = firstAPIError(e);
            if (!api || api->StatusCode != 404) throw;
        }
    }
    // Every page is searched, so a project further down the list is still found.
    std::vector<Project> all = ListProjects(c, ctx);
    for (const auto& p : all)
        if (p.Name == ref || p.Slug == ref || p.ID == ref) return p;
    for (const auto& p : all)
        if (EqualFold(p.Name, ref)) return p;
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

Region PickRegion(const std::vector<Region>& regions, const std::string& reference) {
    const std::string ref = trimmed(reference);
    if (!ref.empty()) {
        for (const auto& r : regions)
            if (r.ID == ref || r.Name == ref) return r;
        for (const auto& r : regions)
            if (EqualFold(r.Name, ref)) return r;
        throw NotFoundError("region", ref);
    }
    std::vector<const Region*> active;
    for (const auto& r : regions)
        if (r.IsActive) active.push_back(&r);
    if (active.size() == 1) return *active.front();
    if (active.empty()) throw Error("no active region is available");
    std::string names;
    for (const Region* r : active) names += (names.empty() ? "" : ", ") + r->Name;
    throw Error("several regions are available (" + names +
                "): choose one with region in zelk.yaml or --region");
}

}  // namespace zelk::api
