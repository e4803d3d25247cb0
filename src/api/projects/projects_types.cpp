#include "api/projects/projects_types.hpp"

namespace zelk::api {

namespace {

// The shape a deployment's version has on the wire.
struct DeployedVersion {
    std::string ID;
    std::string Label;
};
ZELK_RECORD(DeployedVersion, F("id", &DeployedVersion::ID), F("label", &DeployedVersion::Label))

// Reads the record's declared fields from the object j except those under the given keys,
// which the caller reads its own way; the object is not copied.
template <class T>
void readOthers(const Json& j, T& v, std::initializer_list<std::string_view> keys) {
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& field) {
                for (auto k : keys)
                    if (k == field.key) return;
                rec::read_field(j, v, field);
            };
            (one(f), ...);
        },
        zelk_record_fields(static_cast<const T*>(nullptr)));
}

const Json* member(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

}  // namespace

void from_json(const Json& j, ProjectConfig& c) {
    c = ProjectConfig{};
    if (j.is_null() || (j.is_array() && j.empty())) return;
    rec::read(j, c);
    try {
        j.get_to(c.Raw);
    } catch (const std::exception&) {
        c.Raw.clear();
    }
}

void to_json(Json& j, const ProjectConfig& c) {
    if (!c.Raw.empty()) {
        to_json(j, c.Raw);
        return;
    }
    rec::write(j, c);
}

void from_json(const Json& j, Version& v) {
    if (!j.is_object()) {
        rec::read(j, v);  // null leaves the record, anything else fails as for any record
        return;
    }
    readOthers(j, v, {"config_snapshot", "created_by"});
    if (v.Label.empty() && v.Number > 0) v.Label = "v" + std::to_string(v.Number);
    if (const Json* snap = member(j, "config_snapshot"); snap && snap->is_object()) {
        v.ConfigSnapshot.clear();
        for (const auto& [k, val] : snap->items()) v.ConfigSnapshot[k] = val;
    }
    if (const Json* by = member(j, "created_by"); by && by->is_object()) {
        try {
            FlexID id;
            if (auto it = by->find("id"); it != by->end()) it->get_to(id);
            std::string name;
            if (auto it = by->find("name"); it != by->end() && !it->is_null()) it->get_to(name);
            v.CreatedBy = Ref{id.String(), name};
        } catch (const std::exception&) {
            // a creator of an unknown shape is left out
        }
    }
}

void from_json(const Json& j, Deployment& d) {
    if (!j.is_object()) {
        rec::read(j, d);
        return;
    }
    readOthers(j, d, {"deploy_config", "version"});
    if (const Json* ver = member(j, "version"); ver && !ver->is_null()) {
        DeployedVersion dv;
        try {
            ver->get_to(dv);
        } catch (const nlohmann::json::exception& e) {
            throw nlohmann::json::other_error::create(
                599, std::string("field version: ") + e.what(), nullptr);
        }
        d.Version = Ref{dv.ID, dv.Label};
        d.VersionLabel = dv.Label;
    }
    if (const Json* cfg = member(j, "deploy_config"); cfg && cfg->is_object()) {
        d.DeployConfig.clear();
        for (const auto& [k, val] : cfg->items()) d.DeployConfig[k] = val;
    }
}

void to_json(Json& j, const Deployment& d) {
    rec::write(j, d);
    if (d.Version) j["version"] = DeployedVersion{d.Version->ID, d.Version->Name};
}

}  // namespace zelk::api
