// `zelk env ref`: make a secret a reference to a value in one of the organization's secret
// stores.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/secrets/secret_stores.hpp"
#include "api/secrets/secrets.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/env/env.hpp"
#include "cmd/errors.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Turns a NAME and a STORE:PATH[#KEY] argument into a reference saved on the project, then hands
// over to the redeploy step. Both arguments are checked before the project is resolved, so a
// typing mistake ends the command before a store lookup or a change. The store has to be found
// before the save, because the saved reference carries the store's ID rather than the text the
// user typed. The command built at the end keeps its flag values in a shared object, which the run
// callback reads once the flags are parsed.
void runRef(std::stop_token ctx, App& app, const std::string& nameArg, const std::string& refArg, bool noDeploy,
            Duration timeout) {
    const std::string name(util::trimSpace(nameArg));
    validEnvName(name);
    auto ref = api::ParseSecretReference(refArg);
    if (!ref) throw usageErrorf("{} is not STORE:PATH[#KEY]", util::quote(refArg));
    auto [c, p] = app.Project(ctx);
    auto store = api::FindSecretStore(*c, ctx, ref->Store);
    auto s = api::SetSecretReference(*c, ctx, p.ID, name, store.ID, ref->Path, ref->Key);
    // Printed after the save and before the redeploy: if the redeploy throws, the user has already
    // seen that the reference is stored. Name and reference are taken from the API's answer, not
    // from the arguments.
    app.Progress("{} refers to {}", s.Name, api::referenceText(s.Reference));
    redeployIfLive(ctx, app, *c, p, noDeploy, timeout);
}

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

}  // namespace

std::unique_ptr<cli::Command> newEnvRefCmd(App& app) {
    auto o = std::make_shared<EnvChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "ref NAME STORE:PATH[#KEY]";
    cmd->Short = "Make a secret a reference to a value in a secret store";
    cmd->Long = kRefLong;
    cmd->Example = kRefExample;
    cmd->Args = cli::ExactArgs(2);
    bindEnvDeployFlags(*cmd, *o, "only save; the next deployment applies the reference");
    // ExactArgs(2) above is what makes args[0] and args[1] valid here. The callback holds `app` by
    // reference, so App has to outlive the command.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRef(c.Context(), app, args[0], args[1], o->noDeploy, o->timeout);
    };
    return cmd;
}

}  // namespace zelk::cmd
