/*
 * Gives the model library's records their JSON form, mostly through field tables that pair a JSON
 * key with a member. Hand-written code covers what the tables cannot: FlexInt64 accepts an integer
 * sent as a number or as text, and EngineTask tolerates a `default` of unexpected shape. AIModel
 * and ModelUpload also get a lookup over the list they hold, by region and by file path. Nothing
 * here sends a request.
 */
#include "api/models/models_types.hpp"

#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

// Reads an integer from text that may still carry its JSON quotes. The text "42" with its quotes
// is trimmed, loses the quotes and gives 42. Blank text, the word null and a pair of quotes with
// nothing inside all give 0; other text that is no integer throws.
int64_t parseFlexInt64(std::string_view text) {
    std::string_view t = util::trimSpace(text);
    if (t.empty() || t == "null") return 0;
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    // Checked again because the text may have been only quotes. Spaces that stood inside the
    // quotes are not trimmed a second time.
    if (t.empty()) return 0;
    // The exact value the text spells, as every integer is read: one out of range is refused.
    int64_t v = 0;
    // The two failures are kept apart: a number too large for int64_t gets a range error with an
    // excerpt of it, while text that is no number leaves the switch for the error below.
    switch (util::readIntegerText(t, v)) {
        case util::IntegerText::Read: return v;
        case util::IntegerText::OutOfRange: throw rec::rangeError<int64_t>(util::quote(rec::numberExcerpt(t)));
        case util::IntegerText::NotANumber: break;
    }
    // The message shows the text after trimming and after its outer quotes were removed, not as it
    // arrived.
    throw Error(util::quote(t) + " is not a number");
}

// Chooses by the JSON type: null is 0, a number is read directly and a string goes through
// parseFlexInt64, so "12" and 12 give the same value. A boolean, array or object is refused.
void from_json(const Json& j, FlexInt64& v) {
    if (j.is_null()) {
        v.value = 0;
    } else if (util::isNumber(j)) {
        rec::read_integer(j, v.value);
    } else if (j.is_string()) {
        v.value = parseFlexInt64(j.get_ref<const std::string&>());
    } else {
        throw Error(util::quote(util::plainJSON(j)) + " is not a number");
    }
}

// Written as a plain number whatever form was read, so a value that came as the string "42" goes
// out as 42.
void to_json(Json& j, const FlexInt64& v) { j = v.value; }

// The region's JSON key is `knative_region_id` while the member is RegionID; AddModelInput and
// ModelUpload follow the same pairing.
ZELK_RECORD_DEFINE(ModelSnapshot, F("id", &ModelSnapshot::ID), F("ai_model_id", &ModelSnapshot::AIModelID),
                   F("knative_region_id", &ModelSnapshot::RegionID),
                   F("region_name", &ModelSnapshot::RegionName, OmitEmpty),
                   F("source", &ModelSnapshot::Source, OmitEmpty),
                   F("revision", &ModelSnapshot::Revision, OmitEmpty), F("status", &ModelSnapshot::Status),
                   F("message", &ModelSnapshot::Message, OmitEmpty),
                   F("size_bytes", &ModelSnapshot::SizeBytes, OmitEmpty),
                   F("files_count", &ModelSnapshot::FilesCount, OmitEmpty),
                   F("started_at", &ModelSnapshot::StartedAt, OmitEmpty),
                   F("completed_at", &ModelSnapshot::CompletedAt, OmitEmpty))

ZELK_RECORD_DEFINE(AIModel, F("id", &AIModel::ID), F("name", &AIModel::Name), F("source", &AIModel::Source),
                   F("hub_id", &AIModel::HubID, OmitEmpty), F("revision", &AIModel::Revision, OmitEmpty),
                   F("revision_sha", &AIModel::RevisionSHA, OmitEmpty), F("task", &AIModel::Task, OmitEmpty),
                   F("library", &AIModel::Library, OmitEmpty), F("license", &AIModel::License, OmitEmpty),
                   F("gated", &AIModel::Gated), F("private", &AIModel::Private),
                   F("size_bytes", &AIModel::SizeBytes, OmitEmpty),
                   F("parameters", &AIModel::Parameters, OmitEmpty),
                   F("card_summary", &AIModel::CardSummary, OmitEmpty), F("tags", &AIModel::Tags, OmitEmpty),
                   F("source_ref", &AIModel::SourceRef, OmitEmpty),
                   F("created_at", &AIModel::CreatedAt, OmitEmpty), F("snapshots", &AIModel::Snapshots),
                   F("services_count", &AIModel::ServicesCount))

std::optional<ModelSnapshot> AIModel::SnapshotIn(const std::string& regionID) const {
    // The first copy in list order wins if a region appears twice. It is returned by value, so it
    // stays usable after the model is gone.
    for (const auto& s : Snapshots)
        if (s.RegionID == regionID) return s;
    return std::nullopt;
}

// `source` is written even when empty, unlike the members after it, which is why AddModel fills in
// a default before sending.
ZELK_RECORD_DEFINE(AddModelInput, F("source", &AddModelInput::Source),
                   F("hub_id", &AddModelInput::HubID, OmitEmpty),
                   F("revision", &AddModelInput::Revision, OmitEmpty), F("name", &AddModelInput::Name, OmitEmpty),
                   F("task", &AddModelInput::Task, OmitEmpty), F("library", &AddModelInput::Library, OmitEmpty),
                   F("path", &AddModelInput::Path, OmitEmpty),
                   F("knative_region_id", &AddModelInput::RegionID, OmitEmpty),
                   F("reference", &AddModelInput::Reference, OmitEmpty))

ZELK_RECORD_DEFINE(UpdateModelInput, F("name", &UpdateModelInput::Name, OmitEmpty),
                   F("task", &UpdateModelInput::Task, OmitEmpty),
                   F("library", &UpdateModelInput::Library, OmitEmpty))

ZELK_RECORD_DEFINE(HubModel, F("id", &HubModel::ID), F("author", &HubModel::Author, OmitEmpty),
                   F("task", &HubModel::Task, OmitEmpty), F("library", &HubModel::Library, OmitEmpty),
                   F("downloads", &HubModel::Downloads), F("likes", &HubModel::Likes),
                   F("gated", &HubModel::Gated), F("private", &HubModel::Private),
                   F("last_modified", &HubModel::LastModified, OmitEmpty), F("tags", &HubModel::Tags, OmitEmpty))

ZELK_RECORD_DEFINE(HubFile, F("name", &HubFile::Name), F("size", &HubFile::Size, OmitEmpty))

ZELK_RECORD_DEFINE(HubEngine, F("engine", &HubEngine::Engine), F("devices", &HubEngine::Devices, OmitEmpty),
                   F("recommended", &HubEngine::Recommended), F("api", &HubEngine::API, OmitEmpty))

ZELK_RECORD_DEFINE(HubModelInfo, F("id", &HubModelInfo::ID), F("sha", &HubModelInfo::SHA, OmitEmpty),
                   F("task", &HubModelInfo::Task, OmitEmpty), F("library", &HubModelInfo::Library, OmitEmpty),
                   F("license", &HubModelInfo::License, OmitEmpty), F("gated", &HubModelInfo::Gated),
                   F("private", &HubModelInfo::Private), F("downloads", &HubModelInfo::Downloads),
                   F("likes", &HubModelInfo::Likes), F("tags", &HubModelInfo::Tags, OmitEmpty),
                   F("size_bytes", &HubModelInfo::SizeBytes, OmitEmpty),
                   F("parameters", &HubModelInfo::Parameters, OmitEmpty),
                   F("files", &HubModelInfo::Files, OmitEmpty),
                   F("card_summary", &HubModelInfo::CardSummary, OmitEmpty),
                   F("last_modified", &HubModelInfo::LastModified, OmitEmpty),
                   F("engines", &HubModelInfo::Engines, OmitEmpty),
                   F("suggested", &HubModelInfo::Suggested, OmitEmpty),
                   F("warnings", &HubModelInfo::Warnings, OmitEmpty))

ZELK_RECORD_DEFINE(HubTokenStatus, F("configured", &HubTokenStatus::Configured),
                   F("hint", &HubTokenStatus::Hint, OmitEmpty),
                   F("updated_at", &HubTokenStatus::UpdatedAt, OmitEmpty))

ZELK_RECORD_DEFINE(Engine, F("label", &Engine::Label), F("devices", &Engine::Devices), F("api", &Engine::API),
                   F("tasks", &Engine::Tasks))

ZELK_RECORD_FIELDS(EngineTask, F("task", &EngineTask::Task), F("engines", &EngineTask::Engines),
                   F("default", &EngineTask::Default))

void to_json(Json& j, const EngineTask& v) { rec::write(j, v); }

// Reads `default` apart from the other members, so a value of the wrong type there costs only that
// entry and not the whole task.
void from_json(const Json& j, EngineTask& v) {
    if (j.is_object()) {
        // The input is const, so the member is removed from a copy; the original is still needed
        // for its `default` further down.
        Json rest = j;
        rest.erase("default");
        rec::read(rest, v);
    } else {
        // A value that is not an object goes to the common reader unchanged, which leaves its
        // handling the same as for other records.
        rec::read(j, v);
    }
    // Emptied first, so entries from an earlier read into the same object do not remain.
    v.Default.clear();
    if (!j.is_object()) return;
    auto d = j.find("default");
    // A missing, null or otherwise non-object `default` leaves the map empty without an error.
    if (d == j.end() || !d->is_object()) return;
    // Only string values are kept: {"a": "x", "b": null, "c": 3} gives a single entry, a with x.
    for (const auto& [k, val] : d->items())
        if (val.is_string()) v.Default[k] = val.get<std::string>();
}

ZELK_RECORD_DEFINE(EngineCatalog, F("engines", &EngineCatalog::Engines), F("tasks", &EngineCatalog::Tasks))

ZELK_RECORD_DEFINE(LocalModelFile, F("path", &LocalModelFile::Path), F("size", &LocalModelFile::Size),
                   F("sha256", &LocalModelFile::SHA256, OmitEmpty))

ZELK_RECORD_DEFINE(ModelUploadFile, F("path", &ModelUploadFile::Path), F("size", &ModelUploadFile::Size),
                   F("uploaded_bytes", &ModelUploadFile::UploadedBytes))

ZELK_RECORD_DEFINE(ModelUpload, F("id", &ModelUpload::ID), F("ai_model_id", &ModelUpload::AIModelID),
                   F("knative_region_id", &ModelUpload::RegionID), F("status", &ModelUpload::Status),
                   F("chunk_size", &ModelUpload::ChunkSize), F("files", &ModelUpload::Files),
                   F("snapshot_id", &ModelUpload::SnapshotID, OmitEmpty),
                   F("message", &ModelUpload::Message, OmitEmpty),
                   F("expires_at", &ModelUpload::ExpiresAt, OmitEmpty))

const ModelUploadFile* ModelUpload::File(const std::string& path) const {
    // Paths are compared exactly and the first match is returned. The pointer leads into Files, so
    // it is valid only while this upload exists and its list is not changed.
    for (const auto& f : Files)
        if (f.Path == path) return &f;
    // No file with that path is a normal outcome, so callers must test for null before using the
    // pointer.
    return nullptr;
}

}  // namespace zelk::api
