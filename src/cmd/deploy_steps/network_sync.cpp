#include "cmd/deploy_steps/network_sync.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "api/network/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "projectfile/file.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

std::string trimLower(const std::string& s) { return util::simpleLower(util::trimSpace(s)); }

}  // namespace

bool sameSet(std::vector<std::string> a, std::vector<std::string> b) {
    if (a.size() != b.size()) return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

void syncNetwork(std::stop_token ctx, App& app, const api::Client& client,
                 const api::Project& project, const projectfile::File* file) {
    if (!file || !file->Network) return;
    const projectfile::Network& want = *file->Network;

    api::Network state = api::GetNetwork(client, ctx, project.ID);

    bool accessDiffers =
        !want.Access.empty() &&
        (want.Access != state.AccessMode ||
         (want.Access == "allowlist" && !sameSet(want.AllowCIDRs, state.AllowedCIDRs)));
    if (accessDiffers) {
        app.Progress("Access mode of {}: {}", project.Name, want.Access);
        state = api::SetNetwork(client, ctx, project.ID, want.Access, want.AllowCIDRs);
    }

    // Without a callers key the callers are left alone; an empty list removes them all.
    if (!want.Callers) return;
    // Callers are compared without regard to case: the server may spell the organisation
    // otherwise than the file's completed entries. The key is the lower-cased text, the value
    // the server's own spelling, which the removal path needs.
    std::map<std::string, std::string> current;
    for (const auto& c : state.Callers) current.emplace(trimLower(c.Caller), c.Caller);
    std::set<std::string> wanted;
    for (const auto& entry : *want.Callers) {
        std::string caller = trimLower(entry);
        if (caller.find('.') == std::string::npos) caller += "." + state.Organization;
        const std::string key = trimLower(caller);
        wanted.insert(key);
        if (current.count(key)) continue;
        app.Progress("Allowing {} to call {}", caller, project.Name);
        api::NetworkCaller added = api::AddNetworkCaller(client, ctx, project.ID, caller);
        // The server's spelling of the new caller is wanted too, so it is never removed below.
        if (!added.Caller.empty()) wanted.insert(trimLower(added.Caller));
        current.emplace(key, caller);  // a duplicate entry in the file is added once
    }
    for (const auto& [key, caller] : current) {
        if (wanted.count(key)) continue;
        app.Progress("Removing {} from the callers of {}", caller, project.Name);
        api::RemoveNetworkCaller(client, ctx, project.ID, caller);
    }
}

}  // namespace zelk::cmd
