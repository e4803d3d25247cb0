/*
 * Fetches rightsizing recommendations and sends the decision on one. Each public call builds a
 * Request and hands it to one of two helpers, which send it through doObject and return the record
 * decoded by the field tables below. The helpers differ in how they read a 404: for the two GETs,
 * orUnsupported takes it as a server without the feature, while for apply and dismiss,
 * rightsizingNotFound first looks at the error code, to tell a project without an open
 * recommendation from such a server. No state is kept between calls.
 */
#include "api/observability/rightsizing.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Each table ties a JSON key to its member, so a member can be renamed freely while a key has to
// stay as the server spells it. A member missing from its table takes no part in the conversion.
ZELK_RECORD_DEFINE(RightsizingSize, F("cpu_m", &RightsizingSize::CPUM), F("memory_mb", &RightsizingSize::MemoryMB))
ZELK_RECORD_DEFINE(RightsizingProject, F("id", &RightsizingProject::ID), F("name", &RightsizingProject::Name),
                   F("slug", &RightsizingProject::Slug), F("service_type", &RightsizingProject::ServiceType))
ZELK_RECORD_DEFINE(RightsizingChanges, F("cpu", &RightsizingChanges::CPU), F("memory", &RightsizingChanges::Memory))
ZELK_RECORD_DEFINE(RightsizingEvidence, F("window_days", &RightsizingEvidence::WindowDays),
                   F("from", &RightsizingEvidence::From, OmitEmpty), F("to", &RightsizingEvidence::To, OmitEmpty),
                   F("days", &RightsizingEvidence::Days), F("sessions", &RightsizingEvidence::Sessions),
                   F("always_on", &RightsizingEvidence::AlwaysOn),
                   F("memory_max_mb", &RightsizingEvidence::MemoryMaxMB),
                   F("memory_p95_mb", &RightsizingEvidence::MemoryP95MB),
                   F("memory_basis", &RightsizingEvidence::MemoryBasis, OmitEmpty),
                   F("memory_margin", &RightsizingEvidence::MemoryMargin),
                   F("memory_near_limit", &RightsizingEvidence::MemoryNearLimit),
                   F("cpu_max_m", &RightsizingEvidence::CPUMaxM), F("cpu_p95_m", &RightsizingEvidence::CPUP95M),
                   F("cpu_basis", &RightsizingEvidence::CPUBasis, OmitEmpty),
                   F("cpu_margin", &RightsizingEvidence::CPUMargin), F("oom_kills", &RightsizingEvidence::OOMKills),
                   F("throttled_ratio", &RightsizingEvidence::ThrottledRatio))
ZELK_RECORD_DEFINE(RightsizingFreed, F("cpu_m", &RightsizingFreed::CPUM), F("memory_mb", &RightsizingFreed::MemoryMB),
                   F("pods", &RightsizingFreed::Pods), F("always_on", &RightsizingFreed::AlwaysOn),
                   F("peak_cpu_m", &RightsizingFreed::PeakCPUM),
                   F("peak_memory_mb", &RightsizingFreed::PeakMemoryMB))
ZELK_RECORD_DEFINE(RightsizingSavings, F("basis", &RightsizingSavings::Basis),
                   F("monthly", &RightsizingSavings::Monthly),
                   F("currency", &RightsizingSavings::Currency, OmitEmpty),
                   F("allocation", &RightsizingSavings::Allocation, OmitEmpty),
                   F("freed_allocation", &RightsizingSavings::FreedAllocation, OmitEmpty))
ZELK_RECORD_DEFINE(RightsizingBlock, F("code", &RightsizingBlock::Code), F("message", &RightsizingBlock::Message))
ZELK_RECORD_DEFINE(Recommendation, F("id", &Recommendation::ID), F("project_id", &Recommendation::ProjectID),
                   F("project", &Recommendation::Project, OmitEmpty),
                   F("region_id", &Recommendation::RegionID, OmitEmpty), F("status", &Recommendation::Status),
                   F("direction", &Recommendation::Direction), F("current", &Recommendation::Current),
                   F("recommended", &Recommendation::Recommended), F("changes", &Recommendation::Changes),
                   F("reasons", &Recommendation::Reasons), F("evidence", &Recommendation::Evidence),
                   F("freed", &Recommendation::Freed), F("savings", &Recommendation::Savings),
                   F("blocked", &Recommendation::Blocked),
                   F("computed_at", &Recommendation::ComputedAt, OmitEmpty),
                   F("snoozed_until", &Recommendation::SnoozedUntil, OmitEmpty),
                   F("decided_at", &Recommendation::DecidedAt, OmitEmpty),
                   F("applied_version_id", &Recommendation::AppliedVersionID, OmitEmpty))
ZELK_RECORD_DEFINE(RightsizingSummary, F("count", &RightsizingSummary::Count),
                   F("monthly_savings", &RightsizingSummary::MonthlySavings),
                   F("currency", &RightsizingSummary::Currency, OmitEmpty),
                   F("freed_memory_mb", &RightsizingSummary::FreedMemoryMB),
                   F("freed_cpu_m", &RightsizingSummary::FreedCPUM))
ZELK_RECORD_DEFINE(RightsizingList, F("data", &RightsizingList::Data), F("summary", &RightsizingList::Summary))
ZELK_RECORD_DEFINE(RightsizingCollecting, F("days", &RightsizingCollecting::Days),
                   F("required_days", &RightsizingCollecting::RequiredDays),
                   F("sessions", &RightsizingCollecting::Sessions),
                   F("required_sessions", &RightsizingCollecting::RequiredSessions),
                   F("window_days", &RightsizingCollecting::WindowDays))
ZELK_RECORD_DEFINE(ProjectRightsizing, F("status", &ProjectRightsizing::Status),
                   F("reason", &ProjectRightsizing::Reason, OmitEmpty), F("data", &ProjectRightsizing::Data),
                   F("collecting", &ProjectRightsizing::Collecting),
                   F("pending_deploy", &ProjectRightsizing::PendingDeploy))
ZELK_RECORD_DEFINE(RightsizingVersion, F("id", &RightsizingVersion::ID), F("number", &RightsizingVersion::Number),
                   F("label", &RightsizingVersion::Label))
ZELK_RECORD_DEFINE(RightsizingApplied, F("data", &RightsizingApplied::Data),
                   F("version", &RightsizingApplied::Version),
                   F("deploy_required", &RightsizingApplied::DeployRequired),
                   F("message", &RightsizingApplied::Message))

namespace {

// The dismiss answer holds the recommendation under `data`. The other answers need no such wrapper
// because their public types have `data` as a member of their own.
struct RecommendationAnswer {
    Recommendation Data;
};
ZELK_RECORD_DEFINE(RecommendationAnswer, F("data", &RecommendationAnswer::Data))

std::string rightsizingPath(const std::string& projectID) { return projectPath(projectID, "/rightsizing"); }

// A 404 of these endpoints: the server has no rightsizing.
template <class T>
T orUnsupported(const Client& c, std::stop_token ctx, const Request& r) {
    try {
        return doObject<T>(c, ctx, r);
    } catch (const APIError& e) {
        // unsupportedError() leaves by throwing, so the line after it serves the other statuses: a
        // 500, for example, goes on to the caller as the same exception object.
        if (e.StatusCode == 404) unsupportedError();
        throw;
    }
}

// A 404 "rightsizing_none": no open recommendation; another 404: no rightsizing at all.
template <class T>
T rightsizingNotFound(const Client& c, std::stop_token ctx, const Request& r) {
    try {
        return doObject<T>(c, ctx, r);
    } catch (const APIError& e) {
        // The status is tested before the code, so a 403 passes through unchanged whatever code it
        // has. What gets beyond this line is a 404.
        if (e.StatusCode != 404) throw;
        // Callers can tell this case from a missing feature by ErrNoRecommendation; a 404 with
        // another code, or with an empty one, goes on to the line below.
        if (e.Code == "rightsizing_none") throw SentinelError(ErrNoRecommendation);
        // This has to throw, since the function has no value to return after it.
        unsupportedError();
    }
}

}  // namespace

std::string Recommendation::ProjectName() const {
    // The optional is tested before it is dereferenced. A project that is present but has an empty
    // name also falls back to the id, so with ProjectID "p1" and Name "" the result is "p1".
    if (Project && !Project->Name.empty()) return Project->Name;
    return ProjectID;
}

RightsizingList Rightsizing(const Client& c, std::stop_token ctx) {
    return orUnsupported<RightsizingList>(c, ctx, {.Method = "GET", .Path = "/rightsizing"});
}

// A 404 here is the not-supported error even with the code "rightsizing_none", as orUnsupported
// does not look at the code. A project still gathering data is told by the Status and Collecting
// members of a normal answer.
ProjectRightsizing GetProjectRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID) {
    return orUnsupported<ProjectRightsizing>(c, ctx, {.Method = "GET", .Path = rightsizingPath(projectID)});
}

RightsizingApplied ApplyRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID) {
    // The request has no body and no recommendation id: the project in the path is all that
    // selects what gets applied.
    return rightsizingNotFound<RightsizingApplied>(c, ctx,
                                                   {.Method = "POST", .Path = rightsizingPath(projectID) + "/apply"});
}

Recommendation DismissRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  int64_t snoozeDays) {
    Request r{.Method = "POST", .Path = rightsizingPath(projectID) + "/dismiss"};
    // Starts as an object so that a dismissal without a snooze sends {} instead of null.
    Json body = Json::object();
    // Zero and negative values leave the key out; 14 gives {"snooze_days":14}.
    if (snoozeDays > 0) body["snooze_days"] = snoozeDays;
    r.Body.emplace(body);
    // Decodes the wrapper and hands back its content, so callers do not see the `data` level.
    return rightsizingNotFound<RecommendationAnswer>(c, ctx, r).Data;
}

}  // namespace zelk::api
