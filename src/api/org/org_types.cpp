/*
 * Ties the records of organization exports and imports to their JSON keys, and decides when a
 * transfer has ended. The definitions run from small parts, such as an estimate's image count or a
 * plan's issue, up to OrgTransfer, which gathers options, estimate, package, plan, report and more
 * under keys of their own. Request records for starting an export or applying an import share
 * their option sets through Embed. Apart from the check on the transfer's status there is no logic
 * here: how a record looks in JSON follows from its key strings and its OmitEmpty marks.
 */
#include "api/org/org_types.hpp"

namespace zelk::api {

// In each definition below the string is the JSON key, so a member can be renamed freely while a
// changed string changes the format. A field without OmitEmpty is written whatever its value: an
// image count of 0 still appears as "count": 0, and the deploy choice of OrgImportApply is sent
// even when it is off. Embed takes no key: the export options stand beside "passphrase" and
// "destination" in OrgExportRequest, while OrgTransfer nests its options under "options". A key
// added to an embedded record must therefore not repeat one of the record around it.
ZELK_RECORD_DEFINE(OrgTransferUser, F("id", &OrgTransferUser::ID), F("name", &OrgTransferUser::Name))
ZELK_RECORD_DEFINE(OrgExportOptions, F("projects", &OrgExportOptions::Projects, OmitEmpty),
                   F("include_members", &OrgExportOptions::IncludeMembers, OmitEmpty),
                   F("include_images", &OrgExportOptions::IncludeImages, OmitEmpty),
                   F("binding_data", &OrgExportOptions::BindingData, OmitEmpty),
                   F("include_secrets", &OrgExportOptions::IncludeSecrets, OmitEmpty),
                   F("include_history", &OrgExportOptions::IncludeHistory, OmitEmpty))
ZELK_RECORD_DEFINE(OrgExportDestination, F("type", &OrgExportDestination::Type),
                   F("binding_id", &OrgExportDestination::BindingID, OmitEmpty),
                   F("prefix", &OrgExportDestination::Prefix, OmitEmpty),
                   F("endpoint", &OrgExportDestination::Endpoint, OmitEmpty),
                   F("bucket", &OrgExportDestination::Bucket, OmitEmpty),
                   F("region", &OrgExportDestination::Region, OmitEmpty),
                   F("access_key_id", &OrgExportDestination::AccessKeyID, OmitEmpty),
                   F("secret_access_key", &OrgExportDestination::SecretAccessKey, OmitEmpty),
                   F("path_style", &OrgExportDestination::PathStyle, OmitEmpty))
ZELK_RECORD_DEFINE(OrgExportRequest, Embed(&OrgExportRequest::Options),
                   F("passphrase", &OrgExportRequest::Passphrase, OmitEmpty),
                   F("destination", &OrgExportRequest::Destination, OmitEmpty))
ZELK_RECORD_DEFINE(OrgTransferDestination, F("type", &OrgTransferDestination::Type),
                   F("binding_id", &OrgTransferDestination::BindingID, OmitEmpty),
                   F("binding_name", &OrgTransferDestination::BindingName, OmitEmpty),
                   F("endpoint", &OrgTransferDestination::Endpoint, OmitEmpty),
                   F("bucket", &OrgTransferDestination::Bucket, OmitEmpty),
                   F("key", &OrgTransferDestination::Key, OmitEmpty))
ZELK_RECORD_DEFINE(OrgEstimateBinding, F("id", &OrgEstimateBinding::ID), F("name", &OrgEstimateBinding::Name),
                   F("type", &OrgEstimateBinding::Type), F("plan", &OrgEstimateBinding::Plan, OmitEmpty),
                   F("region", &OrgEstimateBinding::Region, OmitEmpty),
                   F("usage_bytes", &OrgEstimateBinding::UsageBytes),
                   F("data_supported", &OrgEstimateBinding::DataSupported))
ZELK_RECORD_DEFINE(OrgEstimateImages, F("count", &OrgEstimateImages::Count), F("bytes", &OrgEstimateImages::Bytes))
ZELK_RECORD_DEFINE(OrgEstimateHistory, F("deployments", &OrgEstimateHistory::Deployments),
                   F("workflow_runs", &OrgEstimateHistory::WorkflowRuns),
                   F("trigger_events", &OrgEstimateHistory::TriggerEvents))
ZELK_RECORD_DEFINE(OrgExportEstimate, F("projects", &OrgExportEstimate::Projects),
                   F("versions", &OrgExportEstimate::Versions), F("code_bytes", &OrgExportEstimate::CodeBytes),
                   F("bindings", &OrgExportEstimate::Bindings),
                   F("binding_data_bytes", &OrgExportEstimate::BindingDataBytes),
                   F("images", &OrgExportEstimate::Images), F("total_bytes", &OrgExportEstimate::TotalBytes),
                   F("history", &OrgExportEstimate::History, OmitEmpty),
                   F("warnings", &OrgExportEstimate::Warnings, OmitEmpty))
ZELK_RECORD_DEFINE(OrgPackageSource, F("organization", &OrgPackageSource::Organization),
                   F("slug", &OrgPackageSource::Slug), F("exported_at", &OrgPackageSource::ExportedAt))
ZELK_RECORD_DEFINE(OrgPackage, F("filename", &OrgPackage::Filename), F("size_bytes", &OrgPackage::SizeBytes),
                   F("sha256", &OrgPackage::SHA256), F("schema_version", &OrgPackage::SchemaVersion),
                   F("zelk_version", &OrgPackage::ZelkVersion), F("source", &OrgPackage::Source),
                   F("downloadable", &OrgPackage::Downloadable))
ZELK_RECORD_DEFINE(OrgUpload, F("size_bytes", &OrgUpload::SizeBytes), F("uploaded_bytes", &OrgUpload::UploadedBytes),
                   F("chunk_size", &OrgUpload::ChunkSize), F("sha256", &OrgUpload::SHA256, OmitEmpty))
ZELK_RECORD_DEFINE(StartOrgImportInput, F("filename", &StartOrgImportInput::Filename),
                   F("size", &StartOrgImportInput::Size), F("sha256", &StartOrgImportInput::SHA256, OmitEmpty))
ZELK_RECORD_DEFINE(OrgImportSource, F("type", &OrgImportSource::Type),
                   F("binding_id", &OrgImportSource::BindingID, OmitEmpty),
                   F("binding_name", &OrgImportSource::BindingName, OmitEmpty),
                   F("endpoint", &OrgImportSource::Endpoint, OmitEmpty),
                   F("bucket", &OrgImportSource::Bucket, OmitEmpty), F("region", &OrgImportSource::Region, OmitEmpty),
                   F("path_style", &OrgImportSource::PathStyle, OmitEmpty),
                   F("key", &OrgImportSource::Key, OmitEmpty),
                   F("access_key_id", &OrgImportSource::AccessKeyID, OmitEmpty),
                   F("secret_access_key", &OrgImportSource::SecretAccessKey, OmitEmpty),
                   F("size", &OrgImportSource::Size, OmitEmpty), F("etag", &OrgImportSource::ETag, OmitEmpty),
                   F("sha256", &OrgImportSource::SHA256, OmitEmpty))
ZELK_RECORD_DEFINE(OrgImportChoices, F("region_map", &OrgImportChoices::RegionMap, OmitEmpty),
                   F("renames", &OrgImportChoices::Renames, OmitEmpty),
                   F("binding_renames", &OrgImportChoices::BindingRenames, OmitEmpty),
                   F("skip_projects", &OrgImportChoices::SkipProjects, OmitEmpty),
                   F("skip_binding_data", &OrgImportChoices::SkipBindingData, OmitEmpty),
                   F("history", &OrgImportChoices::History, OmitEmpty),
                   F("passphrase", &OrgImportChoices::Passphrase, OmitEmpty))
ZELK_RECORD_DEFINE(OrgImportApply, Embed(&OrgImportApply::Choices), F("restore_data", &OrgImportApply::RestoreData),
                   F("images", &OrgImportApply::Images), F("invite_members", &OrgImportApply::InviteMembers),
                   F("deploy", &OrgImportApply::Deploy))
ZELK_RECORD_DEFINE(OrgPlanIssue, F("level", &OrgPlanIssue::Level), F("code", &OrgPlanIssue::Code),
                   F("message", &OrgPlanIssue::Message))
ZELK_RECORD_DEFINE(OrgPlanSource, F("organization", &OrgPlanSource::Organization), F("slug", &OrgPlanSource::Slug),
                   F("zelk_version", &OrgPlanSource::ZelkVersion),
                   F("schema_version", &OrgPlanSource::SchemaVersion),
                   F("exported_at", &OrgPlanSource::ExportedAt))
ZELK_RECORD_DEFINE(OrgPlanRegion, F("source_id", &OrgPlanRegion::SourceID),
                   F("source_name", &OrgPlanRegion::SourceName), F("target_id", &OrgPlanRegion::TargetID),
                   F("target_name", &OrgPlanRegion::TargetName), F("options", &OrgPlanRegion::Options))
ZELK_RECORD_DEFINE(OrgPlanProject, F("source_id", &OrgPlanProject::SourceID), F("name", &OrgPlanProject::Name),
                   F("target_name", &OrgPlanProject::TargetName), F("slug", &OrgPlanProject::Slug),
                   F("service_type", &OrgPlanProject::ServiceType),
                   F("runtime", &OrgPlanProject::Runtime, OmitEmpty),
                   F("runtime_version", &OrgPlanProject::RuntimeVersion, OmitEmpty),
                   F("source_region", &OrgPlanProject::SourceRegion, OmitEmpty),
                   F("target_region_id", &OrgPlanProject::TargetRegionID, OmitEmpty),
                   F("target_region", &OrgPlanProject::TargetRegion, OmitEmpty),
                   F("versions", &OrgPlanProject::Versions), F("domains", &OrgPlanProject::Domains, OmitEmpty),
                   F("bindings", &OrgPlanProject::Bindings, OmitEmpty),
                   F("collision", &OrgPlanProject::Collision),
                   F("suggested_name", &OrgPlanProject::SuggestedName, OmitEmpty),
                   F("status", &OrgPlanProject::Status), F("issues", &OrgPlanProject::Issues))
ZELK_RECORD_DEFINE(OrgPlanBinding, F("source_id", &OrgPlanBinding::SourceID), F("name", &OrgPlanBinding::Name),
                   F("type", &OrgPlanBinding::Type), F("plan", &OrgPlanBinding::Plan, OmitEmpty),
                   F("target_name", &OrgPlanBinding::TargetName),
                   F("target_region_id", &OrgPlanBinding::TargetRegionID, OmitEmpty),
                   F("data", &OrgPlanBinding::Data), F("data_bytes", &OrgPlanBinding::DataBytes),
                   F("data_restore", &OrgPlanBinding::DataRestore),
                   F("data_redis_version", &OrgPlanBinding::DataRedisVersion, OmitEmpty),
                   F("target_redis_version", &OrgPlanBinding::TargetRedisVersion, OmitEmpty),
                   F("status", &OrgPlanBinding::Status), F("issues", &OrgPlanBinding::Issues))
ZELK_RECORD_DEFINE(OrgManualStep, F("code", &OrgManualStep::Code), F("message", &OrgManualStep::Message),
                   F("items", &OrgManualStep::Items, OmitEmpty))
ZELK_RECORD_DEFINE(OrgPlanHistoryProject, F("source_id", &OrgPlanHistoryProject::SourceID),
                   F("name", &OrgPlanHistoryProject::Name),
                   F("deployments", &OrgPlanHistoryProject::Deployments),
                   F("workflow_runs", &OrgPlanHistoryProject::WorkflowRuns),
                   F("trigger_events", &OrgPlanHistoryProject::TriggerEvents),
                   F("dropped_by_retention", &OrgPlanHistoryProject::DroppedByRetention, OmitEmpty))
ZELK_RECORD_DEFINE(OrgPlanHistory, F("import", &OrgPlanHistory::Import),
                   F("exported_at", &OrgPlanHistory::ExportedAt, OmitEmpty),
                   F("projects", &OrgPlanHistory::Projects, OmitEmpty),
                   F("usage_records", &OrgPlanHistory::UsageRecords), F("bills", &OrgPlanHistory::Bills),
                   F("bills_imported", &OrgPlanHistory::BillsImported))
ZELK_RECORD_DEFINE(OrgImportPlan, F("generated_at", &OrgImportPlan::GeneratedAt, OmitEmpty),
                   F("source", &OrgImportPlan::Source), F("contents", &OrgImportPlan::Contents, OmitEmpty),
                   F("regions", &OrgImportPlan::Regions), F("projects", &OrgImportPlan::Projects),
                   F("bindings", &OrgImportPlan::Bindings),
                   F("organization", &OrgImportPlan::Organization, OmitEmpty),
                   F("manual_steps", &OrgImportPlan::ManualSteps),
                   F("history", &OrgImportPlan::History, OmitEmpty), F("issues", &OrgImportPlan::Issues, OmitEmpty),
                   F("blocking", &OrgImportPlan::Blocking), F("warnings", &OrgImportPlan::Warnings),
                   F("can_apply", &OrgImportPlan::CanApply))
ZELK_RECORD_DEFINE(OrgReportItem, F("section", &OrgReportItem::Section), F("source", &OrgReportItem::Source),
                   F("name", &OrgReportItem::Name), F("target_id", &OrgReportItem::TargetID, OmitEmpty),
                   F("status", &OrgReportItem::Status), F("message", &OrgReportItem::Message, OmitEmpty))
ZELK_RECORD_DEFINE(OrgReportSkipped, F("section", &OrgReportSkipped::Section), F("name", &OrgReportSkipped::Name),
                   F("message", &OrgReportSkipped::Message))
ZELK_RECORD_DEFINE(OrgTransferReport, F("started_at", &OrgTransferReport::StartedAt, OmitEmpty),
                   F("finished_at", &OrgTransferReport::FinishedAt, OmitEmpty),
                   F("counts", &OrgTransferReport::Counts, OmitEmpty),
                   F("items", &OrgTransferReport::Items, OmitEmpty),
                   F("manual_steps", &OrgTransferReport::ManualSteps, OmitEmpty),
                   F("warnings", &OrgTransferReport::Warnings, OmitEmpty),
                   F("entries", &OrgTransferReport::Entries, OmitEmpty),
                   F("bytes", &OrgTransferReport::Bytes, OmitEmpty),
                   F("skipped", &OrgTransferReport::Skipped, OmitEmpty))
ZELK_RECORD_DEFINE(OrgTransfer, F("id", &OrgTransfer::ID), F("kind", &OrgTransfer::Kind),
                   F("status", &OrgTransfer::Status), F("phase", &OrgTransfer::Phase, OmitEmpty),
                   F("progress", &OrgTransfer::Progress), F("message", &OrgTransfer::Message, OmitEmpty),
                   F("options", &OrgTransfer::Options, OmitEmpty),
                   F("estimate", &OrgTransfer::Estimate, OmitEmpty),
                   F("destination", &OrgTransfer::Destination, OmitEmpty),
                   F("package", &OrgTransfer::Package, OmitEmpty), F("upload", &OrgTransfer::Upload, OmitEmpty),
                   F("source", &OrgTransfer::Source, OmitEmpty), F("plan", &OrgTransfer::Plan, OmitEmpty),
                   F("report", &OrgTransfer::Report, OmitEmpty),
                   F("created_by", &OrgTransfer::CreatedBy, OmitEmpty),
                   F("created_at", &OrgTransfer::CreatedAt, OmitEmpty),
                   F("updated_at", &OrgTransfer::UpdatedAt, OmitEmpty),
                   F("finished_at", &OrgTransfer::FinishedAt, OmitEmpty),
                   F("expires_at", &OrgTransfer::ExpiresAt, OmitEmpty))
ZELK_RECORD_DEFINE(OrgHistoryRecord, F("id", &OrgHistoryRecord::ID), F("kind", &OrgHistoryRecord::Kind),
                   F("source_table", &OrgHistoryRecord::SourceTable, OmitEmpty),
                   F("project_id", &OrgHistoryRecord::ProjectID, OmitEmpty),
                   F("source_project_id", &OrgHistoryRecord::SourceProjectID, OmitEmpty),
                   F("subject", &OrgHistoryRecord::Subject, OmitEmpty),
                   F("period_date", &OrgHistoryRecord::PeriodDate, OmitEmpty), F("data", &OrgHistoryRecord::Data))

bool OrgTransfer::Finished() const {
    // True for every way a transfer can end, not just for success: "failed", "expired" and
    // "cancelled" count as well, so a caller that needs the outcome must still read Status. The
    // comparison is exact and case-sensitive. Any other text, an empty or unknown status included,
    // counts as still going on, so code that waits for this to turn true would keep waiting on a
    // new end state until it is added here. FinishedAt and Progress play no part in the answer.
    return Status == "failed" || Status == "expired" || Status == "cancelled" || Status == "completed";
}

}  // namespace zelk::api
