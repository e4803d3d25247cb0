// What the env commands that change variables share: the redeploy flags, the name check, and
// the one update that sets and removes variables, reports it and redeploys.
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/env/env.hpp"
#include "cmd/helpers/version_message.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {


}  // namespace

// Carries out a change of variables: one API call applies additions and removals together, then
// the result decides what is reported and whether a redeploy follows. Names are checked separately
// from the update, which does not repeat the check, so callers have to do it beforehand. A failed
// check is rethrown as a usage error with the same text.
void validEnvName(const std::string& name) {
    try {
        projectfile::ValidateEnvName(name);
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
}

void applyEnv(std::stop_token ctx, App& app, const std::map<std::string, std::string>& set,
              const std::vector<std::string>& remove, bool secret, bool noDeploy, Duration timeout) {
    auto [c, p] = app.Project(ctx);
    // The set merges both lists, sorted and without duplicates: removing B and A while setting A
    // gives A, B. The version message and the reports use this order.
    std::set<std::string> all(remove.begin(), remove.end());
    for (const auto& [name, value] : set) all.insert(name);
    const std::vector<std::string> names(all.begin(), all.end());
    // Any removal makes the verb "unset", even if the same call also sets values.
    const std::string verb = remove.empty() ? "set" : "unset";

    auto res = api::ApplyEnv(*c, ctx, p, set, remove, secret, versionMessage("env " + verb, names));
    if (res.SecretStoredPlain)
        app.Warn("this Zelk API keeps all variables in the project config; {} readable through the API",
                 util::join(names, ", ") + " stay");
    // An unchanged result returns here, so it never reaches the redeploy. The listing can come
    // from the project loaded at the start.
    if (!res.Changed) {
        app.Progress("Nothing changed.");
        Json out = Json::object();
        out["changed"] = false;
        out["variables"] = api::EnvList(p);
        app.Printer().Print(out, [](output::TableWriter&) {});
        return;
    }
    if (!res.SecretsSet.empty()) app.Progress("Secret variables set: {}", util::join(res.SecretsSet, ", "));
    if (!res.SecretsRemoved.empty()) app.Progress("Secret variables removed: {}", util::join(res.SecretsRemoved, ", "));
    // Names the result does not list as secret are reported as plain: with A, B, C changed and B
    // among SecretsSet, the last line names A, C.
    std::set<std::string> secretNames(res.SecretsSet.begin(), res.SecretsSet.end());
    secretNames.insert(res.SecretsRemoved.begin(), res.SecretsRemoved.end());
    std::vector<std::string> plain;
    for (const auto& n : names)
        if (!secretNames.count(n)) plain.push_back(n);
    if (!plain.empty()) app.Progress("Variables {}: {}", verb, util::join(plain, ", "));
    redeployIfLive(ctx, app, *c, res.Project, noDeploy, timeout);
}

// The flags keep the addresses of the option fields, so the options must outlive parsing and the
// run.
void bindEnvDeployFlags(cli::Command& cmd, EnvChangeOptions& o, const char* noDeployHelp) {
    cmd.Flags().BoolVar(&o.noDeploy, "no-deploy", "", false, noDeployHelp);
    cmd.Flags().DurationVar(&o.timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
}

}  // namespace zelk::cmd
