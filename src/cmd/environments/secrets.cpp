// `zelk environments secrets`: an environment's own secret variables (ls, set, unset), over the
// project's.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <vector>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Runs the list, set and unset of an environment's secret variables and builds the command group
// that offers them. Each run function gets the client and project from app.Project, makes its API
// calls inside withEnvironmentsErr, and hands the printer a value together with a callback that
// fills the table. The constructor at the end ties the command line to these functions, which
// index their arguments unchecked and so rely on the argument counts declared there. The table
// callbacks show names, origins and times, not secret values.
void runSecretsLs(std::stop_token ctx, App& app, const std::string& env) {
    auto [c, p] = app.Project(ctx);
    auto list = withEnvironmentsErr([&] { return api::ListEnvironmentSecrets(*c, ctx, p.ID, env); });
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "FROM", "UPDATED");
        // FROM holds one of two words: a scope other than "project" is shown as "environment".
        for (const auto& s : list.Secrets)
            t.Row(s.Name, s.Scope == "project" ? "project" : "environment", output::Dash(s.UpdatedAt));
        if (!list.InheritSecrets) t.Note("The project's secret variables are not inherited.");
    });
}

void runSecretsSet(std::stop_token ctx, App& app, const std::string& env, const std::string& arg) {
    // Only the first '=' splits, so "TOKEN=a=b" gives the name TOKEN and the value a=b. Without
    // one, eq is npos and substr takes the whole argument as the name.
    auto eq = arg.find('=');
    std::string name(util::trimSpace(std::string_view(arg).substr(0, eq)));
    // The name is checked before a value is read or the project looked up, so a bad name costs the
    // user no typing. The validator's message is kept but becomes a usage error.
    try {
        projectfile::ValidateEnvName(name);
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
    // "KEY=" sets an empty value without asking; only a missing '=' leads to readSecretValue.
    // Unlike the name, an inline value keeps its surrounding spaces.
    std::string value = eq == std::string::npos ? readSecretValue(app, name) : arg.substr(eq + 1);
    auto [c, p] = app.Project(ctx);
    auto s = withEnvironmentsErr([&] { return api::SetEnvironmentSecret(*c, ctx, p.ID, env, name, value); });
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.Note("Secret {} of {} set; it reaches the workload with the next deploy.", s.Name, env);
    });
}

void runSecretsUnset(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = app.Project(ctx);
    const std::string& env = args[0];
    std::vector<std::string> removed;
    // Starts at 1 because args[0] is the environment. Keys go one request at a time, so an error
    // midway leaves the earlier ones deleted and skips the output below.
    for (size_t i = 1; i < args.size(); i++) {
        withEnvironmentsErr([&] { api::DeleteEnvironmentSecret(*c, ctx, p.ID, env, args[i]); });
        removed.push_back(args[i]);
    }
    // The delete calls hand nothing back here, so the printed object is put together by hand.
    Json out = Json::object();
    out["environment"] = env;
    out["removed"] = removed;
    app.Printer().Print(out, [&](output::TableWriter& t) {
        t.Note("Removed {} from {}; the next deploy picks the change up.", fmt::join(removed, ", "), env);
    });
}

const char* kSecretsLong =
    "An environment gets the project's secret variables (unless created with\n"
    "--no-inherit-secrets) and its own over them by name. Values are write-only; a change\n"
    "reaches the workload with the next deploy.";

const char* kSecretsSetExample =
    "  zelk environments secrets set staging STRIPE_KEY                  # prompts, or reads stdin\n"
    "  printf %s \"$DB_URL\" | zelk environments secrets set staging DATABASE_URL";

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsSecretsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "secrets";
    group->Short = "Secret variables of an environment (over the project's)";
    group->Long = kSecretsLong;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls ENVIRONMENT";
    ls->Aliases = {"list"};
    ls->Short = "List the secret variables an environment gets (names only)";
    ls->Args = cli::ExactArgs(1);
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsLs(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(ls));

    auto set = std::make_unique<cli::Command>();
    set->Use = "set ENVIRONMENT KEY[=VALUE]";
    set->Short = "Set a secret variable of an environment (KEY alone: hidden prompt or stdin)";
    set->Example = kSecretsSetExample;
    set->Args = cli::ExactArgs(2);
    set->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsSet(c.Context(), app, args[0], args[1]);
    };
    group->AddCommand(std::move(set));

    auto unset = std::make_unique<cli::Command>();
    unset->Use = "unset ENVIRONMENT KEY...";
    unset->Aliases = {"rm"};
    unset->Short = "Remove secret variables of an environment";
    // The environment and at least one key, so the removed list is not empty when it is printed.
    unset->Args = cli::MinimumNArgs(2);
    unset->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsUnset(c.Context(), app, args);
    };
    group->AddCommand(std::move(unset));
    return group;
}

}  // namespace zelk::cmd
