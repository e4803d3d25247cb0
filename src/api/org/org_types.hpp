// Records of organisation transfers: the export and import jobs the server runs, their
// estimate, package, upload, source, plan and report, and the request bodies that start,
// plan and apply them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

struct OrgTransferUser {
    FlexID ID;
    std::string Name;
};
ZELK_RECORD_DECLARE(OrgTransferUser)

struct OrgExportOptions {
    std::vector<std::string> Projects;  // project ids; empty: every project
    bool IncludeMembers = false;
    bool IncludeImages = false;
    Json BindingData;  // "all" or a list of binding ids; null: none
    bool IncludeSecrets = false;
    bool IncludeHistory = false;
};
ZELK_RECORD_DECLARE(OrgExportOptions)

// Where an export is to put its package.
struct OrgExportDestination {
    std::string Type;  // download, binding or s3
    std::string BindingID;
    std::string Prefix;
    std::string Endpoint;
    std::string Bucket;
    std::string Region;
    std::string AccessKeyID;
    std::string SecretAccessKey;
    std::optional<bool> PathStyle;  // sent only when the user chose it
};
ZELK_RECORD_DECLARE(OrgExportDestination)

struct OrgExportRequest {
    OrgExportOptions Options;  // at the top level of the body
    std::string Passphrase;
    std::optional<OrgExportDestination> Destination;
};
ZELK_RECORD_DECLARE(OrgExportRequest)

// The destination as a transfer reports it.
struct OrgTransferDestination {
    std::string Type;
    std::string BindingID;
    std::string BindingName;
    std::string Endpoint;
    std::string Bucket;
    std::string Key;
};
ZELK_RECORD_DECLARE(OrgTransferDestination)

struct OrgEstimateBinding {
    std::string ID, Name, Type, Plan, Region;
    int64_t UsageBytes = 0;
    bool DataSupported = false;
};
ZELK_RECORD_DECLARE(OrgEstimateBinding)

struct OrgEstimateImages {
    int64_t Count = 0;
    std::optional<int64_t> Bytes;  // unknown until the images are pulled
};
ZELK_RECORD_DECLARE(OrgEstimateImages)

struct OrgEstimateHistory {
    int64_t Deployments = 0, WorkflowRuns = 0, TriggerEvents = 0;
};
ZELK_RECORD_DECLARE(OrgEstimateHistory)

struct OrgExportEstimate {
    int64_t Projects = 0;
    int64_t Versions = 0;
    int64_t CodeBytes = 0;
    std::vector<OrgEstimateBinding> Bindings;
    int64_t BindingDataBytes = 0;
    OrgEstimateImages Images;
    int64_t TotalBytes = 0;  // a lower bound
    std::optional<OrgEstimateHistory> History;
    std::vector<std::string> Warnings;
};
ZELK_RECORD_DECLARE(OrgExportEstimate)

struct OrgPackageSource {
    std::string Organization, Slug, ExportedAt;
};
ZELK_RECORD_DECLARE(OrgPackageSource)

struct OrgPackage {
    std::string Filename;
    int64_t SizeBytes = 0;
    std::string SHA256;
    int64_t SchemaVersion = 0;
    std::string ZelkVersion;
    OrgPackageSource Source;
    bool Downloadable = false;
};
ZELK_RECORD_DECLARE(OrgPackage)

// Bytes an import has received.
struct OrgUpload {
    int64_t SizeBytes = 0;
    int64_t UploadedBytes = 0;
    int64_t ChunkSize = 0;  // asked for by the server; 0 or less: none
    std::string SHA256;     // the digest the import was started with
};
ZELK_RECORD_DECLARE(OrgUpload)

struct StartOrgImportInput {
    std::string Filename;
    int64_t Size = 0;
    std::string SHA256;
};
ZELK_RECORD_DECLARE(StartOrgImportInput)

// Where the server reads an import's package.
struct OrgImportSource {
    std::string Type;  // binding or s3; an uploaded import reports "upload"
    std::string BindingID, BindingName, Endpoint, Bucket, Region;
    std::optional<bool> PathStyle;
    std::string Key, AccessKeyID, SecretAccessKey;
    int64_t Size = 0;
    std::string ETag, SHA256;
};
ZELK_RECORD_DECLARE(OrgImportSource)

// The user's choices for planning an import.
struct OrgImportChoices {
    std::map<std::string, std::string> RegionMap;
    std::map<std::string, std::string> Renames;
    std::map<std::string, std::string> BindingRenames;
    std::vector<std::string> SkipProjects;
    std::vector<std::string> SkipBindingData;
    std::optional<bool> History;
    std::string Passphrase;
};
ZELK_RECORD_DECLARE(OrgImportChoices)

struct OrgImportApply {
    OrgImportChoices Choices{};  // at the top level of the body
    bool RestoreData = false;
    bool Images = false;
    bool InviteMembers = false;
    bool Deploy = false;
};
ZELK_RECORD_DECLARE(OrgImportApply)

struct OrgPlanIssue {
    std::string Level, Code, Message;
};
ZELK_RECORD_DECLARE(OrgPlanIssue)

struct OrgPlanSource {
    std::string Organization, Slug, ZelkVersion;
    int64_t SchemaVersion = 0;
    std::string ExportedAt;
};
ZELK_RECORD_DECLARE(OrgPlanSource)

struct OrgPlanRegion {
    std::string SourceID, SourceName, TargetID, TargetName;
    std::vector<Ref> Options;
};
ZELK_RECORD_DECLARE(OrgPlanRegion)

struct OrgPlanProject {
    std::string SourceID, Name, TargetName, Slug, ServiceType;
    std::string Runtime, RuntimeVersion, SourceRegion, TargetRegionID, TargetRegion;
    int64_t Versions = 0;
    std::vector<std::string> Domains, Bindings;
    bool Collision = false;
    std::string SuggestedName;
    std::string Status;
    std::vector<OrgPlanIssue> Issues;
};
ZELK_RECORD_DECLARE(OrgPlanProject)

struct OrgPlanBinding {
    std::string SourceID, Name, Type, Plan, TargetName, TargetRegionID;
    bool Data = false;
    int64_t DataBytes = 0;
    std::optional<bool> DataRestore;
    std::string DataRedisVersion, TargetRedisVersion;
    std::string Status;
    std::vector<OrgPlanIssue> Issues;
};
ZELK_RECORD_DECLARE(OrgPlanBinding)

struct OrgManualStep {
    std::string Code, Message;
    std::vector<std::string> Items;
};
ZELK_RECORD_DECLARE(OrgManualStep)

struct OrgPlanHistoryProject {
    std::string SourceID, Name;
    int64_t Deployments = 0, WorkflowRuns = 0, TriggerEvents = 0;
    std::map<std::string, int64_t> DroppedByRetention;
};
ZELK_RECORD_DECLARE(OrgPlanHistoryProject)

struct OrgPlanHistory {
    bool Import = false;
    std::string ExportedAt;
    std::vector<OrgPlanHistoryProject> Projects;
    int64_t UsageRecords = 0, Bills = 0;
    bool BillsImported = false;
};
ZELK_RECORD_DECLARE(OrgPlanHistory)

struct OrgImportPlan {
    std::string GeneratedAt;
    OrgPlanSource Source;
    Json Contents;  // what the package holds: names to plain values
    std::vector<OrgPlanRegion> Regions;
    std::vector<OrgPlanProject> Projects;
    std::vector<OrgPlanBinding> Bindings;
    Json Organization;  // the organisation settings, as received
    std::vector<OrgManualStep> ManualSteps;
    std::optional<OrgPlanHistory> History;
    std::vector<OrgPlanIssue> Issues;
    int64_t Blocking = 0;
    int64_t Warnings = 0;
    bool CanApply = false;
};
ZELK_RECORD_DECLARE(OrgImportPlan)

struct OrgReportItem {
    std::string Section, Source, Name, TargetID, Status, Message;
};
ZELK_RECORD_DECLARE(OrgReportItem)

struct OrgReportSkipped {
    std::string Section, Name, Message;
};
ZELK_RECORD_DECLARE(OrgReportSkipped)

struct OrgTransferReport {
    std::string StartedAt, FinishedAt;
    std::map<std::string, int64_t> Counts;
    std::vector<OrgReportItem> Items;
    std::vector<OrgManualStep> ManualSteps;
    std::vector<std::string> Warnings;
    int64_t Entries = 0;
    int64_t Bytes = 0;
    std::vector<OrgReportSkipped> Skipped;
};
ZELK_RECORD_DECLARE(OrgTransferReport)

// One export or import job.
struct OrgTransfer {
    std::string ID;
    std::string Kind;  // export or import
    std::string Status;
    std::string Phase;
    int64_t Progress = 0;
    std::string Message;
    Json Options;
    std::optional<OrgExportEstimate> Estimate;
    std::optional<OrgTransferDestination> Destination;
    std::optional<OrgPackage> Package;
    std::optional<OrgUpload> Upload;
    std::optional<OrgImportSource> Source;
    std::optional<OrgImportPlan> Plan;
    std::optional<OrgTransferReport> Report;
    std::optional<OrgTransferUser> CreatedBy;
    std::string CreatedAt, UpdatedAt, FinishedAt, ExpiresAt;

    // Completed, failed, expired or cancelled.
    bool Finished() const;
};
ZELK_RECORD_DECLARE(OrgTransfer)

// A usage record or bill of the source organisation that an import kept.
struct OrgHistoryRecord {
    std::string ID, Kind, SourceTable, ProjectID, SourceProjectID, Subject, PeriodDate;
    Json Data = Json::object();
};
ZELK_RECORD_DECLARE(OrgHistoryRecord)

}  // namespace zelk::api
