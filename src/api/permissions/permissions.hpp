// What the caller may do: the platform edition, administrator and role flags, the token's
// permission keys and the extra grants per project, with the one test `Has`.
#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// Permission keys per project id. Read leniently: anything but an object (null, a list, or an
// object of the wrong shape) reads as no grants.
struct ProjectGrants : std::map<std::string, std::vector<std::string>> {};
void from_json(const Json& j, ProjectGrants& v);
void to_json(Json& j, const ProjectGrants& v);

struct Permissions {
    std::string Edition;  // "multi": a platform with several organisations
    bool PlatformAdmin = false;
    bool Organization = false;
    std::string Role;
    std::vector<std::string> Roles;
    std::vector<std::string> Keys;  // sorted; "*" stands for all
    ProjectGrants Projects;
    bool TokenScoped = false;  // the token is narrower than the user's rights

    // True when the caller holds the key, globally or (with a project id) for that project.
    bool Has(const std::string& key, const std::string& projectID = "") const;
};
ZELK_RECORD_DECLARE(Permissions)

// GET /auth/permissions. ErrNotSupported on a server without the endpoint (404).
Permissions GetPermissions(const Client& c, std::stop_token ctx);

}  // namespace zelk::api
