#include "api/regions/regions_types.hpp"

#include "api/json_text.hpp"
#include "util/text.hpp"

namespace zelk::api {

void from_json(const Json& j, RegionDetail& d) {
    if (!j.is_object()) {
        rec::read(j, d);
        return;
    }
    Json plain = j;
    plain.erase("knative_settings");
    plain.erase("selected_workers");
    rec::read(plain, d);
    d.KnativeSettings.reset();
    d.SelectedWorkers.clear();
    if (auto it = j.find("knative_settings"); it != j.end() && it->is_object()) {
        std::map<std::string, Json> settings;
        for (const auto& [k, v] : it->items()) settings[k] = v;
        d.KnativeSettings = std::move(settings);
    }
    if (auto it = j.find("selected_workers"); it != j.end() && it->is_array()) {
        try {
            it->get_to(d.SelectedWorkers);
        } catch (const std::exception&) {
            d.SelectedWorkers.clear();
        }
    }
}

std::string lastLogLine(const std::string& text) {
    std::string_view all = util::trimSpace(text);
    size_t nl = all.rfind('\n');
    if (nl != std::string_view::npos) all.remove_prefix(nl + 1);
    return std::string(util::trimSpace(all));
}

void from_json(const Json& j, RegionNode& n) {
    if (!j.is_object()) {
        rec::read(j, n);
        return;
    }
    Json plain = j;
    plain.erase("labels");
    rec::read(plain, n);
    n.Labels.reset();
    if (auto it = j.find("labels"); it != j.end() && it->is_object()) {
        std::map<std::string, std::string> labels;
        for (const auto& [k, v] : it->items()) labels[k] = plainText(v);
        n.Labels = std::move(labels);
    }
}

void from_json(const Json& j, RegionClusterStatus& s) {
    if (!j.is_object()) {
        rec::read(j, s);
        return;
    }
    Json plain = j;
    plain.erase("details");
    rec::read(plain, s);
    s.Details.reset();
    if (auto it = j.find("details"); it != j.end() && it->is_object()) {
        std::map<std::string, Json> details;
        for (const auto& [k, v] : it->items()) details[k] = v;
        s.Details = std::move(details);
    }
}

}  // namespace zelk::api
