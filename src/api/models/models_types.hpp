// Records of the model library: library models and their offline copies in regions, Hub
// search hits and descriptions, the serving engines, the organization's Hub token, and the
// folder uploads that fill an offline copy. Sizes and counts arrive as FlexInt64.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/types.hpp"
#include "platform/files.hpp"
#include "util/json.hpp"  // HubModelInfo holds JSON values (suggested settings)

namespace zelk::api {

// A 64-bit integer sent as a number, a quoted number, a float (truncated toward zero), null
// or an empty text (both 0); written as a plain number. Anything else fails the decoding with
// "\"abc\" is not a number".
struct FlexInt64 {
    int64_t value = 0;
    operator int64_t() const { return value; }
    bool empty() const { return value == 0; }  // left out of records when 0
    bool operator==(const FlexInt64&) const = default;
};
void from_json(const Json& j, FlexInt64& v);
void to_json(Json& j, const FlexInt64& v);
// The decoding rule on the value's JSON text, for callers that hold the text.
int64_t parseFlexInt64(std::string_view text);

// One offline copy of a library model in a region.
struct ModelSnapshot {
    std::string ID{};
    std::string AIModelID{};
    std::string RegionID{};
    std::string RegionName{};
    std::string Source{};
    std::string Revision{};
    std::string Status{};
    std::string Message{};
    FlexInt64 SizeBytes{};
    int64_t FilesCount = 0;
    std::string StartedAt{};
    std::string CompletedAt{};
};
ZELK_RECORD_DECLARE(ModelSnapshot)

// A model of the organization's library.
struct AIModel {
    std::string ID{};
    std::string Name{};
    std::string Source{};  // hub, upload, pvc or oci
    std::string HubID{};
    std::string Revision{};
    std::string RevisionSHA{};
    std::string Task{};
    std::string Library{};
    std::string License{};
    bool Gated = false;
    bool Private = false;
    FlexInt64 SizeBytes{};
    FlexInt64 Parameters{};
    std::string CardSummary{};
    std::vector<std::string> Tags{};
    std::string SourceRef{};
    std::string CreatedAt{};
    std::vector<ModelSnapshot> Snapshots{};
    int64_t ServicesCount = 0;

    // The first offline copy in that region (exact id), or none.
    std::optional<ModelSnapshot> SnapshotIn(const std::string& regionID) const;
};
ZELK_RECORD_DECLARE(AIModel)

// The body of adding a model; only Source is always written.
struct AddModelInput {
    std::string Source{};
    std::string HubID{};
    std::string Revision{};
    std::string Name{};
    std::string Task{};
    std::string Library{};
    std::string Path{};
    std::string RegionID{};
    std::string Reference{};
};
ZELK_RECORD_DECLARE(AddModelInput)

// The body of changing a model: a field that is set is written, also when empty.
struct UpdateModelInput {
    std::optional<std::string> Name{};
    std::optional<std::string> Task{};
    std::optional<std::string> Library{};
};
ZELK_RECORD_DECLARE(UpdateModelInput)

// The parameters of a Hub search; Limit 0 leaves the page size to the server.
struct HubSearch {
    std::string Search{};
    std::string Task{};
    std::string Library{};
    std::string Sort{};
    int Limit = 0;
    std::string Cursor{};
};

// One search hit.
struct HubModel {
    std::string ID{};
    std::string Author{};
    std::string Task{};
    std::string Library{};
    int64_t Downloads = 0;
    int64_t Likes = 0;
    bool Gated = false;
    bool Private = false;
    std::string LastModified{};
    std::vector<std::string> Tags{};
};
ZELK_RECORD_DECLARE(HubModel)

struct HubFile {
    std::string Name{};
    FlexInt64 Size{};
};
ZELK_RECORD_DECLARE(HubFile)

struct HubEngine {
    std::string Engine{};
    std::vector<std::string> Devices{};
    bool Recommended = false;
    std::string API{};
};
ZELK_RECORD_DECLARE(HubEngine)

// A Hub model described by the platform for serving.
struct HubModelInfo {
    std::string ID{};
    std::string SHA{};
    std::string Task{};
    std::string Library{};
    std::string License{};
    bool Gated = false;
    bool Private = false;
    int64_t Downloads = 0;
    int64_t Likes = 0;
    std::vector<std::string> Tags{};
    FlexInt64 SizeBytes{};
    FlexInt64 Parameters{};
    std::vector<HubFile> Files{};
    std::string CardSummary{};
    std::string LastModified{};
    std::vector<HubEngine> Engines{};
    RawObject Suggested{};  // engine, device, cpu, memory_mb ...
    std::vector<std::string> Warnings{};
};
ZELK_RECORD_DECLARE(HubModelInfo)

// The state of the organization's Hugging Face token; never the token itself.
struct HubTokenStatus {
    bool Configured = false;
    std::string Hint{};
    std::string UpdatedAt{};
};
ZELK_RECORD_DECLARE(HubTokenStatus)

struct Engine {
    std::string Label{};
    std::vector<std::string> Devices{};
    std::string API{};
    std::vector<std::string> Tasks{};
};
ZELK_RECORD_DECLARE(Engine)

// A pipeline tag with the engines that serve it; null defaults are dropped on reading.
struct EngineTask {
    std::string Task{};
    std::vector<std::string> Engines{};
    std::map<std::string, std::string> Default{};
};
ZELK_RECORD_DECLARE(EngineTask)

struct EngineCatalog {
    std::map<std::string, api::Engine> Engines{};  // by engine name
    std::vector<EngineTask> Tasks{};
};
ZELK_RECORD_DECLARE(EngineCatalog)

// One file of a scanned model folder; Abs is never serialised.
struct LocalModelFile {
    std::string Path{};    // relative, with "/"
    int64_t Size = 0;      // at scan time, above 0
    std::string SHA256{};  // empty when checksums are off
    std::string Abs{};
    std::string Root{};             // the folder scanned, which Path is read below
    platform::PathInfo Listed{};    // what the scan saw at Path: the file read is held to be it
};
ZELK_RECORD_DECLARE(LocalModelFile)

struct ModelUploadFile {
    std::string Path{};
    int64_t Size = 0;
    int64_t UploadedBytes = 0;
};
ZELK_RECORD_DECLARE(ModelUploadFile)

// A folder upload as the server reports it.
struct ModelUpload {
    std::string ID{};
    std::string AIModelID{};
    std::string RegionID{};
    std::string Status{};
    int64_t ChunkSize = 0;
    std::vector<ModelUploadFile> Files{};
    std::string SnapshotID{};
    std::string Message{};
    std::string ExpiresAt{};

    // The entry with exactly this relative path, or null.
    const ModelUploadFile* File(const std::string& path) const;
};
ZELK_RECORD_DECLARE(ModelUpload)

}  // namespace zelk::api
