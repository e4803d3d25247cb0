// Trigger records of requests: one trigger of a project's whole trigger list.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace zelk::api {

// One trigger in a request that replaces a project's trigger list. Secrets are write-only.
struct TriggerSpec {
    std::string Type;
    std::string Name;
    std::optional<bool> Enabled;
    Json Config = Json::object();  // the trigger's settings, a text-keyed mapping
    std::map<std::string, std::string> Secrets;
};
ZELK_RECORD(TriggerSpec, F("type", &TriggerSpec::Type), F("name", &TriggerSpec::Name, OmitEmpty),
            F("enabled", &TriggerSpec::Enabled, OmitEmpty),
            F("config", &TriggerSpec::Config, OmitEmpty),
            F("secrets", &TriggerSpec::Secrets, OmitEmpty))

}  // namespace zelk::api
