// What the region command tests share: JSON text as a value, a region record answer and the
// short detail view a synchronised region prints.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_api.hpp"
#include "support/json_value.hpp"

namespace zelk::test {

// The region eu-1 (id r1, active, synchronised) with more members, each list beginning ",".
inline Reply regionReply(const std::string& members) {
    return Reply::json(200, R"({"data":{"id":"r1","name":"eu-1","is_active":true,"is_synced":true)" + members + "}}");
}

// The detail view of that region, with its namespace.
inline std::string shortDetail(const std::string& ns = "-") {
    return "Name:        eu-1\nID:          r1\nStatus:      active\nMode:        -\nNamespace:   " + ns + "\n";
}

}  // namespace zelk::test
