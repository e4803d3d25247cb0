// Addresses as messages, listings and the trace show them.
#pragma once

#include <string>

namespace zelk::api {

// The address with the password of its user part shown as "xxxxx"
// ("https://ann:secret@host/" gives "https://ann:xxxxx@host/"); any other text unchanged.
std::string redactPassword(const std::string& address);

}  // namespace zelk::api
