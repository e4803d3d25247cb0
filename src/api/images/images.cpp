/*
 * Lists, shows and deletes uploaded images over the client, and works on images already fetched.
 * FindImage and scanText send no request: the first picks one entry from a list such as ListImages
 * returns, the second turns an image's scan report into a short cell. An id found this way can
 * then go to GetImage or DeleteImage.
 */
#include "api/images/images.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/images/uploads.hpp"
#include "api/types.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

struct ImageListAnswer {
    std::vector<UploadedImage> Data{};
    std::optional<ImageQuota> Quota{};
};
ZELK_RECORD_DEFINE(ImageListAnswer, F("data", &ImageListAnswer::Data),
                   F("quota", &ImageListAnswer::Quota))

}  // namespace

ImageList ListImages(const Client& c, std::stop_token ctx, const std::string& regionID, const std::string& kind) {
    Request r{.Method = "GET", .Path = "/images"};
    if (!regionID.empty()) r.Query["knative_region_id"] = {regionID};
    if (!kind.empty()) r.Query["kind"] = {kind};
    std::string body;
    c.do_(ctx, r, &body);
    // The whole answer is decoded, since the quota sits beside the data member and not inside it.
    auto answer = decodeObject<ImageListAnswer>(body, "images");
    return {std::move(answer.Data), std::move(answer.Quota)};
}

UploadedImage GetImage(const Client& c, std::stop_token ctx, const std::string& ref) {
    std::string body;
    try {
        c.do_(ctx, {.Method = "GET", .Path = "/images/" + segment(ref)}, &body);
    } catch (const APIError& e) {
        // Only a 404 becomes NotFoundError; any other API error is rethrown unchanged.
        if (e.StatusCode == 404) throw NotFoundError("image", ref);
        throw;
    }
    return decodeData<UploadedImage>(body, "image");
}

void DeleteImage(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = "/images/" + segment(id)});
}

UploadedImage FindImage(const std::vector<UploadedImage>& images, const std::string& reference,
                        const std::string& regionID) {
    const std::string ref(util::trimSpace(reference));
    // The image found is shown or removed by its id.
    for (const auto& img : images)
        if (img.ID == ref) return requireID(img, "image");
    // Names are compared with their tag, so "app" looks for "app:latest". A colon before the last
    // slash is no tag: "host:5000/app" becomes "host:5000/app:latest".
    const std::string want = withLatestTag(ref);
    std::vector<const UploadedImage*> hits;
    for (const auto& img : images)
        if (img.Name == want && (regionID.empty() || img.KnativeRegionID == regionID)) hits.push_back(&img);
    // Without a region, the same name in two regions gives two hits and ends in the error below,
    // which lists the regions.
    if (hits.size() == 1) return requireID(*hits.front(), "image");
    if (hits.empty()) throw NotFoundError("image", ref);
    std::string regions;
    for (const auto* h : hits) regions += (regions.empty() ? "" : ", ") + h->RegionName;
    throw Error(want + " is uploaded in several regions (" + regions + "): choose one with --region");
}

std::string scanText(const UploadedImage& img) {
    if (img.Kind != "image") return "-";
    if (!img.Security) return "not scanned";
    const ImageScanReport& s = *img.Security;
    if (s.Status == "pending" || s.Status == "running") return s.Status;
    // Must come after the pending and running check, or an unfinished scan without an "ok" result
    // would read as failed.
    if (s.ScanStatus != "ok") return "failed";
    // A severity missing from the map counts as zero, so a report holding only critical = 2 gives
    // "C2 H0".
    auto count = [&](const char* sev) {
        auto it = s.Counts.find(sev);
        return it == s.Counts.end() ? int64_t{0} : it->second;
    };
    return "C" + std::to_string(count("critical")) + " H" + std::to_string(count("high"));
}

}  // namespace zelk::api
