// The role definition file of `roles create` and `roles update`: YAML, or JSON read as YAML.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelk::cmd {

struct App;

struct RoleFile {
    std::string Name;
    std::string Key;
    std::optional<std::string> Description;               // present (even empty): sent
    std::optional<std::vector<std::string>> Permissions;  // present (even empty): replaces the list
};

// Reads the file ("-": standard input) and decodes its first document strictly: an unknown
// key, a value of the wrong kind or an empty document is the usage error "<path>: <reason>".
RoleFile rbacReadRoleFile(App& app, const std::string& path);

// Every value split at commas, trimmed, without empties and repeats, sorted.
std::vector<std::string> rbacPermissionList(const std::vector<std::string>& values);

}  // namespace zelk::cmd
