// The image registry of the regions: listing, showing and deleting uploaded images, finding
// one by name or id, and the scan cell of the image views.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/images/images_types.hpp"

namespace zelk::api {

class Client;

// The image list with the storage quota the server sends beside it.
struct ImageList {
    std::vector<UploadedImage> Images{};
    std::optional<ImageQuota> Quota{};
};

// GET /images; the region id and kind are sent only when not empty.
ImageList ListImages(const Client& c, std::stop_token ctx, const std::string& regionID, const std::string& kind);
// GET /images/{ref}; a 404 is the NotFoundError of kind "image".
UploadedImage GetImage(const Client& c, std::stop_token ctx, const std::string& ref);
void DeleteImage(const Client& c, std::stop_token ctx, const std::string& id);

// The image whose id is the reference, else the only one of that name (":latest" added when
// untagged) in the region, when one is given. Throws the NotFoundError of kind "image", or
// "<name> is uploaded in several regions (<regions>): choose one with --region".
UploadedImage FindImage(const std::vector<UploadedImage>& images, const std::string& ref,
                        const std::string& regionID);

// "-" for anything but a container image; "not scanned", the scan's own state while it runs,
// "failed", or "C<critical> H<high>".
std::string scanText(const UploadedImage& img);

}  // namespace zelk::api
