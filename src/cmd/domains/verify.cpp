// `zelk domains verify`: check a domain's DNS records and activate it; a refusal prints the
// domain's state before it ends the command.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/project_scope.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

void domainSummary(output::TableWriter& t, const api::Domain& d) {
    t.KV("Domain", d.Host);
    t.KV("Status", d.Status);
    if (!d.StatusMessage.empty()) t.KV("Message", d.StatusMessage);
    t.KV("URL", d.URL);
}

void runDomainsVerify(std::stop_token ctx, App& app, const DomainsOptions& o, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::FindEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, ref);
    try {
        d = api::VerifyEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, d.ID);
    } catch (const api::DomainVerifyError& e) {
        // The domain's current state goes out first; the refusal then ends the command.
        api::Domain again = e.Domain ? e.Domain->get<api::Domain>() : api::Domain{};
        app.Printer().Print(again, [&](output::TableWriter& t) { domainSummary(t, again); });
        throw;
    }
    app.Printer().Print(d, [&](output::TableWriter& t) { domainSummary(t, d); });
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsVerifyCmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    auto verify = std::make_unique<cli::Command>();
    verify->Use = "verify DOMAIN";
    verify->Short = "Check the DNS records and activate the domain";
    verify->Args = cli::ExactArgs(1);
    verify->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsVerify(c.Context(), app, *o, args[0]);
    };
    return verify;
}

}  // namespace zelk::cmd
