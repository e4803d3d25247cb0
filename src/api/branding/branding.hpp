// Branding of the installation or of one organisation (names, colours, login texts, support
// contacts, logos, footer links) and a project's monthly cost limit: client operations that no
// command uses yet.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;

struct FooterLink {
    std::string Label{};
    std::string URL{};
};
ZELK_RECORD_DECLARE(FooterLink)

// Branding as stored at one scope ("install" or "organization").
struct BrandingSettings {
    std::string Scope{};  // set from the request, never read from the answer
    Json Stored = Json::object();
    Json Branding = Json::object();
    bool TenantOverridesEnabled = false;
    std::optional<bool> Enabled{};

    // The stored value of the key when it is a non-empty text.
    std::pair<std::string, bool> StoredString(const std::string& key) const;
    // Whether the image of one of the five image keys (logo_light_url, …) was uploaded.
    bool Uploaded(const std::string& imageKey) const;
    // The stored footer links; anything unreadable gives none.
    std::vector<FooterLink> FooterLinks() const;
};
void to_json(Json& j, const BrandingSettings& v);
void from_json(const Json& j, BrandingSettings& v);

// "organization" for an organisation's caller on a platform with several organisations,
// otherwise "install" (also on a server without the permissions endpoint).
std::string BrandingScope(const Client& c, std::stop_token ctx);
BrandingSettings GetBranding(const Client& c, std::stop_token ctx, const std::string& scope);
BrandingSettings UpdateBranding(const Client& c, std::stop_token ctx, const std::string& scope, const Json& changes);

struct CostLimitSetting {
    double Amount = 0;
    std::string Action{};
    std::optional<Ref> UpdatedBy{};
    std::string UpdatedAt{};
};
ZELK_RECORD_DECLARE(CostLimitSetting)

// A project's cost limit and this month's spending against it.
struct CostLimit {
    bool Available = false;
    std::string Currency{};
    std::string Period{};
    std::optional<CostLimitSetting> Limit{};
    std::optional<double> MonthToDate{};
    std::optional<double> Forecast{};
    int64_t DaysElapsed = 0;
    int64_t DaysInMonth = 0;
    std::optional<double> Percent{};
    int64_t WarningPercent = 0;
    std::string State{};
    std::string WarnedAt{};
    std::string ReachedAt{};
    bool Stopped = false;
    bool CanManage = false;
    bool CanResume = false;
    std::string CheckedAt{};
};
ZELK_RECORD_DECLARE(CostLimit)

struct CostLimitInput {
    double Amount = 0;
    std::string Action{};
    std::string Currency{};
};
ZELK_RECORD_DECLARE(CostLimitInput)

// A 404 reads as "not supported by this Zelk API".
CostLimit GetCostLimit(const Client& c, std::stop_token ctx, const std::string& project);
CostLimit SetCostLimit(const Client& c, std::stop_token ctx, const std::string& project, const CostLimitInput& in);
CostLimit DeleteCostLimit(const Client& c, std::stop_token ctx, const std::string& project);

}  // namespace zelk::api
