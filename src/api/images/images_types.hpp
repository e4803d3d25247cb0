// Records of uploaded images and of the resumable uploads that bring them into a region
// registry: the finished image with its scan report, an upload as the server reports it, the
// body that starts one, and the storage quota sent with the image list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/time_value.hpp"
#include "api/types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

// The vulnerability scan of a container image.
struct ImageScanReport {
    std::string Status{};      // the scan job's state: pending, running, …
    std::string ScanStatus{};  // "ok" when the scan succeeded
    std::map<std::string, int64_t> Counts{};  // severity -> findings
};
ZELK_RECORD_DECLARE(ImageScanReport)

// An image in a region registry.
struct UploadedImage {
    std::string ID{};
    std::string Name{};  // repository:tag
    std::string Repository{};
    std::string Tag{};
    std::string KnativeRegionID{};
    std::string RegionName{};
    std::string ImageRef{};  // pins the digest: what projects and runtime versions run
    std::string TagRef{};    // moves when the name is uploaded again
    std::string Digest{};
    std::string MediaType{};
    std::string Kind{};  // image, wasm or spin
    std::string SourceFormat{};
    int64_t SizeBytes = 0;
    std::vector<std::string> Platforms{};
    std::string SourceFilename{};
    std::string Note{};
    std::optional<ImageScanReport> Security{};
    std::optional<Time> CreatedAt{};
    std::string ConfigMediaType{};
    int64_t ArchiveBytes = 0;
    std::string ArchiveSHA256{};
    int64_t Layers = 0;
    FlexID UploadedBy{};
    std::optional<Time> UpdatedAt{};
};
ZELK_RECORD_DECLARE(UploadedImage)

// An upload as the server reports it.
struct ImageUpload {
    std::string ID{};
    std::string Name{};
    std::string KnativeRegionID{};
    std::string Filename{};
    std::string Format{};
    int64_t SizeBytes = 0;
    std::string SHA256{};  // empty when started without a digest
    int64_t UploadedBytes = 0;
    int64_t ChunkSize = 0;  // zero or less: not given
    std::string Status{};
    std::string Message{};
    std::optional<UploadedImage> Image{};  // once completed
};
ZELK_RECORD_DECLARE(ImageUpload)

// The body that starts an upload.
struct StartImageUploadInput {
    std::string KnativeRegionID{};
    std::string Filename{};  // base name
    int64_t Size = 0;
    std::string SHA256{};
    std::string Name{};    // always with a tag
    std::string Format{};  // auto, docker, oci or wasm
};
ZELK_RECORD_DECLARE(StartImageUploadInput)

// The image storage quota sent with the image list.
struct ImageQuota {
    int64_t LimitBytes = 0;  // zero or less: no limit
    int64_t UsedBytes = 0;
    int64_t Images = 0;
};
ZELK_RECORD_DECLARE(ImageQuota)

}  // namespace zelk::api
