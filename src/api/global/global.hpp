// The client of a project's global (multi-region) placement: reading and changing it, moving
// the primary away from a region that does not answer, and rolling the active version out
// again. No error is reworded: a server without global projects answers with a 404 APIError.
#pragma once

#include <stop_token>
#include <string>

#include "api/global/global_types.hpp"

namespace zelk::api {

class Client;

// GET /projects/{project}/global. (Named apart from the record it returns, which the
// language cannot share a name with in one namespace.)
ProjectGlobal GetProjectGlobal(const Client& c, std::stop_token ctx, const std::string& projectID);

// PUT /projects/{project}/global with only the members given.
ProjectGlobal UpdateProjectGlobal(const Client& c, std::stop_token ctx,
                                  const std::string& projectID, const GlobalUpdateInput& in);

// POST /projects/{project}/global/failover; an empty region id lets the server pick the first
// healthy region. The answer carries moving_to while the move runs.
ProjectGlobal FailoverProjectGlobal(const Client& c, std::stop_token ctx,
                                    const std::string& projectID, const std::string& regionID);

// POST /projects/{project}/global/sync: roll the active version out again where not ready.
void SyncProjectGlobal(const Client& c, std::stop_token ctx, const std::string& projectID);

}  // namespace zelk::api
