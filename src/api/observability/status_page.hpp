// The organisation's public status page: its settings and the uptime checks it can show.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

// Declared only, as the functions below take it by reference and need no full type.
class Client;

// The page's own settings as the server reports them; a save takes StatusPageInput, which has no
// id and no Exists.
struct StatusPage {
    std::string ID, Slug, Title, Description, LogoURL, CustomDomain;
    bool IsPublic = false, ShowIncidentHistory = false;
    int64_t HistoryDays = 0;
    bool Exists = false;  // saved at least once
};
// The keys without OmitEmpty are written even when false or zero, so a page that was not saved yet
// still shows "exists": false in the output.
ZELK_RECORD(StatusPage, F("id", &StatusPage::ID, OmitEmpty), F("slug", &StatusPage::Slug),
            F("title", &StatusPage::Title), F("description", &StatusPage::Description, OmitEmpty),
            F("logo_url", &StatusPage::LogoURL, OmitEmpty), F("custom_domain", &StatusPage::CustomDomain, OmitEmpty),
            F("is_public", &StatusPage::IsPublic), F("show_incident_history", &StatusPage::ShowIncidentHistory),
            F("history_days", &StatusPage::HistoryDays), F("exists", &StatusPage::Exists))

// An uptime check of the organisation as the page sees it.
struct StatusPageComponent {
    std::string ID, Name, ProjectID, ProjectName;
    bool ShowOnStatusPage = false;
    // Left out of the JSON when empty; Name is a key of its own and is written regardless.
    std::string StatusPageName;
    int64_t StatusPageOrder = 0;
    std::string Status;
};
ZELK_RECORD(StatusPageComponent, F("id", &StatusPageComponent::ID), F("name", &StatusPageComponent::Name),
            F("project_id", &StatusPageComponent::ProjectID),
            F("project_name", &StatusPageComponent::ProjectName, OmitEmpty),
            F("show_on_status_page", &StatusPageComponent::ShowOnStatusPage),
            F("status_page_name", &StatusPageComponent::StatusPageName, OmitEmpty),
            F("status_page_order", &StatusPageComponent::StatusPageOrder), F("status", &StatusPageComponent::Status))

struct StatusPageSettings {
    StatusPage Page;
    std::vector<StatusPageComponent> Components;
    // Held as raw JSON, so its layout can change without a change to a record here. Empty when the
    // answer has none.
    std::optional<Json> Preview;
    std::string PublicPath;
};
ZELK_RECORD(StatusPageSettings, F("page", &StatusPageSettings::Page),
            F("components", &StatusPageSettings::Components), F("preview", &StatusPageSettings::Preview, OmitEmpty),
            F("public_path", &StatusPageSettings::PublicPath))

struct StatusPageComponentInput {
    std::string ID;
    bool ShowOnStatusPage = false;
    std::optional<std::string> StatusPageName;
    // Optional, unlike in StatusPageComponent, so that a position of 0 can be told from no
    // position given.
    std::optional<int64_t> StatusPageOrder;
};
// A component with just an id and the flag gives {"id":"c1","show_on_status_page":false}; the flag
// has no unset state, so each component sent states it.
ZELK_RECORD(StatusPageComponentInput, F("id", &StatusPageComponentInput::ID),
            F("show_on_status_page", &StatusPageComponentInput::ShowOnStatusPage),
            F("status_page_name", &StatusPageComponentInput::StatusPageName, OmitEmpty),
            F("status_page_order", &StatusPageComponentInput::StatusPageOrder, OmitEmpty))

// The body of a save: slug, title and the public flag always; the rest when set.
struct StatusPageInput {
    std::string Slug, Title;
    std::optional<std::string> Description, LogoURL, CustomDomain;
    bool IsPublic = false;
    // A plain bool could not tell false from not given; the optional can, so leaving it unset does
    // not turn the setting off in the request.
    std::optional<bool> ShowIncidentHistory;
    std::optional<int64_t> HistoryDays;
    // Has no unset state of its own: an empty list counts as not given, since the key is
    // OmitEmpty.
    std::vector<StatusPageComponentInput> Components;
};
ZELK_RECORD(StatusPageInput, F("slug", &StatusPageInput::Slug), F("title", &StatusPageInput::Title),
            F("description", &StatusPageInput::Description, OmitEmpty),
            F("logo_url", &StatusPageInput::LogoURL, OmitEmpty),
            F("custom_domain", &StatusPageInput::CustomDomain, OmitEmpty),
            F("is_public", &StatusPageInput::IsPublic),
            F("show_incident_history", &StatusPageInput::ShowIncidentHistory, OmitEmpty),
            F("history_days", &StatusPageInput::HistoryDays, OmitEmpty),
            F("components", &StatusPageInput::Components, OmitEmpty))

// GET /observability/status-page.
StatusPageSettings GetStatusPage(const Client& c, std::stop_token ctx);

// PUT /observability/status-page.
StatusPageSettings SetStatusPage(const Client& c, std::stop_token ctx, const StatusPageInput& in);

}  // namespace zelk::api
