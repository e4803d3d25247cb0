// `zelk env set`: set plain or secret variables from KEY=VALUE arguments, a dotenv file or, for
// one secret, a hidden prompt or standard input.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/dotenv/dotenv.hpp"
#include "cmd/env/env.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Gathers names and values from a dotenv file, a prompt or the arguments into one map and passes
// it to applyEnv as a single change. The file is read first, so an argument replaces a file entry
// of the same name, and a later argument replaces an earlier one. The checks on names and on empty
// secrets run over the finished map before applyEnv, so one bad entry stops the whole command with
// nothing applied.
void runSet(std::stop_token ctx, App& app, const EnvChangeOptions& o, const std::vector<std::string>& args) {
    std::map<std::string, std::string> values;
    if (!o.fromFile.empty()) values = readEnvFile(o.fromFile, ctx);
    // The prompt is used for a lone argument without `=`. With `--secret A B` the loop below runs
    // instead and stops at A as not KEY=VALUE. Entries read from a file stay in the map beside the
    // prompted one.
    if (o.secret && args.size() == 1 && args[0].find('=') == std::string::npos) {
        const std::string name(util::trimSpace(args[0]));
        values[name] = readSecretValue(app, name);
    } else {
        for (const auto& a : args) {
            auto eq = a.find('=');
            if (eq == std::string::npos) throw usageErrorf("{} is not KEY=VALUE", util::quote(a));
            // Splits at the first `=`, so `A=b=c` sets A to `b=c`. Spaces around the name are
            // trimmed, while the value is kept exactly as given.
            values[std::string(util::trimSpace(std::string_view(a).substr(0, eq)))] = a.substr(eq + 1);
        }
    }
    if (values.empty()) throw usageError("give at least one KEY=VALUE (or --from-file)");
    for (const auto& [name, value] : values) validEnvName(name);
    // An empty secret value would remove the secret on the server while we report it set.
    if (o.secret)
        for (const auto& [name, value] : values)
            if (value.empty())
                throw usageErrorf("empty value for secret {}: a secret needs a value ({} removes it)", name,
                                  shellJoin({"zelk", "env", "unset", outside(name)}));
    applyEnv(ctx, app, values, {}, o.secret, o.noDeploy, o.timeout);
}

const char* kSetLong =
    "Set variables. With --secret, a single KEY without =VALUE reads the value from a hidden\n"
    "prompt or from standard input, so that it stays out of the shell history. Setting a name of\n"
    "the other kind moves it (plain to secret or back) in one update.";

const char* kSetExample =
    "  zelk env set LOG_LEVEL=debug REGION=eu\n"
    "  zelk env set --secret STRIPE_KEY                     # prompts, or reads stdin\n"
    "  printf %s \"$DB_URL\" | zelk env set --secret DATABASE_URL\n"
    "  zelk env set --secret --from-file .env.secrets --no-deploy";

}  // namespace

std::unique_ptr<cli::Command> newEnvSetCmd(App& app) {
    auto so = std::make_shared<EnvChangeOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set KEY=VALUE...";
    set->Short = "Set variables (--secret: write-only)";
    set->Long = kSetLong;
    set->Example = kSetExample;
    // Zero arguments must be accepted here because --from-file alone is a complete command; runSet
    // rejects the case where neither source gives a value.
    set->Args = cli::ArbitraryArgs();
    set->Flags().BoolVar(&so->secret, "secret", "", false, "store the values as secret variables (write-only)");
    set->Flags().StringVar(&so->fromFile, "from-file", "", "", "read KEY=VALUE lines from a dotenv file")
        .form = cli::ValueForm::Bytes;
    bindEnvDeployFlags(*set, *so, "only save; the next deployment picks the change up");
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>& args) {
        runSet(c.Context(), app, *so, args);
    };
    return set;
}

}  // namespace zelk::cmd
