// `zelk secret-stores trust`: what a secret store has to trust so that a region's cluster may
// read from it.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/secrets/secret_stores.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/secret_stores/secret_stores.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Looks up the trust data of one store and region pair and prints it as key/value lines followed
// by the issuer's keys. The command's Run hands the STORE argument and the --region text to
// runTrust, which resolves both to records first, because the trust request takes their ids and
// not the user's texts. The answer then goes to the printer together with trustTable as its table
// form, which also uses the store record for the first line.
void trustTable(output::TableWriter& t, const api::SecretStore& s, const api::SecretStoreTrust& tr) {
    t.KV("Store", s.Name + " (" + s.Provider + ", " + s.Auth + ")");
    t.KV("Region", output::Dash(tr.Region.Name));
    t.KV("Issuer", tr.Issuer);
    t.KV("Publicly reachable", yesOrBlank(tr.PubliclyReachable));
    t.KV("JWKS URI", output::Dash(tr.JWKSURI));
    t.KV("Namespace", tr.Namespace);
    t.KV("Service account", tr.ServiceAccount);
    t.KV("Subject", tr.Subject);
    t.KV("Audience", output::Dash(tr.Audience));
    t.KV("External Secrets", output::Dash(tr.ESOStatus));
    if (!tr.PubliclyReachable) {
        t.Note("");
        t.Note("The issuer is not reachable from outside the cluster: AWS and Azure cannot use it as it is;");
        t.Note("GCP takes the keys uploaded, Vault / OpenBao JWT auth takes them as jwt_validation_pubkeys.");
    }
    // Leaves before the heading, so an answer without keys does not end in a title with nothing
    // below it.
    if (tr.PEMKeys.empty()) return;
    t.Note("");
    t.Note("Public keys of the issuer (PEM):");
    // Splits a key at its newlines so that the two-space indent lands on each line and not just on
    // the first. "A\nB" gives "  A" and "  B"; a key that ends in a newline gives one more line
    // holding only the indent.
    for (const auto& key : tr.PEMKeys) {
        size_t start = 0;
        while (true) {
            size_t nl = key.find('\n', start);
            t.Note("  " + key.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
}

void runTrust(std::stop_token ctx, App& app, const std::string& ref, const std::string& region) {
    auto c = app.Client();
    auto store = api::FindSecretStore(*c, ctx, ref);
    // An omitted --region arrives here as an empty string and is passed on as it is; no default is
    // filled in by this command.
    auto r = api::FindRegion(*c, ctx, region);
    auto tr = api::GetSecretStoreTrust(*c, ctx, store.ID, r.ID);
    app.Printer().Print(tr, [&](output::TableWriter& t) { trustTable(t, store, tr); });
}

const char* kTrustLong =
    "Print what a store has to trust so that a region reads from it: the region cluster's\n"
    "service account issuer and whether a cloud provider could reach it, its public keys as PEM,\n"
    "and the service account a store logs in with (namespace, subject, token audience). Configure\n"
    "them at the store as a Vault or OpenBao role, an AWS IAM OIDC provider and role, a GCP\n"
    "workload identity pool provider or an Azure federated credential. -o json adds the JWKS.";

const char* kTrustExample =
    "  zelk secret-stores trust vault-prod --region eu-1\n"
    "  zelk secret-stores trust vault-prod --region eu-1 -o json | jq -r '.pem_keys[]' > issuer.pem";

}  // namespace

std::unique_ptr<cli::Command> newSecretStoresTrustCmd(App& app) {
    // The flag stores a raw pointer into this string, and parsing writes to it after this function
    // has returned. The copy of the shared pointer captured by Run keeps the string alive for as
    // long as the command holds Run.
    auto region = std::make_shared<std::string>();
    auto trust = std::make_unique<cli::Command>();
    trust->Use = "trust STORE --region REGION";
    trust->Short = "What a store has to trust so a region reads from it";
    trust->Long = kTrustLong;
    trust->Example = kTrustExample;
    // Run reads args[0] without a check and relies on this rule.
    trust->Args = cli::ExactArgs(1);
    trust->Flags().StringVar(region.get(), "region", "", "", "region name or id (default: the only active region)");
    trust->Run = [&app, region](cli::Command& c, const std::vector<std::string>& args) {
        runTrust(c.Context(), app, args[0], *region);
    };
    return trust;
}

}  // namespace zelk::cmd
