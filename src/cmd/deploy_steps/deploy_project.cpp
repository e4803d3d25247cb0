// The project steps of the deploy road: creating a project from zelk.yaml, the one settings
// update of an existing project, its deploy strategy and its global placement.
#include "cmd/deploy_steps/deploy_project.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/global/global.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/helpers/version_message.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Both limits are inclusive and apply to the list after blank flag entries are dropped but before
// duplicates are looked for: "eu-1, eu-1" passes as two here and is refused later by
// resolveGlobalRegions.
constexpr size_t kMinGlobalRegions = 2;
constexpr size_t kMaxGlobalRegions = 8;

// "faas", or "faas, python 3.12" when the file names a runtime.
std::string typeLabel(const projectfile::File& f) {
    if (f.Runtime.empty()) return f.Type;
    // The trim removes the blank left by an empty version: "python" alone gives "faas, python".
    return f.Type + ", " + util::trimmed(f.Runtime + " " + f.RuntimeVersion);
}

}  // namespace

// Works on the file and the flags alone, without a request, so createProject and syncGlobal call
// it first and a bad combination fails before they send anything.
std::optional<projectfile::Global> wantedGlobal(const projectfile::File* file,
                                                const DeployOptions& o) {
    std::optional<projectfile::Global> want;
    if (file && file->Global) want = *file->Global;
    if (!o.globalRegions.empty()) {
        // The flag's list replaces the file's list as a whole; the two are not merged. A mode set
        // in the file stays in force.
        std::vector<std::string> regions;
        for (const auto& r : o.globalRegions) {
            std::string t = util::trimmed(r);
            if (!t.empty()) regions.push_back(std::move(t));
        }
        if (!want) want = projectfile::Global{};
        want->Regions = std::move(regions);
    }
    // Handled after the regions, so --global-mode is accepted when --global-regions alone made the
    // placement.
    if (!o.globalMode.empty()) {
        if (!want)
            throw usageError(
                "--global-mode needs a global project: list its regions with --global-regions or "
                "global.regions in zelk.yaml");
        // Only the flag's value is normalised here, so "HA" passes as "ha"; the file's mode is
        // compared as it stands.
        want->Mode = util::simpleLower(util::trimSpace(o.globalMode));
    }
    if (!want) return std::nullopt;
    if (!want->Mode.empty() && want->Mode != "ha" && want->Mode != "proximity")
        throw usageErrorf("unknown global mode {} (ha or proximity)", util::quote(want->Mode));
    if (want->Regions.size() < kMinGlobalRegions)
        throw usageError(
            "a global project runs in at least 2 regions (--global-regions eu-1,us-1 or "
            "global.regions in zelk.yaml)");
    if (want->Regions.size() > kMaxGlobalRegions)
        throw usageErrorf("a global project runs in at most {} regions", kMaxGlobalRegions);
    return want;
}

std::vector<api::Region> resolveGlobalRegions(std::stop_token ctx, const api::Client& client,
                                              const std::vector<std::string>& refs) {
    const auto all = api::ListRegions(client, ctx);
    std::vector<api::Region> out;
    for (const auto& ref : refs) {
        api::Region r = api::PickRegion(all, ref);
        // Compared by ID after the lookup, so two different references to the same region are
        // caught as well.
        for (const auto& seen : out)
            if (seen.ID == r.ID) throw usageErrorf("region {} is listed twice", r.Name);
        out.push_back(std::move(r));
    }
    return out;
}

// Every check on the image, the placement and the primary region comes before the create request,
// so a usage error leaves no project behind.
api::Project createProject(std::stop_token ctx, App& app, const api::Client& client,
                           const projectfile::File& file, const DeployOptions& o) {
    auto want = wantedGlobal(&file, o);
    std::string primaryRef = !o.region.empty() ? o.region : file.Region;
    // Without an explicit region the first global one becomes primary: eu-1 for eu-1, us-1.
    // front() is valid because wantedGlobal returns no placement with fewer than two regions.
    if (primaryRef.empty() && want) primaryRef = want->Regions.front();
    const api::Region primary = api::FindRegion(client, ctx, primaryRef);

    api::ConfigInput cfg = projectfile::Config(file);
    if (file.Type == "caas") {
        // The flag is applied before the check, so --image can supply an image the file lacks.
        if (!o.image.empty()) cfg.Image = o.image;
        if (!cfg.Image || cfg.Image->empty())
            throw usageError("a caas project needs an image: set image in zelk.yaml or pass --image");
    } else if (!o.image.empty()) {
        throw usageErrorf("--image applies to caas projects; {} is {}", file.Name, file.Type);
    }

    api::CreateProjectInput in;
    in.Name = file.Name;
    in.ServiceType = file.Type;
    in.Runtime = file.Runtime;
    in.RuntimeVersion = file.RuntimeVersion;
    in.Description = file.Description;
    in.RegionID = primary.ID;
    in.Config = cfg;

    if (!want) {
        app.Progress("Creating project {} ({}) in {}", file.Name, typeLabel(file), primary.Name);
    } else {
        const auto regions = resolveGlobalRegions(ctx, client, want->Regions);
        std::vector<std::string> names;
        // Matched by ID while the list is built. With --region ap-1 and the global regions eu-1
        // and us-1 nothing matches, and the creation stops below.
        bool primaryListed = false;
        for (const auto& r : regions) {
            in.RegionIDs.push_back(r.ID);
            if (r.ID == primary.ID) {
                primaryListed = true;
                names.push_back(r.Name + " (primary)");
            } else {
                names.push_back(r.Name);
            }
        }
        if (!primaryListed)
            throw usageErrorf("the primary region {} is not one of the global regions ({})",
                              primary.Name, fmt::join(want->Regions, ", "));
        in.Placement = "global";
        in.GlobalMode = want->Mode;
        // An empty mode is shown as "ha" here, while the request carries it empty.
        app.Progress("Creating global project {} ({}, mode {}) in {}", file.Name, typeLabel(file),
                     want->Mode.empty() ? "ha" : want->Mode, fmt::join(names, ", "));
    }
    return madeOnce(app, {"project " + file.Name, "created", {"zelk", "projects", "ls"}},
                    [&] { return api::CreateProject(client, ctx, in); });
}

// Compares mode, region list and primary region with the current placement, collects the
// differences in one input and sends a single update, or none when nothing differs.
bool syncGlobal(std::stop_token ctx, App& app, const api::Client& client, const api::Project& p,
                const projectfile::File* file, const DeployOptions& o) {
    auto want = wantedGlobal(file, o);
    if (!p.IsGlobal()) {
        if (!want) return false;
        // An empty Placement is taken as an API that does not report placements at all, which is
        // why the two errors differ.
        if (!p.Placement.empty())
            throw Error(fmt::format(
                "project {} is a regional project; it cannot become global (create a new project "
                "with global: in zelk.yaml)",
                p.Name));
        throw Error(
            "this Zelk API has no global projects: remove global from zelk.yaml (and "
            "--global-regions)");
    }

    const std::string primaryRef = !o.region.empty() ? o.region : (file ? file->Region : "");
    // Neither a placement nor a region was asked for, so the current placement need not be read.
    if (!want && primaryRef.empty()) return false;
    // Uses the placement that came with the project record when there is one and asks the server
    // only otherwise.
    const api::ProjectGlobal cur = p.Global ? *p.Global : api::GetProjectGlobal(client, ctx, p.ID);

    api::GlobalUpdateInput up;
    std::vector<std::string> changes;
    if (want) {
        // An empty mode means no wish: the project keeps the one it has.
        if (!want->Mode.empty() && want->Mode != cur.Mode) {
            up.Mode = want->Mode;
            changes.push_back("mode " + want->Mode);
        }
        const auto regions = resolveGlobalRegions(ctx, client, want->Regions);
        std::vector<std::string> ids, names, current;
        for (const auto& r : regions) {
            ids.push_back(r.ID);
            names.push_back(r.Name);
        }
        for (const auto& r : cur.Regions) current.push_back(r.RegionID);
        // The order counts: eu-1, us-1 against us-1, eu-1 is a change. The update then carries the
        // full list, not just the added or removed regions.
        if (ids != current) {
            up.RegionIDs = ids;
            changes.push_back(fmt::format("regions {}", fmt::join(names, ", ")));
        }
    }
    if (!primaryRef.empty()) {
        const api::Region r = api::FindRegion(client, ctx, primaryRef);
        if (r.ID != cur.PrimaryRegionID) {
            up.PrimaryRegionID = r.ID;
            changes.push_back("primary " + r.Name);
        }
    }
    if (changes.empty()) return false;
    app.Progress("Updating global project {}: {}", p.Name, fmt::join(changes, "; "));
    api::UpdateProjectGlobal(client, ctx, p.ID, up);
    return true;
}

// Gathers config, description, region and image into one input, with names listing what changed.
// An empty names means no update, so each step below has to keep the two in step.
api::Project syncProject(std::stop_token ctx, App& app, const api::Client& client,
                         const api::Project& p, const projectfile::File* file,
                         const DeployOptions& o) {
    const bool globalChanged = syncGlobal(ctx, app, client, p, file, o);

    api::UpdateProjectInput up;
    std::vector<std::string> names;
    if (file) {
        if (file->Type != p.ServiceType)
            throw Error(fmt::format(
                "project {} is {} on the server and {} in zelk.yaml; the type cannot change", p.Name,
                p.ServiceType, file->Type));
        // A file without a runtime skips this check and accepts what the server has.
        if (!file->Runtime.empty() && file->Runtime != p.Runtime)
            throw Error(fmt::format(
                "project {} runs {} on the server and {} in zelk.yaml; the runtime cannot change "
                "(create a new project)",
                p.Name, p.Runtime, file->Runtime));
        auto diff = projectfile::Diff(projectfile::Config(*file), p.Config);
        // This entry is a marker for variables the token cannot read, not a changed setting. Left
        // in the list, it would appear in the progress line and could trigger an update with
        // nothing in it.
        auto hidden = std::find(diff.Names.begin(), diff.Names.end(), "env (hidden)");
        if (hidden != diff.Names.end()) {
            app.Warn(
                "env of zelk.yaml is not applied: the token cannot read the project's variables "
                "(needs env.edit, which includes env.view)");
            diff.Names.erase(hidden);
        }
        // up.Config stays unset when nothing differs, which the image step below relies on when it
        // tests for it.
        if (!diff.Changed.Empty()) {
            up.Config = diff.Changed;
            names.insert(names.end(), diff.Names.begin(), diff.Names.end());
        }
        // An empty description in the file leaves the server's text alone, so it cannot be cleared
        // this way.
        if (!file->Description.empty() && file->Description != p.Description) {
            up.Description = file->Description;
            names.push_back("description");
        }
    }

    const std::string regionRef = !o.region.empty() ? o.region : (file ? file->Region : "");
    // For a global project the same reference means the primary region, which syncGlobal has
    // already dealt with.
    if (!regionRef.empty() && !p.IsGlobal()) {
        const api::Region r = api::FindRegion(client, ctx, regionRef);
        if (r.ID != p.RegionID) {
            up.RegionID = r.ID;
            names.push_back("region");
            app.Progress("Moving {} to region {}", p.Name, r.Name);
        }
    }

    if (!o.image.empty()) {
        if (p.ServiceType != "caas")
            throw usageErrorf("--image applies to caas projects; {} is {}", p.Name, p.ServiceType);
        // Compared with what the project runs, not with the file. The diff may already have listed
        // "image"; the second entry goes away in the unique step below.
        if (o.image != p.Config.Image) {
            if (!up.Config) up.Config = api::ConfigInput{};
            up.Config->Image = o.image;
            names.push_back("image");
        } else if (up.Config && up.Config->Image) {
            // The flag wins over the file's image: the project already runs the flag's one.
            up.Config->Image.reset();
            // The name has to go with the value. If the project runs app:2, the flag says app:2
            // and the file's app:1 was the only difference, names ends up empty and no update is
            // sent.
            std::erase(names, "image");
            if (up.Config->Empty()) up.Config.reset();
        }
    }

    if (!names.empty()) {
        // unique drops only neighbouring repeats, so the sort must come first; it also gives the
        // message and the progress line a stable order.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        // Built from the final names, after the hidden and overruled entries were removed; an
        // explicit --message takes its place.
        up.ConfigMessage = !o.message.empty() ? o.message : versionMessage("deploy", names);
        app.Progress("Updating {}: {}", p.Name, fmt::join(names, ", "));
        return api::UpdateProject(client, ctx, p.ID, up);
    }
    // p was read before the placement changed, so it is fetched again. An update above needs no
    // such read, since its answer is the current record.
    if (globalChanged) return api::GetProject(client, ctx, p.ID);
    return p;
}

// Does nothing when the file has no deploy settings. Otherwise it reads the current strategy and
// sends only the settings that differ.
void syncDeployStrategy(std::stop_token ctx, App& app, const api::Client& client, api::Project& p,
                        const projectfile::File* file) {
    if (!file) return;
    auto want = file->DeployStrategy();
    if (!want) return;
    api::DeployStrategy current;
    try {
        current = api::GetDeployStrategyIn(client, ctx, p.ID, "");
    } catch (const std::exception& e) {
        // Only an API without deploy strategies is tolerated, with a warning; any other error is
        // rethrown unchanged and stops the deploy.
        if (!is(e, api::ErrNotSupported)) throw;
        app.Warn("deploy of zelk.yaml is not applied: this Zelk API has no deploy strategies");
        return;
    }
    auto [changes, names] = projectfile::DiffStrategy(*want, current.Settings);
    if (names.empty()) return;
    app.Progress("Updating the deploy strategy of {}: {}", p.Name, fmt::join(names, ", "));
    api::DeployStrategy updated = api::UpdateDeployStrategy(client, ctx, p.ID, changes);
    // Taken from the server's answer, so the caller's record shows the strategy now in force
    // without another read.
    p.DeployStrategy = updated.Settings.Strategy;
}

}  // namespace zelk::cmd
