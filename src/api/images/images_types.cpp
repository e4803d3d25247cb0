/*
 * Ties the image and upload records to their JSON keys, so the requests and answers of the image
 * calls can be converted by member pointer. ImageUpload can carry a whole UploadedImage, which in
 * turn can carry an ImageScanReport, so a finished push yields its image without a further
 * request. StartImageUploadInput is the body that opens an upload, and ImageQuota comes with the
 * image list.
 */
#include "api/images/images_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// OmitEmpty leaves a key out when its value is empty, which for a number such as ArchiveBytes or
// Layers means zero. Security is optional but unmarked, so its key stays for an image without a
// scan report. In StartImageUploadInput the region, filename and size are always sent, while an
// empty digest, name or format is dropped. The file's size is "size" in that body but "size_bytes"
// in ImageUpload. ImageQuota marks nothing, so a limit of 0, which means no limit, is still
// written.
ZELK_RECORD_DEFINE(ImageScanReport, F("status", &ImageScanReport::Status),
                   F("scan_status", &ImageScanReport::ScanStatus),
                   F("counts", &ImageScanReport::Counts))
ZELK_RECORD_DEFINE(UploadedImage, F("id", &UploadedImage::ID), F("name", &UploadedImage::Name),
                   F("repository", &UploadedImage::Repository), F("tag", &UploadedImage::Tag),
                   F("knative_region_id", &UploadedImage::KnativeRegionID),
                   F("region_name", &UploadedImage::RegionName),
                   F("image_ref", &UploadedImage::ImageRef), F("tag_ref", &UploadedImage::TagRef),
                   F("digest", &UploadedImage::Digest), F("media_type", &UploadedImage::MediaType),
                   F("kind", &UploadedImage::Kind),
                   F("source_format", &UploadedImage::SourceFormat),
                   F("size_bytes", &UploadedImage::SizeBytes),
                   F("platforms", &UploadedImage::Platforms),
                   F("source_filename", &UploadedImage::SourceFilename),
                   F("note", &UploadedImage::Note, OmitEmpty),
                   F("security", &UploadedImage::Security),
                   F("created_at", &UploadedImage::CreatedAt),
                   F("config_media_type", &UploadedImage::ConfigMediaType, OmitEmpty),
                   F("archive_bytes", &UploadedImage::ArchiveBytes, OmitEmpty),
                   F("archive_sha256", &UploadedImage::ArchiveSHA256, OmitEmpty),
                   F("layers", &UploadedImage::Layers, OmitEmpty),
                   F("uploaded_by", &UploadedImage::UploadedBy, OmitEmpty),
                   F("updated_at", &UploadedImage::UpdatedAt))
ZELK_RECORD_DEFINE(ImageUpload, F("id", &ImageUpload::ID), F("name", &ImageUpload::Name),
                   F("knative_region_id", &ImageUpload::KnativeRegionID),
                   F("filename", &ImageUpload::Filename), F("format", &ImageUpload::Format),
                   F("size_bytes", &ImageUpload::SizeBytes), F("sha256", &ImageUpload::SHA256),
                   F("uploaded_bytes", &ImageUpload::UploadedBytes),
                   F("chunk_size", &ImageUpload::ChunkSize), F("status", &ImageUpload::Status),
                   F("message", &ImageUpload::Message), F("image", &ImageUpload::Image, OmitEmpty))
ZELK_RECORD_DEFINE(StartImageUploadInput,
                   F("knative_region_id", &StartImageUploadInput::KnativeRegionID),
                   F("filename", &StartImageUploadInput::Filename),
                   F("size", &StartImageUploadInput::Size),
                   F("sha256", &StartImageUploadInput::SHA256, OmitEmpty),
                   F("name", &StartImageUploadInput::Name, OmitEmpty),
                   F("format", &StartImageUploadInput::Format, OmitEmpty))
ZELK_RECORD_DEFINE(ImageQuota, F("limit_bytes", &ImageQuota::LimitBytes),
                   F("used_bytes", &ImageQuota::UsedBytes), F("images", &ImageQuota::Images))

}  // namespace zelk::api
