// Alerting of the organisation: channels (where alert messages go), rules (what fires them),
// fired events and the log of deliveries. These endpoints sit outside any project path.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/observability/attrs.hpp"
#include "api/types.hpp"

namespace zelk::api {

class Client;

// A destination of alert messages. The server shows a non-secret view of the configuration:
// the host of a URL, whether a secret is set, the chat id, the addresses.
struct AlertChannel {
    std::string ID, Name, Type;
    ObsAttrs Config;
    bool IsEnabled = false;
    std::string LastTestAt;
    std::optional<bool> LastTestOK;  // absent: never tested
    std::string LastTestError, CreatedAt;
};
ZELK_RECORD_DECLARE(AlertChannel)

// The body of a create or update; members not set are left out. The type is sent on create only.
struct AlertChannelInput {
    std::optional<std::string> Name, Type;
    Json Config;  // an object; left out when empty
    std::optional<bool> IsEnabled;
};
ZELK_RECORD_DECLARE(AlertChannelInput)

struct AlertChannelTest {
    bool OK = false;
    std::optional<int64_t> ResponseCode;
    std::string Error;
    AlertChannel Channel;
};
ZELK_RECORD_DECLARE(AlertChannelTest)

struct AlertRule {
    std::string ID, Name, Type, ProjectID, RegionID;
    ObsAttrs Params;
    std::string Severity;
    int64_t CooldownMinutes = 0;
    std::vector<std::string> ChannelIDs;
    bool IsEnabled = false;
    std::string State;
    std::optional<double> LastValue;
    std::string LastEvaluatedAt, LastFiredAt;
};
ZELK_RECORD_DECLARE(AlertRule)

// The body of a create or update; members not set are left out, an empty project id is sent
// (it lifts the project limit).
struct AlertRuleInput {
    std::optional<std::string> Name, Type, ProjectID, RegionID;
    Json Params;  // an object; left out when empty
    std::optional<std::string> Severity;
    std::optional<int64_t> CooldownMinutes;
    std::optional<std::vector<std::string>> ChannelIDs;
    std::optional<bool> IsEnabled;
};
ZELK_RECORD_DECLARE(AlertRuleInput)

struct AlertEvent {
    std::string ID, AlertRuleID, Type, Severity, Status, Title, Message;
    ObsAttrs Data;
    std::string ProjectID, FiredAt, ResolvedAt;
};
ZELK_RECORD_DECLARE(AlertEvent)

// The event a delivery belongs to, as the delivery log shows it.
struct AlertDeliveryEvent {
    std::string Title, Severity, Status;
};
ZELK_RECORD_DECLARE(AlertDeliveryEvent)

struct AlertDelivery {
    std::string ID, AlertEventID, AlertChannelID, ChannelName, ChannelType, Kind, Status;
    int64_t Attempts = 0;
    std::optional<int64_t> ResponseCode;
    std::string LastError, NextAttemptAt, SentAt, CreatedAt;
    std::optional<AlertDeliveryEvent> Event;
};
ZELK_RECORD_DECLARE(AlertDelivery)

// One page of the delivery log; the page is all zeros when the server sent none.
struct AlertDeliveryLog {
    std::vector<AlertDelivery> Deliveries;
    Page Paging;
};
ZELK_RECORD_DECLARE(AlertDeliveryLog)

// GET /observability/alert-channels.
std::vector<AlertChannel> ListAlertChannels(const Client& c, std::stop_token ctx);

// The first channel whose id is the reference, else the first whose name matches it under
// simple case folding; null when none does.
const AlertChannel* PickAlertChannel(const std::vector<AlertChannel>& channels, const std::string& ref);

// Lists the channels and picks the reference; none: NotFoundError "alert channel".
AlertChannel FindAlertChannel(const Client& c, std::stop_token ctx, const std::string& ref);

AlertChannel CreateAlertChannel(const Client& c, std::stop_token ctx, const AlertChannelInput& in);
// The type of the input is not sent.
AlertChannel UpdateAlertChannel(const Client& c, std::stop_token ctx, const std::string& id, AlertChannelInput in);
void DeleteAlertChannel(const Client& c, std::stop_token ctx, const std::string& id);
// POST .../alert-channels/{id}/test: sends a test message now.
AlertChannelTest TestAlertChannel(const Client& c, std::stop_token ctx, const std::string& id);

// GET /observability/alert-rules.
std::vector<AlertRule> ListAlertRules(const Client& c, std::stop_token ctx);
// As FindAlertChannel; none: NotFoundError "alert rule".
AlertRule FindAlertRule(const Client& c, std::stop_token ctx, const std::string& ref);
AlertRule CreateAlertRule(const Client& c, std::stop_token ctx, const AlertRuleInput& in);
// The type of the input is not sent.
AlertRule UpdateAlertRule(const Client& c, std::stop_token ctx, const std::string& id, AlertRuleInput in);
void DeleteAlertRule(const Client& c, std::stop_token ctx, const std::string& id);

// GET /observability/alert-events; the status is sent when not empty.
std::vector<AlertEvent> ListAlertEvents(const Client& c, std::stop_token ctx, const std::string& status);

// GET /observability/alert-deliveries; channel id and status are sent when not empty. A bare
// list or a paged one; a list that does not decode: "decode alert deliveries: …".
AlertDeliveryLog ListAlertDeliveries(const Client& c, std::stop_token ctx, const std::string& channelID,
                                     const std::string& status);

// POST .../alert-deliveries/{id}/retry; 404: NotFoundError "alert delivery" with the id.
AlertDelivery RetryAlertDelivery(const Client& c, std::stop_token ctx, const std::string& id);

}  // namespace zelk::api
