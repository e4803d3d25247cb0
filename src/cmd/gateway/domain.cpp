// zelk gateway domain: serving a gateway under a domain of the user's own once its DNS records
// are found.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/gateways/gateways.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The DNS records of a pending domain, or that none waits.
void pendingDomainNote(output::TableWriter& t, const api::Gateway& g) {
    // Bound by reference to the optional member, so g has to outlive this function's use of p.
    const auto& p = g.CustomDomainPending;
    if (!p) {
        t.Note("No domain is waiting for verification.");
        return;
    }
    // The verification record comes first, then the targets, which are alternatives to each other:
    // with two targets the table has three rows, and the user creates the first and one of the
    // other two.
    t.Header("TYPE", "NAME", "VALUE");
    t.Row(p->Verification.Type, p->Verification.Name, p->Verification.Value);
    for (const auto& r : p->DNSTargets) t.Row(r.Type, r.Name, r.Value);
    // The hint uses the gateway's id, so it works whichever form of reference the user typed.
    t.Note("Create the TXT record and one of the other records, then: {}",
           shellJoin({"zelk", "gateway", "domain", "verify", outside(g.ID)}));
}

// Requests the domain and prints the records to create. The API's answer is printed rather than g,
// which was read before the change and lacks the new pending domain.
void runDomainSet(std::stop_token ctx, App& app, const std::string& ref, const std::string& domain) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    auto answered = api::SetGatewayDomain(*client, ctx, g.ID, domain);
    app.Printer().Print(answered, [&](output::TableWriter& t) { pendingDomainNote(t, answered); });
}

// Asks the API to check the DNS records. Success prints the domain now served; a domain refusal
// prints the gateway that the error carries, then fails.
void runDomainVerify(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    // Declared outside the try block because the success output after it needs the value.
    api::Gateway verified;
    try {
        verified = api::VerifyGatewayDomain(*client, ctx, g.ID);
    } catch (const api::GatewayDomainError& e) {
        // The records are shown again before the refusal, so the user sees what to create.
        auto again = e.Gateway ? e.Gateway->get<api::Gateway>() : api::Gateway{};
        app.Printer().Print(again, [&](output::TableWriter& t) { pendingDomainNote(t, again); });
        // Rethrows the same exception with its type intact, so the command still ends in an error
        // after the records are printed. Errors of other types skip this handler and print no
        // records.
        throw;
    }
    app.Printer().Print(verified, [&](output::TableWriter& t) {
        t.Note("{} is verified and serves the gateway.", verified.CustomDomain);
    });
}

// Asks first, before the gateway is looked up, so the question can't name the domain. The removal
// then goes by the resolved id.
void runDomainRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    app.confirm("Stop serving the gateway's custom domain?", yes);
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    auto answered = api::RemoveGatewayDomain(*client, ctx, g.ID);
    // The callback needs nothing from the answer, so it captures nothing; the answered gateway is
    // still handed to the printer.
    app.Printer().Print(answered, [](output::TableWriter& t) { t.Note("Custom domain removed."); });
}

}  // namespace

// The group gets no handler of its own, unlike `gateway consumers`, so its work lies in the three
// subcommands.
std::unique_ptr<cli::Command> newGatewayDomainCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "domain";
    group->Short = "The gateway's own domain (TXT verified before it is served)";

    auto set = std::make_unique<cli::Command>();
    set->Use = "set GATEWAY DOMAIN";
    set->Short = "Request a domain; prints the DNS records to create";
    set->Example = "  zelk gateway domain set eu-1 api.example.com";
    // Both are required: args[0] is the gateway reference and args[1] the domain.
    set->Args = cli::ExactArgs(2);
    set->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runDomainSet(cmd.Context(), app, args[0], args[1]);
    };
    group->AddCommand(std::move(set));

    auto verify = std::make_unique<cli::Command>();
    verify->Use = "verify GATEWAY";
    verify->Short = "Check the DNS records; the domain is served once they are found";
    verify->Args = cli::ExactArgs(1);
    verify->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runDomainVerify(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(verify));

    // The flag is bound to this bool by address, and parsing happens after this function returns.
    // The handler's shared pointer keeps it alive.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm GATEWAY";
    rm->Short = "Stop serving the gateway's domain";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runDomainRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
