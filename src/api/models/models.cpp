/*
 * Client calls for the model Hub, the stored Hub token, the model library and the regional copies
 * of its models. Most functions build one request and decode its answer. FindModel and
 * WaitSnapshot are layered on the others: the first tries GetModel and then searches ListModels,
 * the second polls ListSnapshots until the copy reaches a final state. A caller that makes a new
 * copy passes the id from CreateSnapshot to WaitSnapshot.
 */
#include "api/models/models.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"

namespace zelk::api {

namespace {

// Reading, setting and deleting the token differ only in the HTTP method used on this path.
const std::string hubTokenPath = "/models/hub-token";

std::string modelPath(const std::string& id) { return "/models/" + segment(id); }

std::string snapshotsPath(const std::string& modelID) { return modelPath(modelID) + "/snapshots"; }

// The cursor sits beside `data`, so the page is read as a whole. It is optional because the last
// page has none.
struct HubSearchAnswer {
    std::vector<HubModel> Data{};
    std::optional<std::string> NextCursor{};
};
ZELK_RECORD_DEFINE(HubSearchAnswer, F("data", &HubSearchAnswer::Data),
                   F("next_cursor", &HubSearchAnswer::NextCursor))

struct LogsAnswer {
    std::string Logs{};
};
ZELK_RECORD_DEFINE(LogsAnswer, F("logs", &LogsAnswer::Logs))

}  // namespace

std::pair<std::vector<HubModel>, std::string> SearchHub(const Client& c, std::stop_token ctx, const HubSearch& s) {
    Request r{.Method = "GET", .Path = "/models/hub/search"};
    // Empty values never reach the query, so an unset filter is absent and not sent as an empty
    // text.
    auto add = [&](const char* key, const std::string& v) {
        if (!v.empty()) r.Query[key] = {v};
    };
    add("search", s.Search);
    add("task", s.Task);
    add("library", s.Library);
    add("sort", s.Sort);
    if (s.Limit > 0) r.Query["limit"] = {std::to_string(s.Limit)};
    add("cursor", s.Cursor);
    auto answer = doObject<HubSearchAnswer>(c, ctx, r);
    // A missing cursor becomes "". Given back as the next Cursor, that would be left out of the
    // query and ask for the first page again, so a paging loop must stop on it.
    return {std::move(answer.Data), answer.NextCursor.value_or("")};
}

HubModelInfo HubInfo(const Client& c, std::stop_token ctx, const std::string& hubID, const std::string& revision,
                     const std::string& regionID) {
    // The Hub id goes as a query value, not in the path, so a slash inside it does not split the
    // path.
    Request r{.Method = "GET", .Path = "/models/hub/info", .Query = {{"id", {hubID}}}};
    if (!revision.empty()) r.Query["revision"] = {revision};
    if (!regionID.empty()) r.Query["knative_region_id"] = {regionID};
    return doObject<HubModelInfo>(c, ctx, r);
}

EngineCatalog ModelEngines(const Client& c, std::stop_token ctx) {
    return doObject<EngineCatalog>(c, ctx, {.Method = "GET", .Path = "/models/engines"});
}

HubTokenStatus HubToken(const Client& c, std::stop_token ctx) {
    return doObject<HubTokenStatus>(c, ctx, {.Method = "GET", .Path = hubTokenPath});
}

HubTokenStatus SetHubToken(const Client& c, std::stop_token ctx, const std::string& token, bool validate) {
    Json body = {{"token", token}};
    // Sent only when true; otherwise the member is absent, not false.
    if (validate) body["validate"] = true;
    return doObject<HubTokenStatus>(c, ctx, {.Method = "PUT", .Path = hubTokenPath, .Body = std::move(body)});
}

void DeleteHubToken(const Client& c, std::stop_token ctx) {
    c.do_(ctx, {.Method = "DELETE", .Path = hubTokenPath});
}

std::vector<AIModel> ListModels(const Client& c, std::stop_token ctx) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = "/models"}, &body);
    return decodeList<AIModel>(body, "models");
}

AIModel GetModel(const Client& c, std::stop_token ctx, const std::string& id) {
    return doObject<AIModel>(c, ctx, {.Method = "GET", .Path = modelPath(id)});
}

AIModel AddModel(const Client& c, std::stop_token ctx, AddModelInput in) {
    // The input is taken by value, so filling in the default leaves the caller's object as it was.
    if (in.Source.empty()) in.Source = "hub";
    return doObject<AIModel>(c, ctx, {.Method = "POST", .Path = "/models", .Body = Json(in)});
}

AIModel UpdateModel(const Client& c, std::stop_token ctx, const std::string& id, const UpdateModelInput& in) {
    return doObject<AIModel>(c, ctx, {.Method = "PATCH", .Path = modelPath(id), .Body = Json(in)});
}

void DeleteModel(const Client& c, std::stop_token ctx, const std::string& id) {
    c.do_(ctx, {.Method = "DELETE", .Path = modelPath(id)});
}

namespace {

AIModel findModel(const Client& c, std::stop_token ctx, const std::string& ref) {
    // The reference only looks like an id and may still be a name, so a 404 goes on to the list.
    // Any other failure is rethrown, since it does not show that the model is missing.
    if (LooksLikeULID(ref)) {
        try {
            return GetModel(c, ctx, ref);
        } catch (const std::exception& e) {
            const APIError* api = firstAPIError(e);
            if (!api || api->StatusCode != 404) throw;
        }
    }
    // Hub id matches are held back until the whole list is seen, because a name or id match
    // further down wins. If the first model has the reference as its Hub id and the third has it
    // as its name, the third is returned.
    std::vector<AIModel> byHub;
    for (auto& m : ListModels(c, ctx)) {
        if (m.Name == ref || m.ID == ref) return std::move(m);
        if (m.HubID == ref) byHub.push_back(std::move(m));
    }
    // Reached only when no name or id matched. A single Hub id match is clear enough to use.
    if (byHub.size() == 1) return std::move(byHub.front());
    if (byHub.empty()) throw NotFoundError("model", ref);
    std::vector<std::string> names;
    for (const auto& m : byHub) names.push_back(m.Name);
    // Two models named a and b with the same Hub id are listed as "(a, b)", so the user can choose
    // one by name.
    throw Error(fmt::format("{} is in the library more than once ({}): use the model's name", ref,
                            fmt::join(names, ", ")));
}

}  // namespace

// The model found is acted on by its id.
AIModel FindModel(const Client& c, std::stop_token ctx, const std::string& ref) {
    return requireID(findModel(c, ctx, ref), "model");
}

std::vector<ModelSnapshot> ListSnapshots(const Client& c, std::stop_token ctx, const std::string& modelID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = snapshotsPath(modelID)}, &body);
    return decodeList<ModelSnapshot>(body, "snapshots");
}

ModelSnapshot CreateSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID,
                             const std::string& regionID) {
    // The new copy is awaited by its id.
    Request r{.Method = "POST", .Path = snapshotsPath(modelID), .Body = Json{{"knative_region_id", regionID}}};
    return requireID(doObject<ModelSnapshot>(c, ctx, r), "snapshot");
}

void DeleteSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID, const std::string& snapshotID) {
    c.do_(ctx, {.Method = "DELETE", .Path = snapshotsPath(modelID) + "/" + segment(snapshotID)});
}

std::string SnapshotLogs(const Client& c, std::stop_token ctx, const std::string& modelID,
                         const std::string& snapshotID) {
    return doObject<LogsAnswer>(
               c, ctx, {.Method = "GET", .Path = snapshotsPath(modelID) + "/" + segment(snapshotID) + "/logs"})
        .Logs;
}

ModelSnapshot WaitSnapshot(const Client& c, std::stop_token ctx, const std::string& modelID,
                           const std::string& snapshotID, const WaitOptions& o, std::optional<ModelSnapshot>* last) {
    // The wait ends on every final state, so its progress line is shown before a failure.
    ModelSnapshot s = Wait<ModelSnapshot>(
        ctx, o, {.What = "snapshot " + snapshotID},
        [&](std::stop_token t) {
            // Each poll fetches all copies of the model and picks the awaited one by id.
            for (auto& s : ListSnapshots(c, t, modelID)) {
                if (s.ID != snapshotID) continue;
                // The copy for the caller is taken before the move below, which would leave s
                // without its contents. A null `last` means the caller does not want it.
                if (last) *last = s;
                return std::move(s);
            }
            throw NotFoundError("snapshot", snapshotID);
        },
        [](const ModelSnapshot& s, std::string& progress) {
            // The line is the status, with the message added unless the copy is ready: "failed"
            // with the message "disk full" shows as "failed: disk full".
            progress = s.Status;
            if (!s.Message.empty() && s.Status != "ready") progress += ": " + s.Message;
            // Any status not named here, including one unknown to this code, keeps the wait going
            // until the copy changes or the wait itself gives up.
            return s.Status == "ready" || s.Status == "failed" || s.Status == "deleting";
        });
    // Of the three final states only "ready" is a success; the other two become an error carrying
    // the copy's status and message.
    if (s.Status != "ready") throw FailedError("snapshot", s.ID, s.Status, s.Message);
    return s;
}

}  // namespace zelk::api
