/*
 * Reads and writes branding at one of two scopes, and a project's cost limit, over the API client.
 * Branding answers are fetched as raw text and decoded by a tolerant hand-written reader; the
 * query methods then look into the stored JSON on demand and answer "nothing" for values of the
 * wrong type. A caller usually gets the scope first, since it selects the endpoint. The cost limit
 * calls share one helper that sends the request and decodes the `data` member.
 */
#include "api/branding/branding.hpp"

#include <array>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/decode_data.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/permissions/permissions.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(FooterLink, F("label", &FooterLink::Label), F("url", &FooterLink::URL))
ZELK_RECORD_FIELDS(BrandingSettings, F("scope", &BrandingSettings::Scope), F("stored", &BrandingSettings::Stored),
                   F("branding", &BrandingSettings::Branding),
                   F("tenant_overrides_enabled", &BrandingSettings::TenantOverridesEnabled),
                   F("enabled", &BrandingSettings::Enabled, OmitEmpty))

void to_json(Json& j, const BrandingSettings& v) { rec::write(j, v); }

namespace {

// A member that holds an object; null, a list or any other value reads as an empty object.
Json objectOnly(const Json& j, const char* key) {
    // The parent is checked too, because from_json also passes a null answer here. A missing
    // member gives {} as well.
    if (!j.is_object()) return Json::object();
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return Json::object();
    return *it;
}

// The five image keys and the base names of their upload flags.
const std::array<std::pair<const char*, const char*>, 5> kImageKeys = {{
    {"logo_light_url", "logo_light"},
    {"logo_dark_url", "logo_dark"},
    {"logo_mark_url", "logo_mark"},
    {"favicon_url", "favicon"},
    {"email_logo_url", "email_logo"},
}};

// Only the exact text "organization" selects the tenant endpoint; every other scope, an empty one
// included, goes to the admin endpoint.
std::string brandingPath(const std::string& scope) {
    return scope == "organization" ? "/tenant/branding" : "/admin/branding";
}

// A parse or type failure is rethrown as an Error naming the method and path, with the cause
// nested inside. The scope is filled in after decoding, as from_json does not set it.
BrandingSettings decodeBranding(const std::string& body, const Request& r, const std::string& scope) {
    BrandingSettings out;
    try {
        parseJSON<Json>(body).get_to(out);
    } catch (const std::exception&) {
        std::throw_with_nested(Error("decode " + r.Method + " " + r.Path));
    }
    out.Scope = scope;
    return out;
}

}  // namespace

// A missing or null flag leaves the field as it was, so a fresh object keeps its defaults. A null
// answer reads as empty settings, while a list or a plain value throws.
void from_json(const Json& j, BrandingSettings& v) {
    if (j.is_object()) {
        if (auto it = j.find("tenant_overrides_enabled"); it != j.end() && !it->is_null())
            it->get_to(v.TenantOverridesEnabled);
        if (auto it = j.find("enabled"); it != j.end() && !it->is_null()) v.Enabled = it->get<bool>();
    } else if (!j.is_null()) {
        throw rec::typeError("object", j);
    }
    v.Stored = objectOnly(j, "stored");
    v.Branding = objectOnly(j, "branding");
}

// The flag is true only together with a non-empty text: a missing key, a value of another type and
// "" all give {"", false}, and the caller cannot tell them apart.
std::pair<std::string, bool> BrandingSettings::StoredString(const std::string& key) const {
    auto it = Stored.find(key);
    if (it == Stored.end() || !it->is_string()) return {"", false};
    std::string s = it->get<std::string>();
    if (s.empty()) return {"", false};
    return {s, true};
}

// The image key is translated to its flag in the stored settings: "favicon_url" looks up
// "favicon_uploaded". An unknown image key, a missing flag or one that is not a boolean gives
// false.
bool BrandingSettings::Uploaded(const std::string& imageKey) const {
    for (const auto& [key, base] : kImageKeys) {
        if (imageKey != key) continue;
        auto it = Stored.find(std::string(base) + "_uploaded");
        return it != Stored.end() && it->is_boolean() && it->get<bool>();
    }
    return false;
}

std::vector<FooterLink> BrandingSettings::FooterLinks() const {
    std::vector<FooterLink> out;
    auto it = Stored.find("footer_links");
    if (it == Stored.end() || it->is_null()) return out;
    try {
        it->get_to(out);
    } catch (const std::exception&) {
        // Emptying the list here means the caller gets the whole list or none, not the part read
        // before the failure.
        out.clear();
    }
    return out;
}

std::string BrandingScope(const Client& c, std::stop_token ctx) {
    Permissions p;
    try {
        p = GetPermissions(c, ctx);
    } catch (const std::exception& e) {
        // Only a server lacking the endpoint counts as "install". Other failures are passed on, so
        // that a lost connection is not mistaken for a scope.
        if (is(e, ErrNotSupported)) return "install";
        throw;
    }
    // Edition "multi" without platform admin rights gives "organization"; a platform admin there,
    // or anyone on another edition, gets "install".
    return p.Edition == "multi" && !p.PlatformAdmin ? "organization" : "install";
}

BrandingSettings GetBranding(const Client& c, std::stop_token ctx, const std::string& scope) {
    Request r{.Method = "GET", .Path = brandingPath(scope)};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeBranding(body, r, scope);
}

// The changes go out as given, and the result is decoded from the answer to the PUT, so no second
// read is needed.
BrandingSettings UpdateBranding(const Client& c, std::stop_token ctx, const std::string& scope, const Json& changes) {
    Request r{.Method = "PUT", .Path = brandingPath(scope), .Body = changes};
    std::string body;
    c.do_(ctx, r, &body);
    return decodeBranding(body, r, scope);
}

ZELK_RECORD_DEFINE(CostLimitSetting, F("amount", &CostLimitSetting::Amount), F("action", &CostLimitSetting::Action),
                   F("updated_by", &CostLimitSetting::UpdatedBy, OmitEmpty),
                   F("updated_at", &CostLimitSetting::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(CostLimit, F("available", &CostLimit::Available), F("currency", &CostLimit::Currency),
                   F("period", &CostLimit::Period), F("limit", &CostLimit::Limit),
                   F("month_to_date", &CostLimit::MonthToDate), F("forecast", &CostLimit::Forecast),
                   F("days_elapsed", &CostLimit::DaysElapsed), F("days_in_month", &CostLimit::DaysInMonth),
                   F("percent", &CostLimit::Percent), F("warning_percent", &CostLimit::WarningPercent),
                   F("state", &CostLimit::State), F("warned_at", &CostLimit::WarnedAt, OmitEmpty),
                   F("reached_at", &CostLimit::ReachedAt, OmitEmpty), F("stopped", &CostLimit::Stopped),
                   F("can_manage", &CostLimit::CanManage), F("can_resume", &CostLimit::CanResume),
                   F("checked_at", &CostLimit::CheckedAt, OmitEmpty))
ZELK_RECORD_DEFINE(CostLimitInput, F("amount", &CostLimitInput::Amount), F("action", &CostLimitInput::Action),
                   F("currency", &CostLimitInput::Currency, OmitEmpty))

namespace {

// A missing endpoint surfaces as ErrNotSupported through doOrUnsupported; other errors pass
// unchanged. The method and path also label decoding errors, for example "GET
// /projects/p1/billing/cost-limit".
CostLimit costLimitRequest(const Client& c, std::stop_token ctx, Request r) {
    std::string body;
    doOrUnsupported(c, ctx, r, &body);
    return decodeDataMember<CostLimit>(body, r.Method + " " + r.Path);
}

std::string costLimitPath(const std::string& project) { return "/projects/" + segment(project) + "/billing/cost-limit"; }

}  // namespace

CostLimit GetCostLimit(const Client& c, std::stop_token ctx, const std::string& project) {
    return costLimitRequest(c, ctx, {.Method = "GET", .Path = costLimitPath(project)});
}

CostLimit SetCostLimit(const Client& c, std::stop_token ctx, const std::string& project, const CostLimitInput& in) {
    return costLimitRequest(c, ctx, {.Method = "PUT", .Path = costLimitPath(project), .Body = Json(in)});
}

// The answer to the DELETE is decoded as a CostLimit too, just like those of the read and the
// change.
CostLimit DeleteCostLimit(const Client& c, std::stop_token ctx, const std::string& project) {
    return costLimitRequest(c, ctx, {.Method = "DELETE", .Path = costLimitPath(project)});
}

}  // namespace zelk::api
