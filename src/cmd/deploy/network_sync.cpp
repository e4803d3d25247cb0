/*
 * Brings a project's network access mode and its list of allowed callers in line with the project
 * file. syncNetwork reads the server's state, sends an access change only when the mode or the
 * allowlist (compared by sameSet) differs, then adds missing callers before it removes surplus
 * ones. A file without a network section changes nothing, and each change is announced through
 * app.Progress before its request.
 */
#include "cmd/deploy/network_sync.hpp"

#include <algorithm>
#include <set>

#include "api/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "projectfile/file.hpp"

namespace zelk::cmd {

namespace {

std::string trimLower(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    std::string out = s.substr(b, s.find_last_not_of(ws) - b + 1);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}


}  // namespace

// Takes copies, so sorting leaves the arguments alone. Order is ignored but repeats count: {a, b}
// equals {b, a}, while {a, a} differs from {a}.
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

    // The CIDRs count only when the file asks for allowlist; under another mode a difference in
    // them sends nothing.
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
    const std::vector<std::string>* callers = &*want.Callers;
    std::set<std::string> current;
    for (const auto& c : state.Callers) current.insert(c.Caller);
    std::set<std::string> wanted;
    for (const auto& entry : *callers) {
        std::string caller = trimLower(entry);
        // A name without a dot is taken as one of the state's organization: " API " with
        // organization acme becomes "api.acme".
        if (caller.find('.') == std::string::npos) caller += "." + state.Organization;
        wanted.insert(caller);
        if (current.count(caller)) continue;
        app.Progress("Allowing {} to call {}", caller, project.Name);
        api::AddNetworkCaller(client, ctx, project.ID, caller);
        current.insert(caller);  // a duplicate entry in the file is added once
    }
    for (const auto& caller : current) {
        if (wanted.count(caller)) continue;
        app.Progress("Removing {} from the callers of {}", caller, project.Name);
        api::RemoveNetworkCaller(client, ctx, project.ID, caller);
    }
}

}  // namespace zelk::cmd
