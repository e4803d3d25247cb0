/*
 * Turns the data service answers of a region into records and drives install, uninstall and the
 * wait for one service. A listing goes from the raw body through parseJSON to buildDataServices,
 * which flattens the services object into a vector with a fixed order. Install and uninstall share
 * serviceChange, which moves the answer's outer message into the returned record. WaitDataService
 * fetches the whole listing on each poll and picks its service out of it.
 */
#include "api/regions/data_services.hpp"

#include <algorithm>

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/url.hpp"
#include "util/text.hpp"

namespace zelk::api {

// The type is tested before each comparison, so null, arrays and objects end as false instead of
// throwing, and so do 2 and "yes". is_number_integer covers signed and unsigned numbers, which
// matters because the parser stores a plain 1 as unsigned.
void from_json(const Json& j, FlexBool& b) {
    // The decoded value stands for the raw text: true, "true", 1 and "1" only (1.0 is a float).
    b.Value = (j.is_boolean() && j.get<bool>()) || (j.is_string() && (j == "true" || j == "1")) ||
              (j.is_number_integer() && j == 1);
}

void to_json(Json& j, const FlexBool& b) { j = b.Value; }

ZELK_RECORD_DEFINE(DataServiceHealth, F("state", &DataServiceHealth::State),
                   F("message", &DataServiceHealth::Message, OmitEmpty),
                   F("details", &DataServiceHealth::Details, OmitEmpty))

ZELK_RECORD_FIELDS(DataService, F("service", &DataService::Service), F("installed", &DataService::Installed),
                   F("mode", &DataService::Mode, OmitEmpty), F("status", &DataService::Status),
                   F("status_message", &DataService::StatusMessage, OmitEmpty),
                   F("config", &DataService::Config, OmitEmpty),
                   F("bindings_count", &DataService::BindingsCount),
                   F("updated_at", &DataService::UpdatedAt, OmitEmpty),
                   F("health", &DataService::Health, OmitEmpty))

void from_json(const Json& j, DataService& s) {
    // readExcept reads the other fields by the table and hands back the raw config value, so its
    // type can be checked here. With the ordinary reader, a config such as [] could fail the whole
    // service.
    Json config = readExcept(j, s, "config");
    // Settings are free-form: anything but an object leaves them empty.
    if (config.is_object())
        for (auto& [k, v] : config.items()) s.Config[k] = v;
}

// Writing needs no special case: config goes out through the field table like the other members.
void to_json(Json& j, const DataService& s) { rec::write(j, s); }

ZELK_RECORD_DEFINE(DataServicesRedis, F("mode", &DataServicesRedis::Mode, OmitEmpty),
                   F("status", &DataServicesRedis::Status, OmitEmpty), F("has_password", &DataServicesRedis::HasPassword))

ZELK_RECORD_DEFINE(RegionDataServices, F("region_id", &RegionDataServices::RegionID),
                   F("namespace", &RegionDataServices::Namespace, OmitEmpty),
                   F("services", &RegionDataServices::Services),
                   F("region_redis", &RegionDataServices::RegionRedis, OmitEmpty),
                   F("can_manage", &RegionDataServices::CanManage),
                   F("connected", &RegionDataServices::Connected))

ZELK_RECORD_DEFINE(DataServiceInstall, F("service", &DataServiceInstall::Service),
                   F("status", &DataServiceInstall::Status), F("mode", &DataServiceInstall::Mode, OmitEmpty),
                   F("message", &DataServiceInstall::Message, OmitEmpty))

namespace {

// The envelope around an install or uninstall answer: the record sits under "data" and the message
// beside it, as in {"data":{"service":"kv","status":"installing"},"message":"Started"}.
struct DataServiceAnswer {
    DataServiceInstall Data{};
    std::string Message{};
};
ZELK_RECORD_DEFINE(DataServiceAnswer, F("data", &DataServiceAnswer::Data), F("message", &DataServiceAnswer::Message))

std::string servicesPath(const std::string& regionID) {
    // The path of the whole list. For a single service the callers add "/" and the name, which
    // they pass through segment themselves.
    return "/knative-regions/" + segment(regionID) + "/data-services";
}

// Fills the record in stages and returns early with what is known so far. An answer that is no
// object yields the region ID alone, one without a data object can add CanManage, and one without
// services adds the connection fields. A wrong type further in throws, and GetRegionDataServices
// turns that into a decoding error.
RegionDataServices buildDataServices(const Json& answer, const std::string& regionID) {
    RegionDataServices out;
    // Set from the argument first, so that the early returns still name the region.
    out.RegionID = regionID;
    if (!answer.is_object()) return out;
    // Read before data is looked at, so the right to manage is reported even for a region that has
    // no connection.
    if (auto ab = answer.find("abilities"); ab != answer.end() && ab->is_object()) {
        if (auto m = ab->find("manage"); m != ab->end()) out.CanManage = m->get<FlexBool>().Value;
    }
    auto data = answer.find("data");
    if (data == answer.end() || !data->is_object()) return out;
    // The presence of a data object is what marks the region as connected; no separate flag is
    // read from the answer.
    out.Connected = true;
    out.RegionID = data->value("region_id", std::string());
    // value() uses its default only when the key is missing. A key that is present with null or a
    // number throws a type error.
    out.Namespace = data->value("namespace", std::string());
    // A null here counts the same as a missing key and leaves RegionRedis unset.
    if (auto r = data->find("region_redis"); r != data->end() && !r->is_null()) out.RegionRedis = r->get<DataServicesRedis>();
    auto services = data->find("services");
    // No services is a valid answer: the region stays connected with an empty list.
    if (services == data->end() || services->is_null()) return out;
    // Raised as the JSON library's own type error (302 is its number for a wrong type), so it
    // takes the same way out as a failed get. An empty array is refused too, since only null and a
    // missing key count as empty.
    if (!services->is_object())
        throw Json::type_error::create(302, std::string("services: type must be object, but is ") +
                                                util::jsonTypeName(*services), nullptr);
    // The object key stands in when the entry names no service: {"kv":{"status":"ready"}} becomes
    // a record with Service "kv". A name inside the entry wins over the key.
    auto add = [&](const std::string& key, const Json& v) {
        DataService s = v.get<DataService>();
        if (s.Service.empty()) s.Service = key;
        out.Services.push_back(std::move(s));
    };
    // The first pass walks the known names rather than the answer, which gives them the display
    // order of DataServiceNames; names the answer lacks are skipped.
    for (auto name : DataServiceNames)
        if (auto it = services->find(std::string(name)); it != services->end()) add(it.key(), *it);
    // The second pass collects the remaining keys. For the keys zeta, postgres, alpha and kv the
    // final order is kv, postgres, alpha, zeta.
    std::vector<std::string> others;
    for (auto& [k, v] : services->items())
        if (std::find(DataServiceNames.begin(), DataServiceNames.end(), k) == DataServiceNames.end())
            others.push_back(k);
    // The explicit sort keeps the order independent of how Json stores its keys.
    std::sort(others.begin(), others.end());
    for (const auto& k : others) add(k, services->at(k));
    return out;
}

// The outer message replaces the one inside data even when it is empty, so callers see one source
// for Message.
DataServiceInstall serviceChange(const Client& c, std::stop_token ctx, const Request& r) {
    DataServiceAnswer a = doObject<DataServiceAnswer>(c, ctx, r);
    a.Data.Message = a.Message;
    return a.Data;
}

}  // namespace

// The match is exact and case-sensitive. The pointer refers into Services, so it is valid only
// while this record lives and the vector is left unchanged.
const DataService* RegionDataServices::Service(const std::string& name) const {
    for (const auto& s : Services)
        if (s.Service == name) return &s;
    return nullptr;
}

RegionDataServices GetRegionDataServices(const Client& c, std::stop_token ctx, const std::string& regionID,
                                         bool live) {
    Request r{.Method = "GET", .Path = servicesPath(regionID)};
    if (live) r.Query["live"] = {"1"};
    std::string body;
    // Kept outside the try block, so a failed request reaches the caller as it is and is not
    // reported as a decoding error.
    c.do_(ctx, r, &body);
    // A blank body is no error: the null value passed on gives a record with the region ID, not
    // connected and without services.
    if (util::trimSpace(body).empty()) return buildDataServices(Json(), regionID);
    try {
        return buildDataServices(parseJSON<Json>(body), regionID);
    } catch (const std::exception&) {
        // Gets only the request's name, such as "GET /knative-regions/r1/data-services", so it has
        // to be called inside the handler, where the current exception can still be reached. It
        // must not return, as no value follows it.
        rethrowDecode(r.Method + " " + r.Path);
    }
}

// Neither the service name nor the settings are checked here. A name outside DataServiceNames is
// sent like the others and left to the server to judge.
DataServiceInstall InstallDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                                      const std::string& service, const std::optional<Json>& settings) {
    return serviceChange(c, ctx,
                         {.Method = "POST",
                          .Path = servicesPath(regionID) + "/" + segment(service),
                          .Body = settings ? *settings : Json::object()});
}

DataServiceInstall UninstallDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& service) {
    return serviceChange(c, ctx, {.Method = "DELETE", .Path = servicesPath(regionID) + "/" + segment(service)});
}

DataService WaitDataService(const Client& c, std::stop_token ctx, const std::string& regionID,
                            const std::string& regionName, const std::string& service, const WaitOptions& o,
                            std::optional<DataService>* last) {
    // Polling goes on for any status but the two final ones, including an empty or unfamiliar one,
    // so a new intermediate status needs no change here. "error" also passes that test, which
    // leaves ending on it to addonWait. WholeMessage is set here, unlike in the cert-manager and
    // GPU waits, which report only the last line of the message.
    return addonWait<DataService>(
        ctx, o,
        {.TimeoutWhat = "the " + service + " data service of " + regionName,
         .Fetch =
             [&](std::stop_token t) {
                 // Read without the live health check, since the wait looks only at the status and
                 // its message.
                 RegionDataServices all = GetRegionDataServices(c, t, regionID, false);
                 const DataService* s = all.Service(service);
                 if (!s) throw NotFoundError("data service", service);
                 // Returns a copy, because `s` points into `all`, which is destroyed when the
                 // lambda ends.
                 return *s;
             },
         .Read = [](const DataService& s) { return std::pair(s.Status, s.StatusMessage); },
         .Polling = [](const std::string& s) { return s != "ready" && s != "not_installed"; },
         .FailWhat = "data service",
         .FailRef = service + " of " + regionName,
         .WholeMessage = true},
        last);
}

}  // namespace zelk::api
