/*
 * Reads and saves the organisation's status page settings; both calls use one path, and both
 * unwrap the settings from the answer's `data`.
 */
#include "api/observability/status_page.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"

namespace zelk::api {

namespace {

struct PageAnswer {
    StatusPageSettings Data;
};
ZELK_RECORD(PageAnswer, F("data", &PageAnswer::Data))

const char* kStatusPagePath = "/observability/status-page";

}  // namespace

StatusPageSettings GetStatusPage(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = kStatusPagePath}, &body);
    return decodeObject<PageAnswer>(body, "status page").Data;
}

StatusPageSettings SetStatusPage(const Client& c, std::stop_token ctx, const StatusPageInput& in) {
    std::string body;
    Request r{.Method = "PUT", .Path = kStatusPagePath};
    r.Body.emplace(in);
    c.do_(ctx, r, &body);
    // The result is taken from the server's answer to the save, not copied from `in`.
    return decodeObject<PageAnswer>(body, "status page").Data;
}

}  // namespace zelk::api
