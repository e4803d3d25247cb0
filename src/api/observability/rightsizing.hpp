// Rightsizing recommendations: the organisation's open ones, one project's state, and applying
// or dismissing a project's recommendation.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/errors.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RightsizingSize {
    int64_t CPUM = 0;      // millicores
    int64_t MemoryMB = 0;  // MiB
};
ZELK_RECORD_DECLARE(RightsizingSize)

struct RightsizingProject {
    std::string ID, Name, Slug, ServiceType;
};
ZELK_RECORD_DECLARE(RightsizingProject)

struct RightsizingChanges {
    std::string CPU, Memory;
};
ZELK_RECORD_DECLARE(RightsizingChanges)

struct RightsizingEvidence {
    int64_t WindowDays = 0;
    std::string From, To;
    int64_t Days = 0, Sessions = 0;
    bool AlwaysOn = false;
    std::optional<FlexFloat> MemoryMaxMB, MemoryP95MB;
    std::string MemoryBasis;
    std::optional<FlexFloat> MemoryMargin;
    bool MemoryNearLimit = false;
    std::optional<int64_t> CPUMaxM, CPUP95M;
    std::string CPUBasis;
    std::optional<FlexFloat> CPUMargin;
    int64_t OOMKills = 0;
    FlexFloat ThrottledRatio;  // a fraction of the CPU periods
};
ZELK_RECORD_DECLARE(RightsizingEvidence)

// Signed: a larger size frees a negative amount.
struct RightsizingFreed {
    int64_t CPUM = 0, MemoryMB = 0, Pods = 0;
    bool AlwaysOn = false;
    int64_t PeakCPUM = 0, PeakMemoryMB = 0;
};
ZELK_RECORD_DECLARE(RightsizingFreed)

struct RightsizingSavings {
    std::string Basis;  // "usage": billed by use
    std::optional<FlexFloat> Monthly;
    std::string Currency;
    std::optional<RightsizingSize> Allocation, FreedAllocation;
};
ZELK_RECORD_DECLARE(RightsizingSavings)

struct RightsizingBlock {
    std::string Code, Message;
};
ZELK_RECORD_DECLARE(RightsizingBlock)

struct Recommendation {
    std::string ID, ProjectID;
    std::optional<RightsizingProject> Project;
    std::string RegionID, Status, Direction;
    RightsizingSize Current, Recommended;
    RightsizingChanges Changes;
    std::vector<std::string> Reasons;
    RightsizingEvidence Evidence;
    RightsizingFreed Freed;
    std::optional<RightsizingSavings> Savings;
    std::optional<RightsizingBlock> Blocked;
    std::string ComputedAt, SnoozedUntil, DecidedAt, AppliedVersionID;

    // The embedded project's name, else the project id.
    std::string ProjectName() const;
};
ZELK_RECORD_DECLARE(Recommendation)

struct RightsizingSummary {
    int64_t Count = 0;
    std::optional<FlexFloat> MonthlySavings;
    std::string Currency;
    int64_t FreedMemoryMB = 0, FreedCPUM = 0;
};
ZELK_RECORD_DECLARE(RightsizingSummary)

struct RightsizingList {
    std::vector<Recommendation> Data;
    RightsizingSummary Summary;
};
ZELK_RECORD_DECLARE(RightsizingList)

struct RightsizingCollecting {
    int64_t Days = 0, RequiredDays = 0, Sessions = 0, RequiredSessions = 0, WindowDays = 0;
};
ZELK_RECORD_DECLARE(RightsizingCollecting)

struct ProjectRightsizing {
    std::string Status;  // "open", "collecting", "right_sized", ...
    std::string Reason;
    std::optional<Recommendation> Data;
    std::optional<RightsizingCollecting> Collecting;
    bool PendingDeploy = false;
};
ZELK_RECORD_DECLARE(ProjectRightsizing)

struct RightsizingVersion {
    std::string ID;
    int64_t Number = 0;
    std::string Label;
};
ZELK_RECORD_DECLARE(RightsizingVersion)

struct RightsizingApplied {
    Recommendation Data;
    RightsizingVersion Version;
    bool DeployRequired = false;
    std::string Message;
};
ZELK_RECORD_DECLARE(RightsizingApplied)

// The project has no recommendation that can be applied or dismissed.
inline const Sentinel ErrNoRecommendation{"the project has no open rightsizing recommendation"};

// GET /rightsizing; a 404 is the not-supported error.
RightsizingList Rightsizing(const Client& c, std::stop_token ctx);
// GET /projects/{project}/rightsizing; a 404 is the not-supported error.
ProjectRightsizing GetProjectRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID);
// POST /projects/{project}/rightsizing/apply. A 404 with the code "rightsizing_none" is
// ErrNoRecommendation, another 404 the not-supported error.
RightsizingApplied ApplyRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID);
// POST /projects/{project}/rightsizing/dismiss with snooze_days when above 0; errors as Apply.
Recommendation DismissRightsizing(const Client& c, std::stop_token ctx, const std::string& projectID,
                                  int64_t snoozeDays);

}  // namespace zelk::api
