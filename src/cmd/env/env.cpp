// `zelk env`: list a project's variables and secrets, set and remove them (moving a name
// between plain and secret in one update), make a secret a reference to a secret store, and
// sync those references. A saved change redeploys the live version unless --no-deploy.
#include "cmd/env/env.hpp"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/secrets/secret_stores.hpp"
#include "api/secrets/secrets.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/dotenv/dotenv.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

inline constexpr const char* kNoSecretStores = "this Zelk API has no secret stores";

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

void validName(const std::string& name) {
    try {
        projectfile::ValidateEnvName(name);
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
}

struct ChangeOptions {
    bool secret = false;
    std::string fromFile;
    bool noDeploy = false;
    Duration timeout = std::chrono::minutes(10);
};

void applyEnv(std::stop_token ctx, App& app, const std::map<std::string, std::string>& set,
              const std::vector<std::string>& remove, bool secret, bool noDeploy, Duration timeout) {
    auto [c, p] = app.Project(ctx);
    std::set<std::string> all(remove.begin(), remove.end());
    for (const auto& [name, value] : set) all.insert(name);
    const std::vector<std::string> names(all.begin(), all.end());
    const std::string verb = remove.empty() ? "set" : "unset";

    auto res = api::ApplyEnv(*c, ctx, p, set, remove, secret, "zelk env " + verb + ": " + joined(names));
    if (res.SecretStoredPlain)
        app.Warn("this Zelk API keeps all variables in the project config; {} readable through the API",
                 joined(names) + " stay");
    if (!res.Changed) {
        app.Progress("Nothing changed.");
        Json out = Json::object();
        out["changed"] = false;
        out["variables"] = api::EnvList(p);
        app.Printer().Print(out, [](output::TableWriter&) {});
        return;
    }
    if (!res.SecretsSet.empty()) app.Progress("Secret variables set: {}", joined(res.SecretsSet));
    if (!res.SecretsRemoved.empty()) app.Progress("Secret variables removed: {}", joined(res.SecretsRemoved));
    std::set<std::string> secretNames(res.SecretsSet.begin(), res.SecretsSet.end());
    secretNames.insert(res.SecretsRemoved.begin(), res.SecretsRemoved.end());
    std::vector<std::string> plain;
    for (const auto& n : names)
        if (!secretNames.count(n)) plain.push_back(n);
    if (!plain.empty()) app.Progress("Variables {}: {}", verb, joined(plain));
    redeployIfLive(ctx, app, *c, res.Project, noDeploy, timeout);
}

void runSet(std::stop_token ctx, App& app, const ChangeOptions& o, const std::vector<std::string>& args) {
    std::map<std::string, std::string> values;
    if (!o.fromFile.empty()) values = readEnvFile(o.fromFile);
    if (o.secret && args.size() == 1 && args[0].find('=') == std::string::npos) {
        const std::string name(util::trimSpace(args[0]));
        values[name] = readSecretValue(app, name);
    } else {
        for (const auto& a : args) {
            auto eq = a.find('=');
            if (eq == std::string::npos) throw usageErrorf("{} is not KEY=VALUE", util::quote(a));
            values[std::string(util::trimSpace(std::string_view(a).substr(0, eq)))] = a.substr(eq + 1);
        }
    }
    if (values.empty()) throw usageError("give at least one KEY=VALUE (or --from-file)");
    for (const auto& [name, value] : values) validName(name);
    // An empty secret value would remove the secret on the server while we report it set.
    if (o.secret)
        for (const auto& [name, value] : values)
            if (value.empty())
                throw usageErrorf("empty value for secret {}: a secret needs a value (zelk env unset {} removes it)",
                                  name, name);
    applyEnv(ctx, app, values, {}, o.secret, o.noDeploy, o.timeout);
}

std::string valueCell(const api::EnvVar& v, bool show, bool& masked) {
    if (v.Secret) {
        if (v.Source == "external") return "(in the store)";
        return v.Revealed ? v.Value : "(write-only)";
    }
    if (show || v.Value.empty()) return v.Value;
    masked = true;
    return maskValue(v.Value);
}

std::string updatedCell(const api::EnvVar& v) {
    if (!v.Secret) return "-";
    std::string s = output::Dash(v.UpdatedAt);
    if (v.UpdatedBy && !v.UpdatedBy->Name.empty()) s += " by " + v.UpdatedBy->Name;
    return s;
}

void runLs(std::stop_token ctx, App& app, bool showValues, bool reveal) {
    auto [c, p] = app.Project(ctx);
    auto vars = api::EnvDetails(*c, ctx, p, reveal);
    app.Printer().Print(vars, [&](output::TableWriter& t) {
        t.Header("NAME", "VALUE", "SECRET", "SOURCE", "UPDATED");
        bool masked = false, database = false, openbao = false, failed = false;
        for (const auto& v : vars) {
            t.Row(v.Name, valueCell(v, showValues || reveal, masked), v.Secret ? "yes" : "", envSource(v),
                  updatedCell(v));
            database = database || v.StoredIn == "database";
            openbao = openbao || v.StoredIn == "openbao";
            failed = failed || (v.Sync && v.Sync->Status == "failed");
        }
        if (masked) t.Note("Values are masked; --show-values prints them.");
        if (database)
            t.Note("\"database\": a value written before pass-through, still in Zelk's database until `php artisan "
                   "secrets:move-to-region` moves it.");
        if (openbao) t.Note("\"openbao\": a value in the region's own OpenBao; `zelk regions openbao` shows it.");
        if (failed)
            t.Note("A reference did not sync: `zelk env ls -o json` shows the store's message; `zelk env sync` tries "
                   "again.");
    });
}

void runRef(std::stop_token ctx, App& app, const std::string& nameArg, const std::string& refArg, bool noDeploy,
            Duration timeout) {
    const std::string name(util::trimSpace(nameArg));
    validName(name);
    auto ref = api::ParseSecretReference(refArg);
    if (!ref) throw usageErrorf("{} is not STORE:PATH[#KEY]", util::quote(refArg));
    auto [c, p] = app.Project(ctx);
    auto store = api::FindSecretStore(*c, ctx, ref->Store);
    auto s = api::SetSecretReference(*c, ctx, p.ID, name, store.ID, ref->Path, ref->Key);
    app.Progress("{} refers to {}", s.Name, api::referenceText(s.Reference));
    redeployIfLive(ctx, app, *c, p, noDeploy, timeout);
}

void runSync(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    api::SecretList list;
    try {
        list = api::RefreshSecrets(*c, ctx, p.ID);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw Error(kNoSecretStores);
        throw;
    }
    std::vector<api::Secret> external;
    for (const auto& s : list.Secrets)
        if (s.External()) external.push_back(s);
    // An empty selection prints as null, as the platform's own tools do.
    std::optional<std::vector<api::Secret>> value;
    if (!external.empty()) value = external;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("NAME", "REFERENCE", "STATUS", "LAST SYNC", "MESSAGE");
        for (const auto& s : external)
            t.Row(s.Name, api::referenceText(s.Reference), s.Sync ? s.Sync->Status : "pending",
                  output::Dash(s.Sync ? s.Sync->SyncedAt : ""), output::Dash(s.Sync ? s.Sync->Message : ""));
        if (external.empty()) t.Note("The project has no secret store references.");
    });
}

void bindDeployFlags(cli::Command& cmd, ChangeOptions& o, const char* noDeployHelp) {
    cmd.Flags().BoolVar(&o.noDeploy, "no-deploy", "", false, noDeployHelp);
    cmd.Flags().DurationVar(&o.timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
}

const char* kEnvLong =
    "A project has plain variables and secret variables. Plain variables are part of the project\n"
    "config: a change saves a new version. Secret variables (--secret) are written straight into\n"
    "the project's region, listed by name and never shown again, unless you hold\n"
    "secrets.view_values and pass --reveal. A secret can also be a reference to a value in one of\n"
    "the organization's secret stores (`zelk env ref`), a value the platform never sees.\n"
    "\n"
    "Either kind reaches the running function with the next deploy: unless --no-deploy is given,\n"
    "a change redeploys the live version so that it takes effect. A name is plain or secret,\n"
    "never both.";

const char* kSetLong =
    "Set variables. With --secret, a single KEY without =VALUE reads the value from a hidden\n"
    "prompt or from standard input, so that it stays out of the shell history. Setting a name of\n"
    "the other kind moves it (plain to secret or back) in one update.";

const char* kSetExample =
    "  zelk env set LOG_LEVEL=debug REGION=eu\n"
    "  zelk env set --secret STRIPE_KEY                     # prompts, or reads stdin\n"
    "  printf %s \"$DB_URL\" | zelk env set --secret DATABASE_URL\n"
    "  zelk env set --secret --from-file .env.secrets --no-deploy";

const char* kRefLong =
    "Make the secret NAME read its value from one of the organization's secret stores (`zelk\n"
    "secret-stores ls`). STORE is the store's name or id; PATH is the secret in it (for Vault or\n"
    "OpenBao the path under the KV mount; for AWS, GCP and Azure the secret's name or ARN); KEY is\n"
    "an optional field inside it. The External Secrets Operator in the project's region reads it\n"
    "with the region's identity: the platform never sees the value, and `zelk env ls --reveal`\n"
    "does not show it. A value NAME had in the region is replaced with the next deploy.";

const char* kRefExample =
    "  zelk env ref DATABASE_PASSWORD vault-prod:apps/orders#db_password\n"
    "  zelk env ref STRIPE_KEY aws-eu:arn:aws:secretsmanager:eu-central-1:111122223333:secret:stripe#key";

const char* kLsExample =
    "  zelk env ls\n"
    "  zelk env ls --show-values\n"
    "  zelk env ls --reveal -o json    # needs secrets.view_values; every read is audited";

}  // namespace

std::string envSource(const api::EnvVar& v) {
    if (v.Secret && v.Source == "external") {
        std::string s = api::referenceText(v.Reference);
        if (v.Sync && !v.Sync->Status.empty()) s += " (" + v.Sync->Status + ")";
        return s;
    }
    if (v.Secret && !v.StoredIn.empty()) return v.StoredIn;
    return "-";
}

std::unique_ptr<cli::Command> newEnvRefCmd(App& app) {
    auto o = std::make_shared<ChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "ref NAME STORE:PATH[#KEY]";
    cmd->Short = "Make a secret a reference to a value in a secret store";
    cmd->Long = kRefLong;
    cmd->Example = kRefExample;
    cmd->Args = cli::ExactArgs(2);
    bindDeployFlags(*cmd, *o, "only save; the next deployment applies the reference");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRef(c.Context(), app, args[0], args[1], o->noDeploy, o->timeout);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newEnvCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "env";
    group->Short = "List and change environment variables and secrets";
    group->Long = kEnvLong;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runLs(c.Context(), app, false, false); };

    struct LsFlags {
        bool showValues = false, reveal = false;
    };
    auto lf = std::make_shared<LsFlags>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List variables (secret values only with --reveal)";
    ls->Example = kLsExample;
    ls->Args = cli::NoArgs();
    ls->Flags().BoolVar(&lf->showValues, "show-values", "", false, "print the values of plain variables");
    ls->Flags().BoolVar(&lf->reveal, "reveal", "", false,
                        "also read secret values back (needs secrets.view_values; each read is audited)");
    ls->Run = [&app, lf](cli::Command& c, const std::vector<std::string>&) {
        runLs(c.Context(), app, lf->showValues, lf->reveal);
    };
    group->AddCommand(std::move(ls));

    auto so = std::make_shared<ChangeOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set KEY=VALUE...";
    set->Short = "Set variables (--secret: write-only)";
    set->Long = kSetLong;
    set->Example = kSetExample;
    set->Args = cli::ArbitraryArgs();
    set->Flags().BoolVar(&so->secret, "secret", "", false, "store the values as secret variables (write-only)");
    set->Flags().StringVar(&so->fromFile, "from-file", "", "", "read KEY=VALUE lines from a dotenv file");
    bindDeployFlags(*set, *so, "only save; the next deployment picks the change up");
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runSet(c.Context(), app, *so, args);
    };
    group->AddCommand(std::move(set));

    auto uo = std::make_shared<ChangeOptions>();
    auto unset = std::make_unique<cli::Command>();
    unset->Use = "unset KEY...";
    unset->Aliases = {"rm"};
    unset->Short = "Remove variables (plain or secret)";
    unset->Args = cli::MinimumNArgs(1);
    bindDeployFlags(*unset, *uo, "only save; the next deployment picks the change up");
    unset->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        applyEnv(c.Context(), app, {}, args, false, uo->noDeploy, uo->timeout);
    };
    group->AddCommand(std::move(unset));

    group->AddCommand(newEnvRefCmd(app));

    auto sync = std::make_unique<cli::Command>();
    sync->Use = "sync";
    sync->Short = "Sync the secret store references now and show their status";
    sync->Args = cli::NoArgs();
    sync->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runSync(c.Context(), app); };
    group->AddCommand(std::move(sync));
    return group;
}

}  // namespace zelk::cmd
