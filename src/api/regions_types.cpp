/*
 * Reads a region detail so that a knative_settings or selected_workers value of the wrong shape
 * leaves that field empty instead of failing the record.
 */
#include "api/regions_types.hpp"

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
            // One element of the wrong type discards the whole list, so no partial selection
            // survives.
            d.SelectedWorkers.clear();
        }
    }
}

}  // namespace zelk::api
