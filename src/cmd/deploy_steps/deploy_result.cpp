// The deploy result's table view and its --output-env lines.
#include "cmd/deploy_steps/deploy_result.hpp"

#include <cerrno>
#include <optional>

#include "api/deployments/deployments.hpp"
#include "cmd/app/app.hpp"
#include "cmd/dotenv/dotenv_line.hpp"
#include "cmd/rollout/rollout_view.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/replacing_file.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// The quoted keys are what readers of -o json and -o yaml see, so renaming one changes the
// command's output. Only environment, queued_deploy and url are marked OmitEmpty.
ZELK_RECORD_DEFINE(DeployResult, F("project", &DeployResult::Project),
                   F("version", &DeployResult::Version), F("deployment", &DeployResult::Deployment),
                   F("environment", &DeployResult::Environment, OmitEmpty),
                   F("queued_deploy", &DeployResult::Queued, OmitEmpty),
                   F("url", &DeployResult::URL, OmitEmpty), F("created", &DeployResult::Created),
                   F("waited", &DeployResult::Waited))

namespace {

// Picks the notes by how far the deploy got: the queue entry when there is no deployment yet, then
// an unfinished rollout, then the plain outcome. An awaited deployment that is not active and has
// no rollout to show adds no note here.
void fillResult(output::TableWriter& t, const DeployResult& res) {
    if (!res.Deployment) {
        if (res.Queued) {
            t.Note("Queued deploy {} ({}): {}", res.Queued->ID, res.Queued->Status,
                   res.Queued->Message);
            t.Note("`zelk versions` shows the build; `zelk status` the deployment once it has started.");
        }
        return;
    }
    const api::Deployment& d = *res.Deployment;
    // Any rollout status but "promoted" takes over the whole view and ends it. A promoted one
    // falls through and is shown like a deploy without a rollout.
    if (auto r = api::rolloutOf(d.Rollout); r && r->Status != "promoted") {
        deployRolloutDetail(t, res.Project ? &*res.Project : nullptr, res.URL, *r);
        return;
    }
    // The bare address appears only once the deployment was awaited and is active. With Waited
    // false, a result that already has a URL still gets the "started" note instead.
    if (!res.URL.empty() && res.Waited && d.Status == "active") {
        t.Note(res.URL);
    } else if (!res.Waited) {
        t.Note("Deployment {} started ({}). Follow it with `zelk status`.", d.ID, d.Status);
    } else if (res.URL.empty() && d.Status == "active") {
        std::string trigger = res.Project ? res.Project->Config.Trigger() : "http";
        t.Note("Deployed ({} trigger: no public URL).", trigger);
    }
    // Independent of the branches above, so it can add a second note below the URL, or below the
    // "started" line when the status is already active.
    if (res.Project && res.Project->IsGlobal() && d.Status == "active")
        t.Note("The other regions follow: {} shows them.", shellJoin({"zelk", "projects", "global", outside(res.Project->Name)}));
}

}  // namespace

void printDeployResult(App& app, const DeployResult& res) {
    app.Printer().Print(res, [&](output::TableWriter& t) { fillResult(t, res); });
}

// Writes keys only for the parts the result has, apart from url. A queued deploy with just a
// project gives project, project_id, queued_deploy_id, status=building and an empty url.
std::string outputEnvLines(const DeployResult& res) {
    std::string out;
    auto line = [&](const char* key, const std::string& value) { out += stepOutputLine(key, value); };
    if (res.Project) {
        line("project", res.Project->Name);
        line("project_id", res.Project->ID);
    }
    if (res.Version) {
        line("version", res.Version->Label);
        line("version_id", res.Version->ID);
    }
    if (!res.Environment.empty()) line("environment", res.Environment);
    if (res.Queued) line("queued_deploy_id", res.Queued->ID);
    // The deployment's own status wins over the queue's, so status is written at most once even
    // when both parts are set.
    if (res.Deployment) {
        line("deployment_id", res.Deployment->ID);
        line("status", res.Deployment->Status);
        if (auto r = api::rolloutOf(res.Deployment->Rollout)) {
            line("rollout_id", r->ID);
            line("rollout_status", r->Status);
            line("test_url", r->TestURL);
        }
    } else if (res.Queued) {
        line("status", "building");
    }
    line("url", res.URL);
    return out;
}

void writeOutputEnv(std::stop_token ctx, const std::string& path, const DeployResult& res) {
    if (path.empty()) return;
    const std::string data = outputEnvLines(res);
    // Added whole or not at all (a full disk cuts the file back to what it held); a pipe there
    // ($GITHUB_OUTPUT may be one) takes the lines as a stream, waiting only until a stop.
    util::ReplacingFile::Options o;
    o.stop = ctx;
    o.mode = 0644;
    o.append = true;
    std::optional<util::ReplacingFile> out;
    try {
        // Only opening the file gets the "--output-env" prefix; errors from the write or from
        // commit below pass on as they are. The optional lets the file be constructed inside the
        // try and still be used after it.
        out.emplace(path, o);
    } catch (const util::PathError&) {
        rethrow_wrapped("--output-env");
    }
    out->stream().write(data.data(), static_cast<std::streamsize>(data.size()));
    out->commit();
}

}  // namespace zelk::cmd
