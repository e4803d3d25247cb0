// What several `zelk images` commands share: an image named by reference (in one region or any),
// the region a flag names, and lists that read "-" when empty.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/images/images.hpp"
#include "api/lookups/lookups.hpp"
#include "cmd/images/images.hpp"
#include "output/cells.hpp"

namespace zelk::cmd {

std::string imagesRegionIDOf(std::stop_token ctx, const api::Client& c, const std::string& ref) {
    return ref.empty() ? "" : api::FindRegion(c, ctx, ref).ID;
}

api::UploadedImage imagesFindImage(std::stop_token ctx, const api::Client& c, const std::string& region,
                                   const std::string& ref) {
    std::string regionID = imagesRegionIDOf(ctx, c, region);
    api::ImageList list = api::ListImages(c, ctx, regionID, "");
    return api::FindImage(list.Images, ref, regionID);
}

}  // namespace zelk::cmd
